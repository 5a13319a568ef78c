#include "zmpiecelist.h"

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "demux/zmcontainername.h"
#include "demux/zmformatinput.h"
#include "demux/zmpiecereader.h"
#include "services/zmlog.h"

#include <algorithm>
#include <limits>

namespace {

// What a TS stream type carries, by ISO/IEC 13818-1 and common usage; the
// private types (0x06) may be either or neither and count as neither.
AVMediaType KindOf(int type)
{
    switch (type) {
    case 0x01: case 0x02: case 0x10: case 0x1b: case 0x20: case 0x21: case 0x24: case 0x33: case 0x42: case 0xd1:
    case 0xd2: case 0xd4: case 0xea:
        return AVMEDIA_TYPE_VIDEO;
    case 0x03: case 0x04: case 0x0f: case 0x11: case 0x1c: case 0x81: case 0x82: case 0x83: case 0x84: case 0x85:
    case 0x86: case 0x87:
        return AVMEDIA_TYPE_AUDIO;
    default:
        return AVMEDIA_TYPE_UNKNOWN;
    }
}

// The table lists a stream of the kind, but none of it on `id`.
bool KindMoved(const ZMTsLayout& layout, AVMediaType kind, int id)
{
    bool any = false;
    for (const auto& es : layout) {
        if (KindOf(es.second) != kind)
            continue;
        if (es.first == id)
            return false;
        any = true;
    }
    return any;
}

// The stream type the table gives `id`, 0 when it lists none there.
int TypeOn(const ZMTsLayout& layout, int id)
{
    for (const auto& es : layout) {
        if (es.first == id)
            return es.second;
    }
    return 0;
}

// The table keeps a stream on `id` but in another codec than `type`, and
// not of the other kind (that is a move). MPEG-1 and MPEG-2 audio are one
// reader's and one decoder's.
bool Retyped(const ZMTsLayout& layout, int id, int type, AVMediaType kind)
{
    const int now = TypeOn(layout, id);
    const auto mpegAudio = [](int t) { return t == 0x03 || t == 0x04; };
    if (id < 0 || type == 0 || now == 0 || now == type || (mpegAudio(now) && mpegAudio(type)))
        return false;
    const AVMediaType other = kind == AVMEDIA_TYPE_VIDEO ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
    return KindOf(now) != other;
}

// What the whole file's reader takes `id` for: the type the first table
// that lists it gives it; 0 when none does.
int FirstType(const std::vector<ZMTsLayoutAt>& tables, int id)
{
    for (const ZMTsLayoutAt& t : tables) {
        if (const int type = TypeOn(t.streams, id))
            return type;
    }
    return 0;
}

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
    int64_t first = CZMLineLaying::kUnknown, last = CZMLineLaying::kUnknown, before = CZMLineLaying::kUnknown;
    int64_t length = 0;
    while (const AVPacket* pkt = reader.Peek()) {
        const int64_t t = ZMToMicroseconds(pkt->pts, tb);
        const int64_t decoded = pkt->dts != AV_NOPTS_VALUE ? ZMToMicroseconds(pkt->dts, tb) : t;
        // A picture is decoded before it is shown.
        if (startOnly && first != CZMLineLaying::kUnknown && decoded != CZMLineLaying::kUnknown && decoded > first)
            break;
        if (t != CZMLineLaying::kUnknown) {
            if (first == CZMLineLaying::kUnknown || t < first)
                first = t;
            if (last == CZMLineLaying::kUnknown || t > last) {
                before = last;
                last = t;
                length = pkt->duration > 0 ? ZMToMicroseconds(pkt->duration, tb) : 0;
            } else if (before == CZMLineLaying::kUnknown || t > before) {
                before = t;
            }
        }
        reader.Take(taken.get());
    }
    if (first == CZMLineLaying::kUnknown || (!startOnly && before == CZMLineLaying::kUnknown))
        return false;
    *start = first - origin;
    *end = startOnly ? CZMLineLaying::kUnknown : last + (length > 0 ? length : last - before) - origin;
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

void LogPictureCodec(const ZMPiece& piece, int streamCodec)
{
    const AVCodecID codec = static_cast<AVCodecID>(piece.pictureCodec);
    CZMBase::DebugLog("demuxer: the piece from byte %lld holds %s video, the stream is %s: %s\r\n",
                      static_cast<long long>(piece.from), avcodec_get_name(codec),
                      avcodec_get_name(static_cast<AVCodecID>(streamCodec)),
                      avcodec_find_decoder(codec) ? "read by a reader of its own" : "not read");
}

} // namespace

bool ZMPiece::HasPictures() const
{
    return std::any_of(streams.begin(), streams.end(),
                       [](const ZMPieceStream& es) { return es.kind == AVMEDIA_TYPE_VIDEO; });
}

