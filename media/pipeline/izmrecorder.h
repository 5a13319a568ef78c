#pragma once
// The recorders: frames the caller produces encoded into one output
// container, on a worker thread (CZMRecorder) or inside the write calls
// (CZMSRecorder). Results: 1 success, 0 failure.

#include "base/zmbase.h"
#include "render/izmrenderer.h"

struct ZMVideoSettings;
struct ZMAudioSettings;

class IZMRecorder : public IZMBase {
public:
    virtual IZMVideoEffect* GetVideoEffect() = 0;
    virtual IZMAudioEffect* GetAudioEffect() = 0;
    virtual uint32_t Open(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                          ZMAudioSettings* audioCfg) = 0;
    // As Stop, when it ends the recording.
    virtual uint32_t Close() = 0;
    // Recording: frames are taken. After Stop, Start reopens the output.
    virtual uint32_t Start() = 0;
    // Frames are refused until Start; their wall-clock times leave the pause out.
    virtual uint32_t Pause() = 0;
    // Drains the encoders and writes the trailer. 1 when the output is a
    // whole file (header, every packet and trailer written) or nothing was
    // recorded since Open/Stop; 0 otherwise.
    virtual uint32_t Stop() = 0;
    // Frames earlier than the delay are dropped; later ones move back by it.
    virtual uint32_t SetVideoDelay(uint64_t delay) = 0;
    virtual uint32_t SetAudioDelay(uint64_t delay) = 0;
    // frame: an AVFrame*, taken by reference when its buffers are counted,
    // else copied; untimed frames get the time since the recording began.
    // 1 when taken or dropped by the delay; 0 when refused (not recording, a
    // picture whose planes or lines do not fit its format and size, ...).
    virtual uint32_t WriteVideoFrame(void* frame) = 0;
    virtual uint32_t WriteAudioFrame(void* frame) = 0;
    virtual uint64_t GetRecordTime() = 0;
    virtual uint32_t HasVideo() = 0;
    virtual uint32_t HasAudio() = 0;
    virtual uint32_t SetVideoView(void* view) = 0;
    virtual uint32_t SetVideoMaxShowRate(uint32_t fps) = 0;
    virtual uint32_t ShowVideoFrame() = 0;
    virtual uint32_t SetVideoFrameHandle(ZMFrameCallback fn, void* user) = 0;
    virtual uint32_t SetAudioFrameHandle(ZMFrameCallback fn, void* user) = 0;
};
