#include "zmmovedpieces.h"

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "base/zmpacketcodec.h"
#include "demux/zmdemuxer.h"
#include "demux/zmtspmt.h"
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

bool Lists(const ZMTsLayout& layout, AVMediaType kind)
{
    return std::any_of(layout.begin(), layout.end(), [&](const auto& es) { return KindOf(es.second) == kind; });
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

} // namespace

void CZMMovedPieces::Find(IZMStream* input, const AVInputFormat* format, int videoId, int soundId,
                          const std::vector<ZMTsLayoutAt>* tables)
{
    Clear();
    if (!input || !format || (videoId < 0 && soundId < 0))
        return;
    const uint64_t length = input->GetLength();
    if (length == 0 || length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return;
    const uint64_t resume = input->GetPos();
    m_tables = tables ? *tables : ZMTsLayoutChanges(input, static_cast<int64_t>(length));
    const std::vector<ZMTsLayoutAt>& changes = m_tables;
    // What the whole file's reader takes each id for: the type the first
    // table that lists it gives it.
    const auto firstType = [&](int id) {
        for (const ZMTsLayoutAt& c : changes) {
            if (const int type = TypeOn(c.streams, id))
                return type;
        }
        return 0;
    };
    const int firstVideo = firstType(videoId);
    const int firstSound = firstType(soundId);
    // A piece on another program, whose streams moved, or whose sound
    // changed codec on its id is read by a reader of its own: the whole
    // file's reader would read it as the first piece's streams. A piece
    // whose pictures alone change codec on their id is left to
    // CZMCodecPieces, which does not run beside moved pieces: where there
    // are moved pieces, it is read as one of them.
    std::vector<bool> kept(changes.size(), false), picturesRetyped(changes.size(), false);
    bool any = false;
    for (size_t k = 1; k < changes.size(); ++k) {
        const ZMTsLayout& layout = changes[k].streams;
        // A stream the first piece lacks that a later one brings on an id
        // of its own is libavformat's to find (see zmlatestreams.h).
        kept[k] = changes[k].program != changes[0].program ||
                  (videoId >= 0 && KindMoved(layout, AVMEDIA_TYPE_VIDEO, videoId)) ||
                  (soundId >= 0 && KindMoved(layout, AVMEDIA_TYPE_AUDIO, soundId)) ||
                  Retyped(layout, soundId, firstSound, AVMEDIA_TYPE_AUDIO);
        picturesRetyped[k] = Retyped(layout, videoId, firstVideo, AVMEDIA_TYPE_VIDEO);
        any = any || kept[k];
    }
    for (size_t k = 1; any && k < changes.size(); ++k) {
        if (!kept[k] && !picturesRetyped[k])
            continue;
        Piece p;
        p.from = changes[k].pos;
        p.to = k + 1 < changes.size() ? changes[k + 1].pos : static_cast<int64_t>(length);
        p.pictures = Lists(changes[k].streams, AVMEDIA_TYPE_VIDEO);
        m_pieces.push_back(p);
    }
    if (!m_pieces.empty()) {
        m_input = input;
        m_format = format;
        // The sound the first moved piece with sound has: where the file's
        // first piece has none, the file's sound stream takes its shape.
        for (const Piece& p : m_pieces) {
            CZMPieceReader reader;
            const AVStream* sound = reader.OpenWhole(input, format, p.from, p.to) ? reader.SoundStream() : nullptr;
            if (!sound || sound->codecpar->codec_id == AV_CODEC_ID_NONE || sound->codecpar->sample_rate <= 0)
                continue;
            m_sound.reset(avcodec_parameters_alloc());
            if (!m_sound || avcodec_parameters_copy(m_sound.get(), sound->codecpar) < 0) {
                m_sound.reset();
                break;
            }
            m_soundTimeBase = sound->time_base;
            m_soundId = sound->id;
            break;
        }
        for (const Piece& p : m_pieces)
            CZMBase::DebugLog("demuxer: bytes %lld to %lld hold a program whose streams moved: read on their own\r\n",
                              static_cast<long long>(p.from), static_cast<long long>(p.to));
    }
    input->Seek(resume);
}

void CZMMovedPieces::CopyFound(const CZMMovedPieces& other)
{
    Clear();
    m_pieces = other.m_pieces;
    for (Piece& p : m_pieces) {
        p.done = false;
        // A reader that only times the pieces gives sound no decoder reads.
        p.soundLost = false;
    }
    m_input = other.m_input;
    m_format = other.m_format;
    if (other.m_sound) {
        m_sound.reset(avcodec_parameters_alloc());
        if (m_sound && avcodec_parameters_copy(m_sound.get(), other.m_sound.get()) < 0)
            m_sound.reset();
    }
    m_soundTimeBase = other.m_soundTimeBase;
    m_soundId = other.m_soundId;
}

void CZMMovedPieces::Clear()
{
    Moved(-1);
    m_pieces.clear();
    m_tables.clear();
    m_input = nullptr;
    m_format = nullptr;
    m_sound.reset();
    m_soundId = -1;
    m_videoIndex = m_soundIndex = -1;
    m_videoCodec = m_soundCodec = 0;
}

int CZMMovedPieces::AddSoundStream(AVFormatContext* fmt) const
{
    if (!fmt || !m_sound)
        return -1;
    AVStream* st = avformat_new_stream(fmt, nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, m_sound.get()) < 0)
        return -1;
    st->time_base = m_soundTimeBase;
    st->id = m_soundId;
    return st->index;
}

