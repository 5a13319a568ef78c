#pragma once
// The first stretch of the sound handed to an encoder, cut off sample for
// sample. For outputs that place their sound by count (AVI, SWF): their
// sound starts where their first picture's tick does, so what the encoder
// decodes late (its delay) and what the pictures' ticks moved them early
// is taken off the head of the sound instead.

#include "base/ffmpeg_ptr.h"

#include <cstdint>

class CZMSoundHeadCut {
public:
    // From the next frame on, `us` microseconds are cut off (0: none).
    void Start(int64_t us);
    // *out: the frame with what is left to cut taken off its head (the
    // frame itself, or a copy of the rest valid until the next call), null
    // when all of it is cut. False when the copy could not be made.
    bool Cut(const AVFrame* frame, const AVFrame** out);

private:
    int64_t m_leftUs = 0;
    int64_t m_leftSamples = -1; // -1: not yet counted at the sound's rate
    ZMFramePtr m_rest;
};
