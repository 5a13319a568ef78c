/*
 * Merges two readers of one file into a single run of packets. Read pulls a packet from the whole
 * file's reader, drops it if it is a video packet lying in a listed piece, and otherwise holds it;
 * PieceFirst then weighs the held packet against the piece reader's next one by byte position.
 * Entering a piece opens its reader at the byte of the first packet dropped there. Use must come
 * first to list the pieces, and Moved must follow a seek, since the held packet, the open reader
 * and the stored end belong to the old place.
 */
#include "zmcodecpieces.h"

#include "base/zmbase.h"
#include "base/zmpacketcodec.h"
#include "demux/zmdemuxer.h"

#include <algorithm>
#include <limits>

// Starts from a cleared state, so unusable arguments or a list without such pieces leave m_pieces
// empty, and Read then hands packets straight through.
void CZMCodecPieces::Use(const CZMPieceList& list, IZMStream* input, const AVFormatContext* fmt, int videoIndex,
                         const ZMStreamParams& params, uint32_t rotationMode)
{
    Clear();
    if (!input || !fmt || videoIndex < 0 || static_cast<unsigned>(videoIndex) >= fmt->nb_streams)
        return;
    for (const ZMPiece& piece : list.Pieces()) {
        if (piece.reading != ZMPiece::Reading::kOwnPictures)
            continue;
        Piece p;
        p.from = piece.from;
        p.to = piece.to;
        p.codec = piece.pictureCodec;
        // A piece without a decoder stays in the list, so that its packets are still dropped and
        // counted instead of going out as the stream's own codec.
        p.readable = avcodec_find_decoder(static_cast<AVCodecID>(p.codec)) != nullptr;
        m_pieces.push_back(p);
    }
    if (m_pieces.empty())
        return;
    const AVStream* st = fmt->streams[videoIndex];
    m_input = input;
    m_format = fmt->iformat;
    m_videoIndex = videoIndex;
    m_videoId = st->id;
    m_timeBase = st->time_base;
    m_streamParams = params;
    m_rotationMode = rotationMode;
}

void CZMCodecPieces::Clear()
{
    // Comes before the vector is emptied, because m_open and m_inside point into it.
    Moved();
    m_pieces.clear();
    m_input = nullptr;
    m_format = nullptr;
    m_videoIndex = -1;
}

// The pieces keep their parameters and their readable flag, so one that failed to open is not
// tried again after a seek.
void CZMCodecPieces::Moved()
{
    m_reader.reset();
    m_open = nullptr;
    m_inside = nullptr;
    m_held.reset();
    m_mainPast = false;
    m_heldResult = 0;
    m_notRead = 0;
}

// The end is exclusive: a piece from 1000 to 2000 owns a packet at 1999 but not one at 2000. A
// packet without a position belongs to no piece here, and Read judges it separately.
CZMCodecPieces::Piece* CZMCodecPieces::PieceOf(const AVPacket* pkt)
{
    if (pkt->stream_index != m_videoIndex || pkt->pos < 0)
        return nullptr;
    for (Piece& p : m_pieces) {
        if (pkt->pos >= p.from && pkt->pos < p.to)
            return &p;
    }
    return nullptr;
}

// A failure leaves m_open null, which makes Read count the piece's pictures as not read.
bool CZMCodecPieces::OpenPiece(Piece* piece, int64_t pos)
{
    m_reader.reset();
    m_open = nullptr;
    std::unique_ptr<CZMPieceReader> reader(new CZMPieceReader);
    if (!reader->Open(m_input, m_format, ZMMappedStream{AVMEDIA_TYPE_VIDEO, m_videoId}, piece->from, piece->to)) {
        CZMBase::DebugLog("demuxer: the piece from byte %lld does not open on its own: not read\r\n",
                          static_cast<long long>(piece->from));
        piece->readable = false;
        return false;
    }
    // Built on the first opening only; later openings attach the same shared object to their
    // packets.
    if (!piece->params) {
        const AVStream* st = reader->Stream();
        std::shared_ptr<ZMStreamParams> params = std::make_shared<ZMStreamParams>();
        if (!params->FromStream(st) || !avcodec_find_decoder(params->CodecId())) {
            piece->readable = false;
            return false;
        }
        params->timesRestart = m_streamParams.timesRestart;
        params->videoInfo = CZMDemuxer::MakeVideoStreamInfo(st, m_rotationMode);
        piece->params = std::move(params);
    }
    reader->StartAt(pos);
    m_reader = std::move(reader);
    m_open = piece;
    return true;
}

