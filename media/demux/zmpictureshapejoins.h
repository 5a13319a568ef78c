#pragma once
// Program streams joined one after another whose pictures change size or
// pixel aspect in the same codec (MPEG-2 of 128x72, then of 96x96). The
// decoder meets the new sequence header in the pictures themselves, and
// libavcodec's MPEG-2 decoder drops the last picture it still holds from
// the piece before there. The first picture of such a piece read on from
// the one before carries its piece's shape (base/zmpacketcodec.h), so the
// decoder gives what it holds and opens again at the join.

#include "base/zmstreamparams.h"
#include "demux/zmpiecelist.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>
#include <vector>

class CZMPictureShapeJoins {
public:
    // The pieces of `list` whose pictures change shape from the piece
    // before, for the chosen pictures of parameters `params`.
    void Use(const CZMPieceList& list, const ZMStreamParams& params);
    void Clear();
    // The reader was sought: the piece it reads on in is not known yet.
    void Moved() { m_last = -1; }
    // A packet of the chosen pictures (at byte pkt->pos): where it is the
    // first read of a piece whose shape differs from the piece read before
    // it, it carries that piece's shape. False where memory runs out.
    bool Give(AVPacket* pkt);

private:
    struct Shape {
        int64_t from = 0, to = 0;
        std::shared_ptr<const ZMStreamParams> params; // null: the piece holds no known picture shape
        int width = 0, height = 0, aspectNum = 0, aspectDen = 0;
    };
    std::vector<Shape> m_shapes;
    int m_last = -1; // the piece the last picture was read in
};
