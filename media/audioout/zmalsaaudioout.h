#pragma once
// Audio output on an ALSA PCM device. A writer thread moves queued buffers
// into the device and hands each back once its last frame has played.

#include "audioout/zmaudiooutbase.h"
#include "audioout/zmpcmwriter.h"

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
    uint32_t PreferredBufferFrames() const override { return m_preferredFrames; }

private:
    // The writer's view of the ALSA device.
    class Device : public IZMPcmDevice {
    public:
        explicit Device(snd_pcm_t* pcm) : m_pcm(pcm) {}
        State GetState() override;
        long Avail() override;
        bool Delay(long* frames) override;
        long Write(const void* data, unsigned long frames) override;
        int Recover(int error) override;
        void Start() override;

    private:
        snd_pcm_t* m_pcm;
    };

    ZMAlsaAudioOut(snd_pcm_t* pcm, const ZMAudioOutFormat& format, unsigned long startFrames, ZMAudioOutDoneFn done,
                   void* doneUser);
    void Run() override;
    bool PlayingOutLocked() const override;

    snd_pcm_t* m_pcm;
    Device m_device;
    ZMPcmWriter m_writer; // under m_mutex
    bool m_canPause = false;
    uint32_t m_preferredFrames = 0;
    bool m_failed = false;
};
