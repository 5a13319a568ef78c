#pragma once
// What the two recorders (CZMRecorder: a worker thread; CZMSRecorder: the
// caller's thread) do alike: the pipeline's mutex and effects, the recording
// itself, the time line of the caller's frames (start, pause, delays) and
// the calls that only read or set these.

#include "izmrecorder.h"
#include "zmpipelinebase.h"
#include "zmrecording.h"

#include "base/ffmpeg_ptr.h"

class CZMRecorderBase : public CZMObject<IZMRecorder>, protected CZMPipelineBase {
public:
    IZMVideoEffect* GetVideoEffect() override;
    IZMAudioEffect* GetAudioEffect() override;
    uint32_t WriteVideoFrame(void* frame) override { return Write(true, frame); }
    uint32_t WriteAudioFrame(void* frame) override { return Write(false, frame); }
    uint32_t SetVideoDelay(uint64_t delay) override;
    uint32_t SetAudioDelay(uint64_t delay) override;
    uint32_t HasVideo() override;
    uint32_t HasAudio() override;
    uint32_t SetVideoView(void* view) override;
    uint32_t SetVideoMaxShowRate(uint32_t fps) override;
    uint32_t SetVideoFrameHandle(ZMFrameCallback fn, void* user) override;
    uint32_t SetAudioFrameHandle(ZMFrameCallback fn, void* user) override;

protected:
    CZMRecorderBase(uint32_t flags, uint32_t parts);
    ~CZMRecorderBase() override = default;

    // The thread that owns the preview while it runs; null: the caller's.
    virtual IZMThread* PreviewThread() const = 0;
    // Both writes: the frame of one stream.
    virtual uint32_t Write(bool video, void* frame) = 0;

    // Under m_mutex: Close, then the output and the encoders (Close again
    // when they cannot be opened).
    uint32_t OpenRecording(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                           ZMAudioSettings* audioCfg);
    bool Has(bool video) const { return (video ? m_rec.HasVideo() : m_rec.HasAudio()) == 1; }
    bool HasAny() const { return m_rec.HasVideo() == 1 || m_rec.HasAudio() == 1; }

    // The time line: a run begins now (paused or not); a pause that ends now
    // is left out of the wall-clock times of untimed frames.
    void BeginTimeLine(uint64_t now, bool pausing);
    void ResumeTimeLine(uint64_t now) { m_startTime += now - m_pauseTime; }
    void PauseTimeLine(uint64_t now) { m_pauseTime = now; }
    void ClearTimeLine();
    // A caller's frame's time on the time line, ZM_NOTIME: before the delay.
    uint64_t Stamp(void* frame, bool video) const;

    // Ends the run (CZMRecording::Finish) and resets the effects for the next.
    uint32_t FinishRun();

    CZMRecording m_rec;

private:
    uint64_t m_startTime = 0, m_pauseTime = 0;
    uint64_t m_videoDelay = 0, m_audioDelay = 0;
};
