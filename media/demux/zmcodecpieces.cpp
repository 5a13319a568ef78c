#include "zmcodecpieces.h"

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "base/zmpacketcodec.h"
#include "demux/zmcontainername.h"
#include "demux/zmdemuxer.h"
#include "demux/zmformatinput.h"
#include "demux/zmtspmt.h"
#include "services/zmlog.h"
#include "timeline/zmpiecemap.h"

#include <algorithm>
#include <limits>

namespace {

// Where the pictures of the bytes [from, to) begin and end in the file's
// times (µs from `origin`), by a reader of those bytes alone, its packets
// as the container holds them (no decoder or parser needed): the first
// presented time, and the last plus its length (else the step between the
// last two). startOnly: reads only until no later packet can be shown
// earlier, and gives no end. False without a timed picture (two for an end).
bool TimePictures(IZMStream* input, const AVInputFormat* format, int id, int64_t from, int64_t to, int64_t origin,
                  bool startOnly, int64_t* start, int64_t* end)
{
    CZMPieceReader reader;
    ZMPacketPtr taken = ZMMakePacket();
    if (!taken || !reader.Open(input, format, ZMMappedStream{AVMEDIA_TYPE_VIDEO, id}, from, to, false))
        return false;
    const AVRational tb = reader.Stream()->time_base;
    int64_t first = CZMPieceMap::kUnknown, last = CZMPieceMap::kUnknown, before = CZMPieceMap::kUnknown;
    int64_t length = 0;
    while (const AVPacket* pkt = reader.Peek()) {
        const int64_t t = ZMToMicroseconds(pkt->pts, tb);
        const int64_t decoded = pkt->dts != AV_NOPTS_VALUE ? ZMToMicroseconds(pkt->dts, tb) : t;
        // A picture is decoded before it is shown.
        if (startOnly && first != CZMPieceMap::kUnknown && decoded != CZMPieceMap::kUnknown && decoded > first)
            break;
        if (t != CZMPieceMap::kUnknown) {
            if (first == CZMPieceMap::kUnknown || t < first)
                first = t;
            if (last == CZMPieceMap::kUnknown || t > last) {
                before = last;
                last = t;
                length = pkt->duration > 0 ? ZMToMicroseconds(pkt->duration, tb) : 0;
            } else if (before == CZMPieceMap::kUnknown || t > before) {
                before = t;
            }
        }
        reader.Take(taken.get());
    }
    if (first == CZMPieceMap::kUnknown || (!startOnly && before == CZMPieceMap::kUnknown))
        return false;
    *start = first - origin;
    *end = startOnly ? CZMPieceMap::kUnknown : last + (length > 0 ? length : last - before) - origin;
    return true;
}

// The codec of the pictures on `id` in the bytes [from, to), by a reader of
// those bytes alone; AV_CODEC_ID_NONE where it finds none.
int CodecIn(IZMStream* input, const AVInputFormat* format, int id, int64_t from, int64_t to)
{
    ZMQuietLog quiet;
    CZMPieceReader reader;
    if (!reader.Open(input, format, ZMMappedStream{AVMEDIA_TYPE_VIDEO, id}, from, to, false))
        return AV_CODEC_ID_NONE;
    return reader.Stream()->codecpar->codec_id;
}

} // namespace

void CZMCodecPieces::FindByTables(IZMStream* input, const AVStream* st, const std::vector<ZMTsLayoutAt>& changes)
{
    const int64_t length = static_cast<int64_t>(std::min<uint64_t>(input->GetLength(), std::numeric_limits<int64_t>::max()));
    const auto typeOf = [&](const ZMTsLayout& layout) {
        for (const auto& es : layout) {
            if (es.first == st->id)
                return es.second;
        }
        return 0;
    };
    // The type the whole file's reader took the stream for: its first table's.
    int streamType = 0;
    for (const ZMTsLayoutAt& c : changes) {
        if ((streamType = typeOf(c.streams)) != 0)
            break;
    }
    // Each run of tables that gives the stream another type is one piece,
    // from its first table to the next table that changes it.
    for (size_t k = 1, end = 2; streamType != 0 && k < changes.size(); k = end, end = k + 1) {
        const int type = typeOf(changes[k].streams);
        while (end < changes.size() && typeOf(changes[end].streams) == type)
            ++end;
        if (type == 0 || type == streamType)
            continue;
        Piece p;
        p.from = changes[k].pos;
        p.to = end < changes.size() ? changes[end].pos : length;
        p.codec = CodecIn(input, m_format, st->id, p.from, p.to);
        if (p.codec == AV_CODEC_ID_NONE || p.codec == st->codecpar->codec_id)
            continue;
        p.readable = avcodec_find_decoder(static_cast<AVCodecID>(p.codec)) != nullptr;
        m_pieces.push_back(p);
        CZMBase::DebugLog("demuxer: the piece from byte %lld holds %s video, the stream is %s: %s\r\n",
                          static_cast<long long>(p.from), avcodec_get_name(static_cast<AVCodecID>(p.codec)),
                          avcodec_get_name(st->codecpar->codec_id),
                          p.readable ? "read by a reader of its own" : "not read");
    }
}

