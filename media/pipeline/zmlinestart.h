#pragma once
// A pipeline's time line started on its demultiplexer's input.

#include "demux/izmdemuxer.h"
#include "timeline/zmtimeline.h"

// A new run over the demultiplexer's input (its start, after a stop or a
// seek): jumps where its container allows them, starting in the piece its
// last seek landed in and going on through the pieces its map laid out
// after it. Without a demultiplexer every time stays.
inline void ZMStartLineOn(CZMTimeLine& line, IZMDemuxer* demuxer)
{
    if (demuxer)
        line.Reset(demuxer->TimesMayJump() == 1, demuxer->GetLineOffset(), demuxer->GetFollowingLineOffsets());
    else
        line.Reset(false);
}
