#pragma once
// Sound across a join of pieces, on the line. Each piece keeps its own
// distance between its pictures and its sound, so a piece's sound begins on
// the line where its own times put it, and the sound before is trimmed or
// padded to it:
// - where the sound before runs on past that (an encoder's delay and its
//   last frame's padding: an AAC piece's sound is up to two frames longer
//   than its pictures), both cannot be played. The later sound before the
//   end of the earlier is cut off, so no sample moves: a sound output counts
//   samples, and each sample kept on would put all the sound after it that
//   much late, join after join.
// - where the sound before ends short of that (a segment cut where its
//   sound's packets end, before its last picture), the gap is filled with
//   silence: a reader that plays sound by its samples closes a short gap up
//   (it only keeps a gap of a tenth of a second or more), which would play
//   all the later sound that much early. A longer gap (a piece without
//   sound) stays a hole, kept as each output keeps holes.
//
// This holds whether the line found the join (times that start again) or
// not (pieces encoded one by one whose times run on): within one stretch of
// sound the times neither step back nor leave gaps, so only a join is ever
// cut or padded.

#include "base/ffmpeg_ptr.h"

#include <cstdint>

class CZMSoundJoin {
public:
    // Gaps this long (µs) or longer are holes, left as they are.
    static constexpr int64_t kHoleFrom = 500000;

    // A new run (the line started again).
    void Reset();
    // A sound frame (AVFrame*) carried onto the line. Returns what goes on:
    // the frame itself, cut of the part that lies before the end of the
    // sound kept before it (its time moved to where what is left begins);
    // or a frame of the join's own (valid until the next call) holding the
    // silence of a short gap before it, then its samples; or null when
    // nothing of it is left (let it go).
    void* Fit(void* frame);

private:
    // The frame with `samples` of silence before it, at the kept sound's end.
    void* Padded(const AVFrame* f, int samples);

    bool m_any = false;
    int64_t m_end = 0; // where the latest frame kept ends on the line
    ZMFramePtr m_padded;
};
