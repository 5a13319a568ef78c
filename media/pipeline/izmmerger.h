#pragma once
// The merger pipeline: input segments converted one after another into one
// output container on a worker thread. Results: 1 success, 0 failure.

#include "base/zmbase.h"
#include "render/izmrenderer.h"

struct ZMVideoSettings;
struct ZMAudioSettings;
struct ZMStreamSelection;

class IZMMerger : public IZMBase {
public:
    virtual IZMVideoEffect* GetVideoEffect() = 0;
    virtual IZMAudioEffect* GetAudioEffect() = 0;
    // The output and its encoders; streamCfg is not used here (each task has its own).
    virtual uint32_t Open(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                          ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg) = 0;
    // The output written beside the path, in a hidden file of the same
    // folder, so that the file at the path stays as it was (and may be a
    // task's input) until the merger stops: a whole output then takes the
    // path's place, anything else is removed. Hidden files of earlier runs
    // at that path whose process is gone are removed on the way.
    virtual uint32_t OpenFile(const char* outPath, const char* formatName, ZMVideoSettings* videoCfg,
                              ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg) = 0;
    // As Stop, when it ends the run.
    virtual uint32_t Close() = 0;
    // Write the header and start the worker, which idles until a task comes.
    // 0 once stopped: a stopped merger is opened again instead.
    virtual uint32_t Start() = 0;
    virtual uint32_t Pause() = 0;
    // Drains the encoders and writes the trailer. 1 when the output is a whole
    // file: header, every packet and trailer written, the last task converted
    // to its end (or closed with AddTask(null)), no input failed while being
    // read; 0 otherwise. 1 when no run took place.
    virtual uint32_t Stop() = 0;
    virtual uint64_t GetDuration() = 0;    // the current task's length
    virtual uint64_t GetConvertTime() = 0; // progress within the current task
    virtual uint64_t GetTotalTime() = 0;   // output time reached
    virtual uint32_t IsCompleted() = 0;    // the current task is done (worker running)
    virtual uint32_t HasVideo() = 0;
    virtual uint32_t HasAudio() = 0;
    // The next segment: in from start for length (0: to its end). Refused
    // before Start/Pause and while the previous task runs; an input that
    // cannot be used is refused and leaves the previous task as it was.
    // A null in closes the last task.
    virtual uint32_t AddTask(IZMStream* in, uint64_t start, uint64_t length, ZMVideoSettings* videoCfg,
                             ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg) = 0;
    // AddTask of the file at path; the file being written (the same file by
    // device and inode, whatever its name) is refused.
    virtual uint32_t AddFileTask(const char* path, uint64_t start, uint64_t length, ZMVideoSettings* videoCfg,
                                 ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg) = 0;
    virtual uint32_t SetVideoView(void* view) = 0;
    virtual uint32_t SetVideoMaxShowRate(uint32_t fps) = 0;
    virtual uint32_t ShowVideoFrame() = 0;
    virtual uint32_t SetVideoFrameHandle(ZMFrameCallback fn, void* user) = 0;
    virtual uint32_t SetAudioFrameHandle(ZMFrameCallback fn, void* user) = 0;
};
