#pragma once
// A pipeline's time line started on its demultiplexer's input.

#include "demux/izmdemuxer.h"
#include "demux/zmpiecelist.h"
#include "timeline/zmtimeline.h"

// A new run over the demultiplexer's input (its start, after a stop or a
// seek): jumps where its container allows them, starting in the piece its
// last seek landed in, on the pieces the demultiplexer knows. Without a
// demultiplexer every time stays.
inline void ZMStartLineOn(CZMTimeLine& line, IZMDemuxer* demuxer)
{
    if (demuxer) {
        const CZMPieceList* pieces = demuxer->Pieces();
        line.Reset(demuxer->TimesMayJump() == 1, demuxer->GetLineOffset(), pieces ? &pieces->Places() : nullptr);
    }
    else
        line.Reset(false);
}
