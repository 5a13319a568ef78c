#pragma once
// Sound across a join of pieces, on the line. Each piece keeps its own
// distance between its pictures and its sound, so a piece's sound begins on
// the line where its own times put it; where the sound before runs on past
// that (an encoder's delay and its last frame's padding: an AAC piece's
// sound is up to two frames longer than its pictures), both cannot be
// played. The later sound before the end of the earlier is cut off, so no
// sample moves: a sound output counts samples, and each sample kept on would
// put all the sound after it that much late, join after join.
//
// This holds whether the line found the join (times that start again) or
// not (pieces encoded one by one whose times run on): within one stretch of
// sound the times never step back, so only a join is ever cut.

#include <cstdint>

class CZMSoundJoin {
public:
    // A new run (the line started again).
    void Reset();
    // A sound frame (AVFrame*) carried onto the line. Cuts the part of it
    // that lies before the end of the sound kept before it, and moves its
    // time to where what is left begins; false when nothing of it is left
    // (let it go).
    bool Fit(void* frame);

private:
    bool m_any = false;
    int64_t m_end = 0; // where the latest frame kept ends on the line
};
