#pragma once
// What every pipeline object holds from its birth to its end: its share of
// the FFmpeg log registration, the recursive mutex its public operations run
// under and, when its flags ask for them, its video and audio effects.
// A pipeline class derives from CZMObject<IZM...> and from this; the
// registration comes with the constructor and goes with the destructor,
// after the pipeline's own members have gone.

#include "base/izmsync.h"
#include "base/zmbase.h"

#include <cstdint>

class CZMPipelineBase {
public:
    CZMPipelineBase(const CZMPipelineBase&) = delete;
    CZMPipelineBase& operator=(const CZMPipelineBase&) = delete;

    // What a pipeline wants beyond the registration and its mutex.
    enum Parts : uint32_t {
        kTimeMutex = 0x1, // a second mutex for what the worker reports
        kEffects = 0x2,   // the effects that the stage flags ask for
    };

protected:
    CZMPipelineBase(uint32_t flags, uint32_t parts);
    ~CZMPipelineBase();

    // The effects under the pipeline mutex, for the interface getters.
    IZMVideoEffect* LockedVideoEffect() const;
    IZMAudioEffect* LockedAudioEffect() const;

    // Stage-selection flags (ZM_PIPE_*), fixed at construction.
    const uint32_t m_flags;
    IZMMutex* m_mutex = nullptr;
    IZMMutex* m_timeMutex = nullptr; // only with kTimeMutex
    IZMVideoEffect* m_videoEffect = nullptr;
    IZMAudioEffect* m_audioEffect = nullptr;
};
