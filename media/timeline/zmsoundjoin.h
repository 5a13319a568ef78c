#pragma once
// Sound across a join of pieces, on the line. Each piece keeps its own
// distance between its pictures and its sound, so a piece's sound begins on
// the line where its own times put it; where the piece before runs its sound
// on past that (an encoder's delay and its last frame's padding: an AAC
// piece's sound is up to two frames longer than its pictures), both cannot
// be played. The later piece's sound before the end of the earlier one is
// cut off, so no sample moves: a sound output counts samples, and each
// sample kept on would put all the sound after it that much late, join
// after join.
//
// Only the sound of a new piece is cut (the line tells the piece); within a
// piece the sound is left as its decoder gives it.

#include <cstdint>

class CZMSoundJoin {
public:
    // A new run (the line started again).
    void Reset();
    // A sound frame (AVFrame*) carried onto the line, in `piece` (the line's
    // piece of the sound, CZMTimeLine::PieceOf). Cuts the part of it that
    // lies before the end of the sound of the piece before, where it begins
    // a piece or follows such a cut; false when nothing of it is left (let
    // it go).
    bool Fit(void* frame, uint32_t piece);

private:
    bool m_any = false;
    uint32_t m_piece = 0;
    int64_t m_end = 0;     // where the latest frame kept ends on the line
    int64_t m_cutTo = -1;  // the end of the piece before, while being cut to
};