void ZMPiece::SetStreams(const ZMTsLayout& layout, const std::vector<ZMEsParams>& params)
{
    streams.clear();
    for (size_t i = 0; i < layout.size(); ++i) {
        const auto& es = layout[i];
        streams.push_back(ZMPieceStream{es.first, es.second, KindOf(es.second),
                                        i < params.size() ? params[i] : ZMEsParams{}});
    }
}

void CZMPieceList::Clear()
{
    m_tables.clear();
    m_length = 0;
    m_tablePieces.clear();
    m_ownPictures.clear();
    m_laying.Clear();
    m_lineBytes = 0;
    m_pieces.clear();
}

bool CZMPieceList::Any(ZMPiece::Reading reading) const
{
    return std::any_of(m_pieces.begin(), m_pieces.end(), [&](const ZMPiece& p) { return p.reading == reading; });
}

std::vector<int64_t> CZMPieceList::RunJoins() const
{
    // Both tables list streams of the kind, on no id in common.
    const auto moved = [](const ZMPiece& a, const ZMPiece& b, AVMediaType kind) {
        bool inA = false, inB = false;
        for (const ZMPieceStream& x : a.streams) {
            if (x.kind != kind)
                continue;
            inA = true;
            for (const ZMPieceStream& y : b.streams) {
                if (y.kind == kind && y.id == x.id)
                    return false;
            }
        }
        for (const ZMPieceStream& y : b.streams)
            inB = inB || y.kind == kind;
        return inA && inB;
    };
    std::vector<int64_t> joins;
    for (size_t k = 1; k < m_tablePieces.size(); ++k) {
        const ZMPiece& before = m_tablePieces[k - 1];
        const ZMPiece& p = m_tablePieces[k];
        if (p.program != before.program || moved(before, p, AVMEDIA_TYPE_VIDEO) ||
            moved(before, p, AVMEDIA_TYPE_AUDIO))
            joins.push_back(p.from);
    }
    return joins;
}

void CZMPieceList::FromTables(const std::vector<ZMTsLayoutAt>& tables, int64_t length, int videoId, int soundId)
{
    Clear();
    m_tables = tables;
    m_length = length;
    const int firstVideo = FirstType(tables, videoId);
    const int firstSound = FirstType(tables, soundId);
    // A piece on another program, whose streams moved, or whose sound
    // changed codec on its id is read by a reader of its own: the whole
    // file's reader would read it as the first piece's streams. A piece
    // whose pictures alone change codec on their id is read by a reader of
    // its own for its pictures (FindPictureCodecs), unless readers of their
    // own read the file's streams anyway: it is then one of them.
    std::vector<bool> moved(tables.size(), false), picturesRetyped(tables.size(), false);
    bool anyMoved = false;
    for (size_t k = 1; k < tables.size(); ++k) {
        const ZMTsLayout& layout = tables[k].streams;
        // A stream the first piece lacks that a later one brings on an id
        // of its own is libavformat's to find (see zmlatestreams.h).
        moved[k] = tables[k].program != tables[0].program ||
                   (videoId >= 0 && KindMoved(layout, AVMEDIA_TYPE_VIDEO, videoId)) ||
                   (soundId >= 0 && KindMoved(layout, AVMEDIA_TYPE_AUDIO, soundId)) ||
                   Retyped(layout, soundId, firstSound, AVMEDIA_TYPE_AUDIO);
        picturesRetyped[k] = Retyped(layout, videoId, firstVideo, AVMEDIA_TYPE_VIDEO);
        anyMoved = anyMoved || moved[k];
    }
    for (size_t k = 0; k < tables.size(); ++k) {
        ZMPiece p;
        p.from = k == 0 ? 0 : tables[k].pos;
        p.to = k + 1 < tables.size() ? tables[k + 1].pos : length;
        p.program = tables[k].program;
        p.SetStreams(tables[k].streams, tables[k].params);
        if (anyMoved && (moved[k] || picturesRetyped[k])) {
            p.reading = ZMPiece::Reading::kOwnStreams;
            CZMBase::DebugLog("demuxer: bytes %lld to %lld hold a program whose streams moved: read on their own\r\n",
                              static_cast<long long>(p.from), static_cast<long long>(p.to));
        }
        m_tablePieces.push_back(std::move(p));
    }
    Build();
}

void CZMPieceList::FromStreamRuns(const std::vector<ZMPiece>& runs, int64_t length)
{
    std::vector<ZMPiece> whole = runs;
    for (ZMPiece& p : whole)
        p.reading = ZMPiece::Reading::kWholeFile;
    FromJoinedFiles(whole, length);
}

void CZMPieceList::FromJoinedFiles(const std::vector<ZMPiece>& files, int64_t length)
{
    Clear();
    m_length = length;
    for (size_t k = 0; k < files.size(); ++k) {
        ZMPiece p = files[k];
        p.from = k == 0 ? 0 : files[k].from;
        p.to = k + 1 < files.size() ? files[k + 1].from : length;
        if (p.from < p.to)
            m_tablePieces.push_back(std::move(p));
    }
    Build();
}