void CZMMovedPieces::Attach(const AVFormatContext* fmt, int videoIndex, int soundIndex, const ZMStreamParams& video,
                            const ZMStreamParams& sound, uint32_t rotationMode, bool timingOnly)
{
    const auto valid = [&](int i) { return fmt && i >= 0 && static_cast<unsigned>(i) < fmt->nb_streams; };
    m_videoIndex = valid(videoIndex) ? videoIndex : -1;
    m_soundIndex = valid(soundIndex) ? soundIndex : -1;
    if (m_videoIndex >= 0) {
        m_videoTimeBase = fmt->streams[m_videoIndex]->time_base;
        m_videoCodec = fmt->streams[m_videoIndex]->codecpar->codec_id;
    }
    if (m_soundIndex >= 0) {
        m_soundOut = fmt->streams[m_soundIndex]->time_base;
        m_soundCodec = fmt->streams[m_soundIndex]->codecpar->codec_id;
    }
    m_videoParams = video;
    m_soundParams = sound;
    m_rotationMode = rotationMode;
    m_timingOnly = timingOnly;
}

void CZMMovedPieces::Moved(int64_t pos)
{
    m_reader.reset();
    m_open = nullptr;
    m_inside = nullptr;
    m_putBack = -1;
    m_held.reset();
    m_heldResult = 0;
    m_notRead = 0;
    m_fresh = true;
    m_startAt = pos;
    m_startTime = pos >= 0 ? m_wantedTime : AV_NOPTS_VALUE;
    m_wantedTime = AV_NOPTS_VALUE;
    for (Piece& p : m_pieces) {
        p.done = pos >= 0 && p.to <= pos;
        p.entry = -1;
    }
}

void CZMMovedPieces::Time(Piece* piece)
{
    piece->timed = true;
    piece->first = piece->after = AV_NOPTS_VALUE;
    ZMQuietLog quiet;
    CZMPieceReader own;
    if (own.OpenWhole(m_input, m_format, piece->from, piece->to, false))
        piece->first = own.FirstTime();
    const int64_t length = static_cast<int64_t>(std::min<uint64_t>(m_input->GetLength(), std::numeric_limits<int64_t>::max()));
    if (piece->to >= length)
        return;
    int64_t next = length;
    for (const Piece& p : m_pieces) {
        if (p.from >= piece->to)
            next = std::min(next, p.from);
    }
    CZMPieceReader after;
    if (after.OpenWhole(m_input, m_format, piece->to, next, false))
        piece->after = after.FirstTime();
}

int64_t CZMMovedPieces::PieceHolding(int64_t us)
{
    m_wantedTime = AV_NOPTS_VALUE;
    if (m_pieces.empty() || us == AV_NOPTS_VALUE)
        return -1;
    const uint64_t resume = m_input->GetPos();
    Piece* holding = nullptr;
    for (Piece& p : m_pieces) {
        if (!p.timed)
            Time(&p);
        if (p.first != AV_NOPTS_VALUE && p.first <= us && (p.after == AV_NOPTS_VALUE || us < p.after))
            holding = &p;
    }
    m_input->Seek(resume);
    if (!holding)
        return -1;
    m_wantedTime = us;
    return holding->from;
}

