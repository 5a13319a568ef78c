#pragma once
// The converter pipeline: one input stream converted into one output
// container on a worker thread. Results: 1 success, 0 failure.

#include "base/zmbase.h"
#include "render/izmrenderer.h"

struct ZMVideoSettings;
struct ZMAudioSettings;
struct ZMStreamSelection;

class IZMConverter : public IZMBase {
public:
    virtual IZMVideoEffect* GetVideoEffect() = 0;
    virtual IZMAudioEffect* GetAudioEffect() = 0;
    // Any block may be null. The converter keeps its own references to both streams.
    virtual uint32_t Open(IZMStream* in, IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                          ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg) = 0;
    // Stop's answer for the run still going or last stopped (see Stop).
    virtual uint32_t Close() = 0;
    virtual uint32_t Start() = 0;
    virtual uint32_t Pause() = 0;
    // Stops the worker and writes the trailer. 1 when the run's output is a
    // whole file: header written, every packet written, the end of the input
    // (or of the split range) reached and the trailer written; 0 otherwise
    // (a failed write, a full disk, a source that failed while being read, a
    // cancelled run, an output with video that got no picture, as a split
    // range past the input's pictures). 0 when nothing was converted since
    // the Open: no Start, or a Start that failed. A further Stop or Close
    // gives the same answer for the same run.
    virtual uint32_t Stop() = 0;
    // 1 when the run Stop last answered for wrote a file that is whole on
    // its own (header, every packet, trailer) but not the whole input: the
    // input ended before its own header or index says, or failed while being
    // read, or put pictures out of time order so that they were let go
    // (GetLostPictures). What the input held up to there is in the output.
    // 0 otherwise, and once a new run starts or the converter opens again.
    virtual uint32_t InputEndedEarly() = 0;
    // 1 when the input of the run Stop last answered for failed while being
    // read (rather than ending before its own header or index says, or at
    // its end); 0 otherwise, and once a new run starts or the converter
    // opens again.
    virtual uint32_t InputReadFailed() = 0;
    // How many pictures of the run Stop last answered for were let go
    // because the input put them out of time order, or are missing from the
    // output against the count of what the input holds (taken apart from
    // the reading: pieces passed over, bytes that could not be read); the
    // line times of the first of them (at most count, rising) go into
    // times: of those let go their own, of a TS's missing ones laid evenly
    // over the span of the stretch that lacks them (ZMShortfallTimes); of
    // another container's missing ones none, the rest of times left as it
    // was. Told only where the output itself was written whole (header,
    // every packet, trailer); 0 otherwise, once a new run starts or the
    // converter opens again.
    virtual uint32_t GetLostPictures(uint64_t* times, uint32_t count) = 0;
    // Microseconds of the input's sound missing from the output of the run
    // Stop last answered for, against the same count; 0 likewise.
    virtual uint64_t GetLostSound() = 0;
    virtual uint64_t GetDuration() = 0;
    virtual uint64_t GetConvertTime() = 0;
    virtual uint32_t IsCompleted() = 0;
    virtual uint32_t HasVideo() = 0;
    virtual uint32_t HasAudio() = 0;
    virtual uint32_t SetSplitTime(uint64_t start, uint64_t length) = 0;
    virtual uint32_t SetVideoView(void* view) = 0;
    virtual uint32_t SetVideoMaxShowRate(uint32_t fps) = 0;
    virtual uint32_t ShowVideoFrame() = 0;
    virtual uint32_t SetVideoFrameHandle(ZMFrameCallback fn, void* user) = 0;
    virtual uint32_t SetAudioFrameHandle(ZMFrameCallback fn, void* user) = 0;
};
