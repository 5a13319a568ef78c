/*
 * Marks the packet at which the pictures pass into a piece of another size or pixel aspect. Use
 * turns the piece list into byte ranges, with a parameter set for those of known shape. Give then
 * finds each packet's range by its position and compares it with the range last read, so Use has
 * to run first.
 */
#include "zmpictureshapejoins.h"

#include "base/zmpacketcodec.h"

namespace {

const ZMEsParams* PicturesOf(const ZMPiece& piece)
{
    for (const ZMPieceStream& s : piece.streams) {
        if (s.kind == AVMEDIA_TYPE_VIDEO)
            return &s.params;
    }
    return nullptr;
}

} // namespace

void CZMPictureShapeJoins::Clear()
{
    m_shapes.clear();
    m_last = -1;
}

void CZMPictureShapeJoins::Use(const CZMPieceList& list, const ZMStreamParams& params)
{
    Clear();
    if (!params.codecpar)
        return;
    bool changes = false;
    for (const ZMPiece& p : list.Pieces()) {
        Shape shape;
        shape.from = p.from;
        shape.to = p.to;
        const ZMEsParams* pictures = PicturesOf(p);
        // A piece in another codec or of unknown width still takes an entry, with null params:
        // reading through it moves m_last, so the piece after it gets no shape.
        if (pictures && pictures->width > 0 && pictures->codec == int(params.CodecId())) {
            shape.width = pictures->width;
            shape.height = pictures->height;
            shape.aspectNum = pictures->aspectNum;
            shape.aspectDen = pictures->aspectDen;
            auto own = std::make_shared<ZMStreamParams>(params);
            if (!own->codecpar)
                return Clear();
            own->codecpar->width = shape.width;
            own->codecpar->height = shape.height;
            if (shape.aspectNum > 0 && shape.aspectDen > 0)
                own->codecpar->sample_aspect_ratio = AVRational{shape.aspectNum, shape.aspectDen};
            shape.params = std::move(own);
        }
        // Aspects are compared crosswise, so 16:15 and 32:30 count as equal (16 * 30 = 32 * 15).
        if (!m_shapes.empty() && shape.params && m_shapes.back().params &&
            (shape.width != m_shapes.back().width || shape.height != m_shapes.back().height ||
             shape.aspectNum * m_shapes.back().aspectDen != m_shapes.back().aspectNum * shape.aspectDen))
            changes = true;
        m_shapes.push_back(std::move(shape));
    }
    // With no change between neighbours the table is emptied, and Give returns at its first test.
    if (!changes)
        Clear();
}

bool CZMPictureShapeJoins::Give(AVPacket* pkt)
{
    if (m_shapes.empty() || pkt->pos < 0)
        return true;
    // Most pictures lie in the piece the one before lay in.
    if (m_last >= 0 && pkt->pos >= m_shapes[m_last].from && pkt->pos < m_shapes[m_last].to)
        return true;
    int k = 0;
    while (k < int(m_shapes.size()) && !(pkt->pos >= m_shapes[k].from && pkt->pos < m_shapes[k].to))
        ++k;
    if (k == int(m_shapes.size()) || k == m_last)
        return true;
    const int before = m_last;
    // Set before the tests below, so that after Moved the first packet only records its piece.
    m_last = k;
    if (before < 0 || !m_shapes[k].params || !m_shapes[before].params)
        return true;
    const Shape& a = m_shapes[before];
    const Shape& b = m_shapes[k];
    if (a.width == b.width && a.height == b.height && a.aspectNum * b.aspectDen == b.aspectNum * a.aspectDen)
        return true;
    return ZMAttachPacketCodec(pkt, b.params);
}