CZMMovedPieces::Piece* CZMMovedPieces::PieceAt(int64_t pos)
{
    if (pos < 0)
        return nullptr;
    for (Piece& p : m_pieces) {
        if (pos >= p.from && pos < p.to)
            return &p;
    }
    return nullptr;
}

void CZMMovedPieces::Lost(Piece* piece)
{
    if (piece->readable && piece->pictures) {
        CZMBase::DebugLog("demuxer: the moved piece from byte %lld cannot be read: its pictures are lost\r\n",
                          static_cast<long long>(piece->from));
    }
    piece->readable = false;
    if (piece->pictures && m_videoIndex >= 0)
        ++m_notRead;
}

bool CZMMovedPieces::Open(Piece* piece, int64_t pos, int64_t us)
{
    m_reader.reset();
    m_open = nullptr;
    std::unique_ptr<CZMPieceReader> reader(new CZMPieceReader);
    {
        ZMQuietLog quiet;
        bool opened = reader->OpenWhole(m_input, m_format, piece->from, piece->to);
        const AVStream* video = opened ? reader->VideoStream() : nullptr;
        if (video && !m_timingOnly && !avcodec_find_decoder(video->codecpar->codec_id)) {
            // Counted as the container holds them, one picture a packet,
            // not as a parser for a codec no decoder reads splits them.
            reader.reset(new CZMPieceReader);
            opened = reader->OpenWhole(m_input, m_format, piece->from, piece->to, false);
        }
        if (!opened) {
            Lost(piece);
            return false;
        }
    }
    const AVStream* video = reader->VideoStream();
    if (piece->pictures && m_videoIndex >= 0 && !m_timingOnly) {
        // Pictures no decoder here reads are passed over one by one and
        // counted; the piece's sound is still given.
        if (!video || !avcodec_find_decoder(video->codecpar->codec_id)) {
            if (piece->readable && !piece->picturesLost)
                CZMBase::DebugLog("demuxer: the moved piece from byte %lld holds %s pictures: not read\r\n",
                                  static_cast<long long>(piece->from),
                                  video ? avcodec_get_name(video->codecpar->codec_id) : "no");
            piece->picturesLost = true;
        } else if (video->codecpar->codec_id != m_videoCodec && !piece->params) {
            std::shared_ptr<ZMStreamParams> params = std::make_shared<ZMStreamParams>();
            if (!params->FromStream(video)) {
                Lost(piece);
                return false;
            }
            params->timesRestart = m_videoParams.timesRestart;
            params->videoInfo = CZMDemuxer::MakeVideoStreamInfo(video, m_rotationMode);
            piece->params = std::move(params);
        }
    }
    const AVStream* sound = reader->SoundStream();
    if (sound && m_soundIndex >= 0 && sound->codecpar->codec_id != m_soundCodec && !piece->soundParams &&
        !piece->soundLost) {
        // Sound in another codec than the stream's goes out with its own
        // parameters, for the decoder to change codec there.
        std::shared_ptr<ZMStreamParams> params = std::make_shared<ZMStreamParams>();
        if (!params->FromStream(sound) || (!m_timingOnly && !avcodec_find_decoder(params->CodecId()))) {
            CZMBase::DebugLog("demuxer: the moved piece from byte %lld holds %s sound: not read\r\n",
                              static_cast<long long>(piece->from), avcodec_get_name(sound->codecpar->codec_id));
            piece->soundLost = true;
        } else {
            params->timesRestart = m_soundParams.timesRestart;
            piece->soundParams = std::move(params);
        }
    }
    if (us != AV_NOPTS_VALUE)
        reader->StartAtTime(us);
    else
        reader->StartAt(std::max(pos, piece->from));
    m_reader = std::move(reader);
    m_open = piece;
    return true;
}

void CZMMovedPieces::Enter(Piece* piece, int64_t pos, int64_t us)
{
    if (!piece->readable)
        Lost(piece);
    else
        Open(piece, pos, us);
    if (!m_reader)
        piece->done = true;
}

