#pragma once
// Audio output on an ALSA PCM device. A writer thread moves queued buffers
// into the device and hands each back once its last frame has played.

#include "audioout/zmaudiooutbase.h"

#include <chrono>

typedef struct _snd_pcm snd_pcm_t;

class ZMAlsaAudioOut : public ZMThreadedAudioOut {
public:
    // Null when the device cannot be opened for the format.
    static IZMAudioOut* Open(const char* device, const ZMAudioOutFormat& format, ZMAudioOutDoneFn done,
                             void* doneUser);
    ~ZMAlsaAudioOut() override;

    int Start() override;
    int Pause() override;
    int GetCurrentTime(uint64_t* sampleTime) override;
    int Reset() override;
    const char* Name() const override { return "alsa"; }

private:
    ZMAlsaAudioOut(snd_pcm_t* pcm, const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser);
    void Run() override;
    bool PlayingOutLocked() const override;
    uint64_t PositionLocked();
    // Writes what the device takes now; false on a device error.
    bool WriteLocked();
    // Writes silence behind sound the device holds without playing it.
    void KeepPlayingLocked(uint64_t pos);

    struct Written {
        ZMAudioOutBuffer* buffer;
        uint64_t end; // frame position at which its last frame has played
    };

    snd_pcm_t* m_pcm;
    unsigned long m_periodFrames = 0;
    bool m_canPause = false;
    bool m_failed = false;
    uint32_t m_frontOffset = 0;  // bytes of the front buffer already written
    uint64_t m_written = 0;      // frames written since the last Reset
    uint64_t m_lastPos = 0;
    std::deque<Written> m_inDevice;
    uint64_t m_heldAt = 0; // the position last seen, and since when
    std::chrono::steady_clock::time_point m_heldSince;
    std::vector<uint8_t> m_scratch;
};