// With a piece ending at 2000 and its next packet at 1500, a held packet at 1400 goes out first,
// while one at 1600 or 2000 waits. A held packet without a position does not wait.
bool CZMCodecPieces::PieceFirst()
{
    const AVPacket* next = m_reader ? m_reader->Peek() : nullptr;
    if (!next)
        return false;
    // The whole file's reader has left the piece, or its next packet lies
    // after the piece's.
    return !m_held || m_held->pos >= m_open->to || (m_held->pos >= 0 && next->pos < m_held->pos);
}

bool CZMCodecPieces::TakeFromPiece(AVPacket* pkt)
{
    const AVRational tb = m_reader->Stream()->time_base;
    m_reader->Take(pkt);
    pkt->stream_index = m_videoIndex;
    av_packet_rescale_ts(pkt, tb, m_timeBase);
    if (ZMAttachPacketCodec(pkt, m_open->params))
        return true;
    av_packet_unref(pkt);
    return false;
}

int CZMCodecPieces::Read(AVFormatContext* fmt, CZMFlvJoins& reader, AVPacket* pkt)
{
    if (m_pieces.empty())
        return reader.Read(fmt, pkt);
    for (;;) {
        if (!m_held && m_heldResult == 0) {
            ZMPacketPtr p = ZMMakePacket();
            if (!p)
                return AVERROR(ENOMEM);
            const int r = reader.Read(fmt, p.get());
            if (r == AVERROR(EAGAIN))
                return r;
            if (r >= 0 && m_inside && !m_mainPast && fmt->pb && avio_tell(fmt->pb) > m_inside->to) {
                // The whole file's reader has read into the next piece with
                // its parser still on this one's bytes: the next piece's
                // first pictures would come out torn. It reads the next
                // piece again from its tables, with its parsers emptied.
                m_mainPast = true;
                if (PieceOf(p.get()) == m_inside && m_inside != m_open && p->pts != AV_NOPTS_VALUE)
                    ++m_notRead;
                // If this seek fails, the packet in hand goes through the tests below, and
                // m_mainPast keeps the seek from being repeated for this piece.
                if (av_seek_frame(fmt, -1, m_inside->to, AVSEEK_FLAG_BYTE) >= 0) {
                    reader.Moved(fmt);
                    continue;
                }
            }
            if (r < 0) {
                // Kept rather than returned, so that the piece's remaining packets go out before
                // the end is reported.
                m_heldResult = r;
            } else if (Piece* piece = PieceOf(p.get())) {
                // The whole file's reader took the piece's pictures for its
                // own codec: the piece's reader gives them instead.
                if (piece != m_inside) {
                    m_inside = piece;
                    m_mainPast = false;
                    if (piece->readable)
                        OpenPiece(piece, p->pos);
                }
                if (piece != m_open && p->pts != AV_NOPTS_VALUE)
                    ++m_notRead;
                continue;
            } else if (m_inside && p->stream_index == m_videoIndex && p->pos < 0 && !m_mainPast) {
                // Put together by that reader's parser from the piece's bytes.
                continue;
            } else {
                m_held = std::move(p);
            }
        }
        if (PieceFirst()) {
            if (TakeFromPiece(pkt))
                return 0;
            ++m_notRead;
            continue;
        }
        // Until then a reader that has run dry stays open: m_open still matches the piece, so
        // packets dropped there later are not counted as not read.
        if (m_reader && (!m_held || m_held->pos >= m_open->to)) {
            // The piece is read out and the whole file's reader has left it.
            m_reader.reset();
            m_open = nullptr;
        }
        if (m_held) {
            av_packet_move_ref(pkt, m_held.get());
            m_held.reset();
            return 0;
        }
        if (m_heldResult < 0 && !m_reader)
            return m_heldResult;
    }
}