bool CZMMovedPieces::Take(AVPacket* pkt)
{
    const AVStream* st = m_reader->StreamOf(m_reader->Peek());
    m_reader->Take(pkt);
    if (st && st == m_reader->VideoStream() && m_videoIndex >= 0) {
        if (m_open->picturesLost) {
            ++m_notRead;
            av_packet_unref(pkt);
            return false;
        }
        pkt->stream_index = m_videoIndex;
        av_packet_rescale_ts(pkt, st->time_base, m_videoTimeBase);
        if (!m_open->params || ZMAttachPacketCodec(pkt, m_open->params))
            return true;
        ++m_notRead;
    } else if (st && st == m_reader->SoundStream() && m_soundIndex >= 0 && !m_open->soundLost) {
        pkt->stream_index = m_soundIndex;
        av_packet_rescale_ts(pkt, st->time_base, m_soundOut);
        if (st->codecpar->codec_id == m_soundCodec || !m_open->soundParams ||
            ZMAttachPacketCodec(pkt, m_open->soundParams))
            return true;
    }
    av_packet_unref(pkt);
    return false;
}

int CZMMovedPieces::Read(AVFormatContext* fmt, CZMFlvJoins& reader, AVPacket* pkt)
{
    if (m_pieces.empty())
        return reader.Read(fmt, pkt);
    if (m_startAt >= 0) {
        // Put inside a piece: it is read from there.
        Piece* piece = PieceAt(m_startAt);
        const int64_t at = m_startAt;
        const int64_t us = m_startTime;
        m_startAt = -1;
        m_startTime = AV_NOPTS_VALUE;
        if (piece && !piece->done) {
            m_fresh = false;
            Enter(piece, at, us);
        }
    }
    for (;;) {
        if (m_reader) {
            if (m_reader->Peek()) {
                if (Take(pkt))
                    return 0;
                continue;
            }
            m_open->done = true;
            m_reader.reset();
            m_open = nullptr;
            continue;
        }
        int r = 0;
        if (m_held) {
            av_packet_move_ref(pkt, m_held.get());
            m_held.reset();
        } else if (m_heldResult < 0) {
            r = m_heldResult;
        } else {
            r = reader.Read(fmt, pkt);
            if (r == AVERROR(EAGAIN))
                return r;
        }
        const int64_t pos = r >= 0 ? pkt->pos : -1;
        if (m_fresh && pos >= 0) {
            // Where a seek by time landed: the pieces before are behind.
            m_fresh = false;
            for (Piece& p : m_pieces)
                p.done = p.done || p.to <= pos;
        }
        if (Piece* piece = PieceAt(pos)) {
            // The whole file's reader's own packets there are misread. It
            // reads on through the piece: what its parsers still hold of
            // the piece before comes out meanwhile, whole.
            av_packet_unref(pkt);
            if (!piece->done && piece->entry < 0)
                piece->entry = pos;
            m_inside = piece;
            continue;
        }
        if (r >= 0 && pos < 0 && m_inside) {
            // Split by that reader's parser from a misread packet of the
            // piece (the frames of one packet after its first).
            av_packet_unref(pkt);
            continue;
        }
        if (r >= 0 && m_inside && pos >= m_inside->to) {
            // That reader's parsers, fed the piece (read or not) as the
            // streams its ids had before, may still hold or await what they
            // misread there and tear or swallow what follows: it reads on
            // from the piece's end again, its parsers emptied.
            const int64_t end = m_inside->to;
            m_inside = nullptr;
            // Once for each end: a reader that came back inside would
            // otherwise go round for good.
            if (fmt->pb && end > m_putBack && av_seek_frame(fmt, -1, end, AVSEEK_FLAG_BYTE) >= 0) {
                m_putBack = end;
                av_packet_unref(pkt);
                reader.Moved(fmt);
                continue;
            }
        }
        // A piece that reader has left (or passed without a packet of it)
        // is read before what came after it.
        for (Piece& p : m_pieces) {
            if (p.done || (r >= 0 && (pos < 0 || p.to > pos)))
                continue;
            if (r >= 0) {
                m_held = ZMMakePacket();
                if (!m_held)
                    return AVERROR(ENOMEM);
                av_packet_move_ref(m_held.get(), pkt);
            } else {
                m_heldResult = r;
            }
            Enter(&p, p.entry >= 0 ? p.entry : p.from);
            break;
        }
        if (m_reader || m_held)
            continue;
        if (r < 0 && std::any_of(m_pieces.begin(), m_pieces.end(), [](const Piece& p) { return !p.done; }))
            continue;
        return r;
    }
}
