#pragma once
#include "zmrecorderbase.h"

// Records the caller's frames inside the write calls, on the caller's
// thread: each write filters, encodes and writes its frame before it returns.
class CZMSRecorder : public CZMRecorderBase {
public:
    static IZMRecorder* NewInstance(uint32_t flags);

    uint32_t Open(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                  ZMAudioSettings* audioCfg) override;
    uint32_t Close() override;
    uint32_t Start() override;
    uint32_t Pause() override;
    uint32_t Stop() override;
    uint64_t GetRecordTime() override;
    uint32_t ShowVideoFrame() override;

protected:
    explicit CZMSRecorder(uint32_t flags);
    ~CZMSRecorder() override;

private:
    enum State : uint32_t { kNew = 0, kRecording = 1, kPaused = 2, kStopped = 3 };

    IZMThread* PreviewThread() const override { return nullptr; }
    uint32_t BeginRun(uint64_t now, bool pausing);
    uint32_t Write(bool video, void* frame) override;

    // The frames being recorded: the caller's by reference, or a copy.
    ZMFramePtr m_videoSlot, m_audioSlot;
    bool m_videoEffectReady = false, m_audioEffectReady = false;
    uint32_t m_state = kNew;
    uint64_t m_recordTime = 0;
};
