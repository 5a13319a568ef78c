#pragma once
// Where a fragmented MP4 file of a join lies on its own times, from its
// tracks' first shown times and its fragments' spans, by the rule the
// demultiplexer's reading of such a file follows (CZMDemuxer::ReadTimes and
// PictureSpan). A later file whose movie box is the same as one a reader
// opened (each HLS segment saved after the same init) is laid so, from its
// own boxes, without a reader of its own until the reading reaches it.

#include "demux/zmfragmentspans.h"
#include "demux/zmmp4walk.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <cstdint>
#include <vector>

struct ZMTrackStart {
    int track = 0; // its id
    AVRational timeBase{0, 1};
    int64_t start = AV_NOPTS_VALUE; // where it is first shown, in timeBase
    bool chosenPictures = false;    // the pictures the file's reader hands out
};

struct ZMPieceTimes {
    int64_t duration = 0; // µs
    // Where its chosen pictures begin and end, µs from its start; false
    // where it has none or no time says.
    bool pictures = false;
    int64_t shows = 0, picturesTo = 0;
};

// The file's times from its picture and sound tracks (every one the reader
// counts) and its fragments' spans; false where these do not give them (no
// track tells its start, or its chosen pictures or every track have no
// fragments): the reader then takes them from elsewhere.
bool ZMPieceTimesOf(const std::vector<ZMTrackStart>& tracks, const std::vector<ZMFragmentSpan>& spans,
                    ZMPieceTimes* times);

// The tracks' first shown times of `twin`, a file whose movie box is the
// same as `model`'s (whose tracks a reader found to start at `modelStarts`):
// each moved by where its fragments begin against the model's. False where
// anything else could move them otherwise: another movie box, first samples
// shown after another offset, segment indexes that differ, or a fragment
// random access box.
bool ZMTwinTrackStarts(const std::vector<ZMTrackStart>& modelStarts, const ZMMp4Walk::Piece& model,
                       const ZMMp4Walk::Piece& twin, std::vector<ZMTrackStart>* starts);