void CZMPieceList::Carve(std::vector<ZMPiece>& pieces, ZMPiece piece)
{
    std::vector<ZMPiece> out;
    out.reserve(pieces.size() + 2);
    bool placed = false;
    for (const ZMPiece& p : pieces) {
        if (p.to <= piece.from || p.from >= piece.to) {
            if (!placed && p.from >= piece.to) {
                out.push_back(piece);
                placed = true;
            }
            out.push_back(p);
            continue;
        }
        if (p.from <= piece.from && piece.streams.empty()) {
            // Its table is the one of the piece it begins in.
            piece.program = p.program;
            piece.streams = p.streams;
        }
        if (p.from < piece.from) {
            ZMPiece head = p;
            head.to = piece.from;
            out.push_back(std::move(head));
        }
        if (!placed) {
            out.push_back(piece);
            placed = true;
        }
        if (p.to > piece.to) {
            ZMPiece tail = p;
            tail.from = piece.to;
            out.push_back(std::move(tail));
        }
    }
    if (!placed)
        out.push_back(piece);
    pieces = std::move(out);
}

void CZMPieceList::FindPictureCodecsByTables(IZMStream* input, const AVStream* st, const AVInputFormat* format)
{
    const int firstType = FirstType(m_tables, st->id);
    // Each run of tables that gives the stream another type is one piece,
    // from its first table to the next table that changes it.
    for (size_t k = 1, end = 2; firstType != 0 && k < m_tables.size(); k = end, end = k + 1) {
        const int type = TypeOn(m_tables[k].streams, st->id);
        while (end < m_tables.size() && TypeOn(m_tables[end].streams, st->id) == type)
            ++end;
        if (type == 0 || type == firstType)
            continue;
        ZMPiece p;
        p.from = m_tables[k].pos;
        p.to = end < m_tables.size() ? m_tables[end].pos : m_length;
        p.program = m_tables[k].program;
        p.SetStreams(m_tables[k].streams, m_tables[k].params);
        p.reading = ZMPiece::Reading::kOwnPictures;
        p.pictureCodec = CodecIn(input, format, st->id, p.from, p.to);
        if (p.pictureCodec == AV_CODEC_ID_NONE || p.pictureCodec == st->codecpar->codec_id)
            continue;
        LogPictureCodec(p, st->codecpar->codec_id);
        m_ownPictures.push_back(std::move(p));
    }
}

void CZMPieceList::FindPictureCodecs(IZMStream* input, const AVFormatContext* fmt, int videoIndex, int64_t origin)
{
    m_ownPictures.clear();
    if (input && fmt && videoIndex >= 0 && static_cast<unsigned>(videoIndex) < fmt->nb_streams &&
        !Any(ZMPiece::Reading::kOwnStreams)) {
        const AVStream* st = fmt->streams[videoIndex];
        // Laid again as pieces are timed below: a later piece begins where
        // the one before was found to end.
        const std::vector<ZMLinePlace>& pieces = m_laying.Places();
        // Times that run on give no places: the pieces are where the
        // program tables change the stream's type.
        if (pieces.empty() && ZMFormatIs(fmt, "mpegts"))
            FindPictureCodecsByTables(input, st, fmt->iformat);
        // A place of the line names the codec of its pictures; one of sound
        // alone names none.
        const int64_t length = static_cast<int64_t>(input->GetLength());
        for (size_t k = 0; k < pieces.size(); ++k) {
            if (pieces[k].codec == 0 || pieces[k].codec == st->codecpar->codec_id || pieces[k].pos < 0)
                continue;
            ZMPiece p;
            p.from = pieces[k].pos;
            p.reading = ZMPiece::Reading::kOwnPictures;
            p.pictureCodec = pieces[k].codec;
            // The laying places the next piece at its first timed packet,
            // where the whole file's reader has put the next piece's first
            // pictures together with this one's last: the next piece's own
            // tables end this one, and begin the next.
            p.to = k + 1 < pieces.size() ? ZMTsStreamTypeChange(input, p.from, pieces[k + 1].pos, st->id) : length;
            if (k + 1 < pieces.size())
                m_laying.MoveStart(k + 1, p.to);
            // The laying timed the piece and the next one's start by the
            // whole file's reader, which parsed the piece in the stream's
            // codec and ran its last pictures into the next piece's first:
            // the line goes by the pictures' own times, whichever stream
            // meets a join first.
            int64_t start = 0, end = 0;
            if (TimePictures(input, fmt->iformat, st->id, p.from, p.to, origin, false, &start, &end))
                m_laying.SetPictures(k, start, end);
            if (k + 1 < pieces.size()) {
                const int64_t nextTo = k + 2 < pieces.size() ? pieces[k + 2].pos : length;
                if (TimePictures(input, fmt->iformat, st->id, p.to, nextTo, origin, true, &start, &end))
                    m_laying.SetPictures(k + 1, start, end);
            }
            LogPictureCodec(p, st->codecpar->codec_id);
            m_ownPictures.push_back(std::move(p));
        }
    }
    Build();
}
