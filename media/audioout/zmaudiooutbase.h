#pragma once
// What every audio output shares: the format, the buffers it handed out, the
// queue of enqueued buffers and the volume.

#include "audioout/izmaudioout.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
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
    // Runs the done callback for each buffer; the caller holds no lock.
    void CallDone(const std::vector<ZMAudioOutBuffer*>& buffers);
    // Under m_mutex: moves every queued buffer to the list handed back.
    std::vector<ZMAudioOutBuffer*> TakeQueueLocked();
    bool IsQueuedLocked(const ZMAudioOutBuffer* buffer) const;
    // Woken on every Enqueue (under m_mutex).
    virtual void OnEnqueuedLocked() {}

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<ZMAudioOutBuffer*> m_queue;
    ZMAudioOutFormat m_format;
    float m_volume = 1.0f;

private:
    struct Owned {
        ZMAudioOutBuffer buffer;
        std::unique_ptr<uint8_t[]> memory;
    };
    ZMAudioOutDoneFn m_done;
    void* m_doneUser;
    std::vector<std::unique_ptr<Owned>> m_buffers;
};

// Scales packed samples of the format by gain in place (clamped).
void ZMScaleAudioSamples(uint8_t* data, uint32_t bytes, uint32_t sampleFormat, float gain);
