#pragma once
// FLV files joined one after another whose pictures change their AVC header
// (another picture size or pixel aspect). libavformat's reader hands a new
// header to the decoder with the first picture after it, in the reading's
// order; a seek that lands inside such a piece passes its header by, and
// the decoder would read the piece's pictures with the header it had. After
// a seek, the first picture read carries the header of the piece it lies in
// (found by the walk over the tags: ZMPieceStream::headerAt), as libavformat
// carries a new one.

#include "demux/zmpiecelist.h"

extern "C" {
#include <libavformat/avformat.h>
}

class IZMStream;

class CZMFlvPieceHeaders {
public:
    // Whether the pieces of `list` take more than one picture header.
    void Use(const CZMPieceList& list);
    void Clear() { m_used = m_due = false; }
    // The reader was sought: the next picture carries its piece's header.
    void Moved() { m_due = m_used; }
    // Gives picture `pkt` (a packet of the chosen video stream, at its tag's
    // byte position) its piece's header, read from `input` (its position
    // put back), where one is due.
    void Give(IZMStream* input, const CZMPieceList& list, AVPacket* pkt);

private:
    bool m_used = false;
    bool m_due = false;
};
