#pragma once
// One stream's encoder and packet writing on a thread of their own, so that
// the pipeline's worker decodes and filters the next pictures while the
// previous ones are encoded and written.
//
// The worker hands frames over in presentation order; the stage takes a
// reference to each (the caller's frame stays the caller's), keeps at most
// `depth` of them waiting, and encodes them in that order, writing every
// packet the encoder gives out before it takes the next frame. Producers
// that reuse their output pictures check that nobody else holds them before
// they write into them (av_frame_is_writable), so a reference is enough.
//
// Only the stage thread calls the encoder between Submit and Finish/Discard;
// after either returns the stage is idle and the caller may use the encoder
// itself (Reset it, read its parameters). The steps may run on two threads
// (the stage's, and the caller's in Finish), never at once.

#include "base/ffmpeg_ptr.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

class CZMEncodeStage {
public:
    // encode(frame) is the encoder's Encode (null: the next packet it
    // holds); flush() its Flush; write(pkt) takes the packet over (writes
    // and frees it) and answers false when it could not be written;
    // refused() (optional) answers true once the encoder lost a frame.
    struct Steps {
        std::function<void*(void*)> encode;
        std::function<void*()> flush;
        std::function<bool(void*)> write;
        std::function<bool()> refused;
    };

    CZMEncodeStage(size_t depth, Steps steps) : m_depth(depth == 0 ? 1 : depth), m_steps(std::move(steps)) {}
    ~CZMEncodeStage();
    CZMEncodeStage(const CZMEncodeStage&) = delete;
    CZMEncodeStage& operator=(const CZMEncodeStage&) = delete;

    // Queues a reference to frame, waiting while `depth` frames wait already.
    // False when the reference cannot be taken or a packet could not be
    // written: the output is no longer whole.
    bool Submit(const void* frame);
    // Encodes everything queued, drains the encoder and writes its packets;
    // returns when all of it is done.
    void Finish();
    // Drops the frames not yet encoded and waits for the one being encoded.
    void Discard();
    // Ends the thread (idle first, as Discard); the next Submit starts it again.
    void Shutdown();

    // A frame was refused by the encoder or a packet could not be written
    // since the last ClearFailure.
    bool Failed() const { return m_failed.load(std::memory_order_acquire); }
    void ClearFailure() { m_failed.store(false, std::memory_order_release); }

private:
    void Run();
    void Encode(AVFrame* frame);
    void Drain();
    void Write(void* pkt);
    void CheckRefused();
    bool StartLocked();

    const size_t m_depth;
    const Steps m_steps;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<ZMFramePtr> m_jobs; // frames waiting, under m_lock
    bool m_busy = false;      // the thread is working on a job taken from m_jobs
    bool m_quit = false;
    std::atomic<bool> m_failed{false};
};
