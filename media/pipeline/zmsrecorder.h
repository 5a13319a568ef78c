#pragma once
#include "izmrecorder.h"
#include "zmpipeline.h"
#include "zmrecording.h"

#include "base/ffmpeg_ptr.h"

// Records the caller's frames inside the write calls, on the caller's
// thread: each write filters, encodes and writes its frame before it returns.
class CZMSRecorder : public CZMObject<IZMRecorder> {
public:
    static IZMRecorder* NewInstance(uint32_t flags);

    IZMVideoEffect* GetVideoEffect() override;
    IZMAudioEffect* GetAudioEffect() override;
    uint32_t Open(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                  ZMAudioSettings* audioCfg) override;
    uint32_t Close() override;
    uint32_t Start() override;
    uint32_t Pause() override;
    uint32_t Stop() override;
    uint32_t SetVideoDelay(uint64_t delay) override;
    uint32_t SetAudioDelay(uint64_t delay) override;
    uint32_t WriteVideoFrame(void* frame) override;
    uint32_t WriteAudioFrame(void* frame) override;
    uint64_t GetRecordTime() override;
    uint32_t HasVideo() override;
    uint32_t HasAudio() override;
    uint32_t SetVideoView(void* view) override;
    uint32_t SetVideoMaxShowRate(uint32_t fps) override;
    uint32_t ShowVideoFrame() override;
    uint32_t SetVideoFrameHandle(ZMFrameCallback fn, void* user) override;
    uint32_t SetAudioFrameHandle(ZMFrameCallback fn, void* user) override;

protected:
    explicit CZMSRecorder(uint32_t flags);
    ~CZMSRecorder() override;

private:
    enum State : uint32_t { kNew = 0, kRecording = 1, kPaused = 2, kStopped = 3 };

    uint32_t BeginRun(uint64_t now, bool pausing);

    uint32_t m_flags;
    IZMMutex* m_mutex = nullptr;
    IZMVideoEffect* m_videoEffect = nullptr;
    IZMAudioEffect* m_audioEffect = nullptr;

    CZMRecording m_rec;
    // The frames being recorded: the caller's by reference, or a copy.
    ZMFramePtr m_videoSlot, m_audioSlot;
    bool m_videoEffectReady = false, m_audioEffectReady = false;
    uint32_t m_state = kNew;
    uint64_t m_recordTime = 0;
    uint64_t m_startTime = 0, m_pauseTime = 0;
    uint64_t m_savedVideoTime = 0, m_savedAudioTime = 0;
    uint64_t m_videoDelay = 0, m_audioDelay = 0;
};
