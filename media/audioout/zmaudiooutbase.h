#pragma once
// What every audio output shares: the format, the buffers it handed out, the
// queue of enqueued buffers and the volume.

#include "audioout/izmaudioout.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ZMAudioOutBase : public IZMAudioOut {
public:
    ZMAudioOutBase(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser);
    ~ZMAudioOutBase() override;

    int AllocateBuffer(uint32_t bytes, ZMAudioOutBuffer** out) override;
    int FreeBuffer(ZMAudioOutBuffer* buffer) override;
    int SetVolume(float gain) override;
    float GetVolume() override;
    int Enqueue(ZMAudioOutBuffer* buffer) override;

    const ZMAudioOutFormat& Format() const { return m_format; }

protected:
    // Hands buffers taken off the queue back through the done callback. Called
    // with m_mutex held through `lock`; the lock is released while the callback
    // runs, and the delivery counts as in flight until it is taken again.
    void DeliverLocked(std::unique_lock<std::mutex>& lock, const std::vector<ZMAudioOutBuffer*>& buffers);
    // The same in two halves, for a driver that holds a delivery in flight.
    void BeginDeliveryLocked(const std::vector<ZMAudioOutBuffer*>& buffers);
    void EndDeliveryLocked(const std::vector<ZMAudioOutBuffer*>& buffers);
    void CallDone(const std::vector<ZMAudioOutBuffer*>& buffers); // no lock held
    // Waits until no other thread is inside a done callback, so that after
    // Reset, Stop or disposal no late callback reaches the owner's buffers.
    // A callback that itself calls Reset does not wait for itself.
    void AwaitDeliveriesLocked(std::unique_lock<std::mutex>& lock);
    // Under m_mutex: moves every queued buffer to the list handed back.
    std::vector<ZMAudioOutBuffer*> TakeQueueLocked();
    // The end of every Reset: hands back what it dropped once no other thread
    // is still calling back, so that the owner may refill or free every
    // buffer when Reset returns.
    void FinishResetLocked(std::unique_lock<std::mutex>& lock, const std::vector<ZMAudioOutBuffer*>& dropped);
    bool IsQueuedLocked(const ZMAudioOutBuffer* buffer) const;
    // Woken on every Enqueue (under m_mutex).
    virtual void OnEnqueuedLocked() {}

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<ZMAudioOutBuffer*> m_queue;
    ZMAudioOutFormat m_format;
    float m_volume = 1.0f;
    int m_awaiting = 0; // threads waiting in AwaitDeliveriesLocked

private:
    struct Owned {
        ZMAudioOutBuffer buffer;
        std::unique_ptr<uint8_t[]> memory;
    };
    bool IsDeliveringLocked(const ZMAudioOutBuffer* buffer) const;

    ZMAudioOutDoneFn m_done;
    void* m_doneUser;
    std::vector<std::unique_ptr<Owned>> m_buffers;
    // Buffers being handed back right now, and the threads doing it.
    std::vector<ZMAudioOutBuffer*> m_delivering;
    std::vector<std::thread::id> m_deliverers;
};

// An output with a thread of its own that plays the queue and hands the
// buffers back. Every derived destructor calls ShutDown first, while the
// members its thread uses still live.
class ZMThreadedAudioOut : public ZMAudioOutBase {
public:
    using ZMAudioOutBase::ZMAudioOutBase;

    int Flush() override { return ZM_AOUT_OK; }
    // Playing out waits while the output runs and has something to play; a
    // paused output is stopped at once.
    int Stop(bool immediate) override;

protected:
    // Starts the thread of an output just made (null: none was made); an
    // output whose thread cannot start is disposed of, and null returned.
    static IZMAudioOut* Launch(ZMThreadedAudioOut* out);
    // Stops at once, lets the thread end and joins it.
    void ShutDown();
    virtual void Run() = 0;
    // Under m_mutex: buffers are still to play before a playing-out Stop returns.
    virtual bool PlayingOutLocked() const = 0;

    std::thread m_thread;
    bool m_quit = false;
    bool m_running = false;
};

// Scales packed samples of the format by gain in place (clamped).
void ZMScaleAudioSamples(uint8_t* data, uint32_t bytes, uint32_t sampleFormat, float gain);
