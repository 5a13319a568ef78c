#pragma once
// The output used when no sound device opens: it plays nothing, but consumes
// enqueued buffers at the pace of the engine clock (CZMBase::MDate), so a
// player's audio clock runs true on machines without sound.

#include "audioout/zmaudiooutbase.h"

class ZMNullAudioOut : public ZMThreadedAudioOut {
public:
    static IZMAudioOut* Open(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser);
    ~ZMNullAudioOut() override;

    int Start() override;
    int Pause() override;
    int GetCurrentTime(uint64_t* sampleTime) override;
    int Reset() override;
    const char* Name() const override { return "null"; }

private:
    ZMNullAudioOut(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser);
    void Run() override;
    bool PlayingOutLocked() const override { return !m_queue.empty(); }
    bool ActiveLocked() const { return m_running && !m_queue.empty(); }
    uint64_t PositionLocked(uint64_t now) const;
    void CheckpointLocked(uint64_t now);
    void OnEnqueuedLocked() override;
    uint64_t QueuedFramesLocked() const;

    uint64_t m_played = 0;    // frames of the buffers already handed back
    uint64_t m_consumed = 0;  // position at m_mark
    uint64_t m_mark = 0;      // engine time of the last checkpoint
};