void CZMCodecPieces::Find(CZMPieceMap& map, IZMStream* input, const AVFormatContext* fmt, int videoIndex,
                          const ZMStreamParams& params, uint32_t rotationMode, int64_t origin,
                          const std::vector<ZMTsLayoutAt>& tables)
{
    Clear();
    if (!input || !fmt || videoIndex < 0 || static_cast<unsigned>(videoIndex) >= fmt->nb_streams)
        return;
    const AVStream* st = fmt->streams[videoIndex];
    const std::vector<CZMPieceMap::Piece>& pieces = map.Pieces();
    // Times that run on leave no map: the pieces are where the program
    // tables change the stream's type.
    m_format = fmt->iformat;
    if (pieces.empty() && ZMFormatIs(fmt, "mpegts"))
        FindByTables(input, st, tables);
    // A piece of the map names the codec of its pictures; a piece of sound
    // alone names none.
    for (size_t k = 0; k < pieces.size(); ++k) {
        if (pieces[k].codec == 0 || pieces[k].codec == st->codecpar->codec_id || pieces[k].pos < 0)
            continue;
        Piece p;
        p.from = pieces[k].pos;
        p.to = k + 1 < pieces.size() ? pieces[k + 1].pos : std::numeric_limits<int64_t>::max();
        p.codec = pieces[k].codec;
        p.readable = avcodec_find_decoder(static_cast<AVCodecID>(p.codec)) != nullptr;
        // The map places the next piece at its first timed packet, where
        // the whole file's reader has put the next piece's first pictures
        // together with this one's last: the next piece's own tables end
        // this one, and begin the next.
        if (p.to == std::numeric_limits<int64_t>::max())
            p.to = static_cast<int64_t>(input->GetLength());
        else
            p.to = ZMTsStreamTypeChange(input, p.from, p.to, st->id);
        if (k + 1 < pieces.size())
            map.MoveStart(k + 1, p.to);
        // The map timed the piece and the next one's start by the whole
        // file's reader, which parsed the piece in the stream's codec and
        // ran its last pictures into the next piece's first: the line goes
        // by the pictures' own times, whichever stream meets a join first.
        int64_t start = 0, end = 0;
        if (TimePictures(input, fmt->iformat, st->id, p.from, p.to, origin, false, &start, &end))
            map.SetPictures(k, start, end);
        if (k + 1 < pieces.size()) {
            const int64_t nextTo = k + 2 < pieces.size() ? pieces[k + 2].pos : static_cast<int64_t>(input->GetLength());
            if (TimePictures(input, fmt->iformat, st->id, p.to, nextTo, origin, true, &start, &end))
                map.SetPictures(k + 1, start, end);
        }
        m_pieces.push_back(p);
        CZMBase::DebugLog("demuxer: the piece from byte %lld holds %s video, the stream is %s: %s\r\n",
                          static_cast<long long>(p.from), avcodec_get_name(static_cast<AVCodecID>(p.codec)),
                          avcodec_get_name(st->codecpar->codec_id),
                          p.readable ? "read by a reader of its own" : "not read");
    }
    if (m_pieces.empty())
        return;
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
    Moved();
    m_pieces.clear();
    m_input = nullptr;
    m_format = nullptr;
    m_videoIndex = -1;
}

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
                if (av_seek_frame(fmt, -1, m_inside->to, AVSEEK_FLAG_BYTE) >= 0) {
                    reader.Moved(fmt);
                    continue;
                }
            }
            if (r < 0) {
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
