#pragma once
// The first step of every pipeline that reads an input (converter, merger,
// player, media information): each frame its decoders give is carried onto
// the pipeline's time line as it is presented, right after decoding and
// before any filter, and the pictures go through the pick, so that a split,
// a seek and a still picture start with the same picture. A picture stamped
// far later than it is shown is first moved back between its neighbours
// (zmlatepicture.h), so that every pipeline places it alike. A picture of
// a piece in another shape is padded to the stream's (zmpieceshape.h), so
// that every pipeline draws it alike.

#include "count/zminputholding.h"
#include "filter/zmpieceshape.h"
#include "timeline/zmsoundjoin.h"
#include "timeline/zmtimeline.h"
#include "zmlatepicture.h"
#include "zmseekpick.h"

#include <cstdint>
#include <deque>
#include <functional>

struct AVFrame;
class IZMAudioDecoder;
class IZMDemuxer;
class IZMVideoDecoder;

class CZMDecodeStage {
public:
    // A new run over the demultiplexer's input (its start, after a stop or a
    // seek): the line starts in the piece the last seek landed in. Without a
    // demultiplexer every time stays. The pick is left as it is; a picture
    // waiting for its neighbour is let go.
    void StartLine(IZMDemuxer* demuxer);
    // Told the time (on the line) of each picture let go for a stamp that
    // leaves it no place between its neighbours.
    void OnPictureLetGo(std::function<void(uint64_t)> handler);
    // The run begins with the picture on screen at `target` (µs on the line)
    // on a decoder of this frame rate, the last picture staying on screen
    // up to `end`, the line's end (0: not known: for its own period);
    // StopPick: every picture passes.
    void StartPick(uint64_t target, IZMVideoDecoder* decoder, uint64_t end);
    void StopPick() { m_pick.Stop(); }
    // A picture (the one that ended the pick, or the one after a moved
    // picture) still waits to be handed out.
    bool PickPending() const { return m_pick.HasPending() || m_late.HasPending(); }

    // pkt decoded (null: what the decoder still has of the last packet; for
    // pictures, first the one that ended the pick). Returns the frame to go
    // on with (valid until the next call for that stream), or null.
    void* Decode(IZMVideoDecoder* decoder, void* pkt);
    void* Decode(IZMAudioDecoder* decoder, void* pkt);
    // The decoder's drain at the end of the input, once Decode(null) gives
    // nothing; for pictures it ends with the one the pick still holds, if
    // that is on screen at the target.
    void* Flush(IZMVideoDecoder* decoder);
    void* Flush(IZMAudioDecoder* decoder);

    const CZMTimeLine& Line() const { return m_line; }
    // What the decoders gave since the line started, before anything is
    // picked, moved or cut: the side of the count that reached the output.
    const ZMOutputTally& Tally() const { return m_tally; }
    // The tally keeps where each picture lies (its packet's byte position,
    // its line time) too, so a shortfall against the count can be placed:
    // for a run that is counted.
    void KeepPicturePlaces(bool keep) { m_keepPlaces = keep; }

    // How long a picture lasts at the decoder's frame rate (µs; 0: not known).
    static uint64_t PicturePeriod(IZMVideoDecoder* decoder);

private:
    // A picture the late-stamp check hands on: onto the line, then the pick.
    void* Onward(void* frame);
    // What the stage holds back to hand out before the decoder's next picture.
    void* Waiting();
    void* Pictures(IZMVideoDecoder* decoder, void* frame, bool flushing);
    // The decoder's sound frame onto the line, cut where it begins a piece
    // before the piece before has ended, and padded with silence where it
    // begins a little after; frames cut whole are let go and the next asked
    // for.
    void* Sound(IZMAudioDecoder* decoder, void* frame, bool flushing);
    // Sound that begins before the sound before it ends is a join's, and
    // the pictures decide where the piece after the join lies: such sound
    // (and what follows it) waits, uncarried, until the pictures have
    // reached past the overlap, or it has waited for kLongestSoundHold: a
    // player decodes its sound up to its device's two seconds ahead of the
    // pictures, so a shorter wait let the join's sound onto the old piece,
    // where it was cut as an overlap, whenever the pictures lagged.
    bool HoldsSound(const AVFrame* f);
    // The next held frame onto the line, cut or padded, once it may go
    // (all: the input ended); null when none may go yet.
    void* LetHeldSoundGo(bool all);

    CZMTimeLine m_line;
    CZMSoundJoin m_soundJoin;
    static constexpr int64_t kLongestSoundHold = 2500000;
    std::deque<ZMFramePtr> m_heldSound;
    uint64_t m_heldUntil = 0; // the pictures' source time the held sound waits for
    ZMFramePtr m_letGoSound;
    CZMPieceShape m_shape;
    CZMLatePicture m_late;
    CZMSeekPick m_pick;
    ZMOutputTally m_tally;
    bool m_keepPlaces = false;
};
