#pragma once
// The output used when no sound device opens: it plays nothing, but consumes
// enqueued buffers at the pace of the engine clock (CZMBase::MDate), so a
// player's audio clock runs true on machines without sound.

#include "audioout/zmaudiooutbase.h"

#include <thread>

class ZMNullAudioOut : public ZMAudioOutBase {
public:
    static IZMAudioOut* Open(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser);
    ~ZMNullAudioOut() override;

    int Start() override;
    int Pause() override;
    int GetCurrentTime(uint64_t* sampleTime) override;
    int Reset() override;
    int Flush() override;
    int Stop(bool immediate) override;
    const char* Name() const override { return "null"; }

private:
    ZMNullAudioOut(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser);
    void Run();
    bool ActiveLocked() const { return m_running && !m_queue.empty(); }
    uint64_t PositionLocked(uint64_t now) const;
    void CheckpointLocked(uint64_t now);
    void OnEnqueuedLocked() override;
    uint64_t QueuedFramesLocked() const;

    std::thread m_thread;
    bool m_quit = false;
    bool m_running = false;
    uint64_t m_played = 0;    // frames of the buffers already handed back
    uint64_t m_consumed = 0;  // position at m_mark
    uint64_t m_mark = 0;      // engine time of the last checkpoint
};
