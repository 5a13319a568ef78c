#include "zmpiecereading.h"

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "base/zmpacketcodec.h"
#include "demux/zmdemuxer.h"
#include "services/zmlog.h"

#include <algorithm>
#include <limits>

void CZMPieceReading::UseStreams(const CZMPieceList& list, IZMStream* input, const AVInputFormat* format)
{
    Clear();
    for (const ZMPiece& piece : list.Pieces()) {
        if (piece.reading != ZMPiece::Reading::kOwnStreams)
            continue;
        if (ReadOn(piece))
            continue;
        Piece p = Piece::Of(piece);
        p.pictures = piece.HasPictures();
        m_pieces.push_back(p);
    }
    if (m_pieces.empty() || !input || !format)
        return;
    m_runJoins = list.RunJoins();
    m_input = input;
    m_format = format;
    const uint64_t resume = input->GetPos();
    // The sound the first piece with sound has: where the file's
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
    input->Seek(resume);
}

void CZMPieceReading::UsePictures(const CZMPieceList& list, IZMStream* input, const AVFormatContext* fmt,
                                  int videoIndex, const ZMStreamParams& params, uint32_t rotationMode)
{
    // Readers of their own read the streams, and find each piece's own
    // codec: the list then names no piece read for its pictures.
    if (ReadsStreams())
        return;
    Clear();
    if (!input || !fmt || videoIndex < 0 || static_cast<unsigned>(videoIndex) >= fmt->nb_streams)
        return;
    for (const ZMPiece& piece : list.Pieces()) {
        if (piece.reading != ZMPiece::Reading::kOwnPictures)
            continue;
        if (ReadOn(piece))
            continue;
        Piece p = Piece::Of(piece);
        p.pictures = true;
        p.codec = piece.pictureCodec;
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
    m_videoTimeBase = st->time_base;
    m_videoCodec = st->codecpar->codec_id;
    m_videoParams = params;
    m_rotationMode = rotationMode;
}

bool CZMPieceReading::ReadOn(const ZMPiece& piece)
{
    // One reader reads on across a cut that only the line made.
    if (!piece.lineCut || m_pieces.empty() || m_pieces.back().to != piece.from ||
        m_pieces.back().reading != piece.reading)
        return false;
    m_pieces.back().to = piece.to;
    return true;
}

bool CZMPieceReading::ReadsStreams() const
{
    return std::any_of(m_pieces.begin(), m_pieces.end(), [](const Piece& p) { return p.Streams(); });
}

void CZMPieceReading::CopyFound(const CZMPieceReading& other)
{
    Clear();
    for (const Piece& p : other.m_pieces) {
        if (p.Streams())
            m_pieces.push_back(p);
    }
    for (Piece& p : m_pieces) {
        p.done = false;
        // A reader that only times the pieces gives sound no decoder reads.
        p.soundLost = false;
    }
    m_runJoins = other.m_runJoins;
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

void CZMPieceReading::Clear()
{
    Moved(-1);
    m_pieces.clear();
    m_runJoins.clear();
    m_input = nullptr;
    m_format = nullptr;
    m_sound.reset();
    m_soundId = -1;
    m_videoIndex = m_soundIndex = -1;
    m_videoId = 0;
    m_videoCodec = m_soundCodec = 0;
}

int CZMPieceReading::AddSoundStream(AVFormatContext* fmt) const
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

void CZMPieceReading::Attach(const AVFormatContext* fmt, int videoIndex, int soundIndex, const ZMStreamParams& video,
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

void CZMPieceReading::Moved(int64_t pos)
{
    m_own.reset();
    m_piece = nullptr;
    m_inside = nullptr;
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
        p.putBack = false;
    }
}

void CZMPieceReading::Time(Piece* piece)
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

int64_t CZMPieceReading::PieceHolding(int64_t us)
{
    m_wantedTime = AV_NOPTS_VALUE;
    if (!ReadsStreams() || us == AV_NOPTS_VALUE)
        return -1;
    const uint64_t resume = m_input->GetPos();
    Piece* holding = nullptr;
    for (Piece& p : m_pieces) {
        if (!p.Streams())
            continue;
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

CZMPieceReading::Piece* CZMPieceReading::PieceAt(int64_t pos)
{
    if (pos < 0)
        return nullptr;
    for (Piece& p : m_pieces) {
        if (pos >= p.from && pos < p.to)
            return &p;
    }
    return nullptr;
}

void CZMPieceReading::Lost(Piece* piece)
{
    if (piece->readable && piece->pictures) {
        CZMBase::DebugLog("demuxer: the moved piece from byte %lld cannot be read: its pictures are lost\r\n",
                          static_cast<long long>(piece->from));
    }
    piece->readable = false;
    if (piece->pictures && m_videoIndex >= 0)
        ++m_notRead;
}

bool CZMPieceReading::OpenStreams(Piece* piece, int64_t pos, int64_t us)
{
    m_own.reset();
    m_piece = nullptr;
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
    m_own = std::move(reader);
    m_piece = piece;
    return true;
}

void CZMPieceReading::Enter(Piece* piece, int64_t pos, int64_t us)
{
    if (!piece->readable)
        Lost(piece);
    else
        OpenStreams(piece, pos, us);
    if (!m_own)
        piece->done = true;
}

bool CZMPieceReading::Take(AVPacket* pkt)
{
    const AVStream* st = m_own->StreamOf(m_own->Peek());
    const AVStream* video = m_piece->Streams() ? m_own->VideoStream() : m_own->Stream();
    m_own->Take(pkt);
    if (st && st == video && m_videoIndex >= 0) {
        if (m_piece->picturesLost) {
            ++m_notRead;
            av_packet_unref(pkt);
            return false;
        }
        pkt->stream_index = m_videoIndex;
        av_packet_rescale_ts(pkt, st->time_base, m_videoTimeBase);
        if (!m_piece->params || ZMAttachPacketCodec(pkt, m_piece->params))
            return true;
        ++m_notRead;
    } else if (st && st == m_own->SoundStream() && m_soundIndex >= 0 && !m_piece->soundLost) {
        pkt->stream_index = m_soundIndex;
        av_packet_rescale_ts(pkt, st->time_base, m_soundOut);
        if (st->codecpar->codec_id == m_soundCodec || !m_piece->soundParams ||
            ZMAttachPacketCodec(pkt, m_piece->soundParams))
            return true;
    }
    av_packet_unref(pkt);
    return false;
}

bool CZMPieceReading::OpenPictures(Piece* piece, int64_t pos)
{
    m_own.reset();
    m_piece = nullptr;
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
        params->timesRestart = m_videoParams.timesRestart;
        params->videoInfo = CZMDemuxer::MakeVideoStreamInfo(st, m_rotationMode);
        piece->params = std::move(params);
    }
    reader->StartAt(pos);
    m_own = std::move(reader);
    m_piece = piece;
    return true;
}

bool CZMPieceReading::Replaced(const Piece& piece, const AVPacket* pkt) const
{
    return piece.Streams() || pkt->stream_index == m_videoIndex;
}

bool CZMPieceReading::OwnFirst(const AVPacket* next) const
{
    if (m_piece->Streams())
        return true;
    return !m_held || m_held->pos >= m_piece->to || (m_held->pos >= 0 && next->pos < m_held->pos);
}

CZMPieceReading::Piece* CZMPieceReading::Passed()
{
    const bool ended = !m_held && m_heldResult < 0;
    const int64_t pos = m_held ? m_held->pos : -1;
    for (Piece& p : m_pieces) {
        if (p.Streams() && !p.done && (ended || (pos >= 0 && p.to <= pos)))
            return &p;
    }
    return nullptr;
}

int CZMPieceReading::ReadWhole(AVFormatContext* fmt, CZMFlvJoins& reader)
{
    ZMPacketPtr pkt = ZMMakePacket();
    if (!pkt)
        return AVERROR(ENOMEM);
    const int r = reader.Read(fmt, pkt.get());
    if (r == AVERROR(EAGAIN))
        return r;
    if (r < 0) {
        m_heldResult = r;
        return 0;
    }
    const int64_t pos = pkt->pos;
    if (m_inside && !m_inside->Streams() && !m_inside->putBack && fmt->pb && avio_tell(fmt->pb) > m_inside->to) {
        // That reader has read into the next piece with its parser still
        // on this one's pictures: the next piece's first pictures would
        // come out torn. It reads the next piece again from its tables,
        // with its parsers emptied.
        m_inside->putBack = true;
        if (PieceAt(pos) == m_inside && Replaced(*m_inside, pkt.get()) && m_inside != m_piece &&
            pkt->pts != AV_NOPTS_VALUE)
            ++m_notRead;
        if (av_seek_frame(fmt, -1, m_inside->to, AVSEEK_FLAG_BYTE) >= 0) {
            reader.Moved(fmt);
            return 0;
        }
    }
    if (m_fresh && pos >= 0) {
        // Where a seek by time landed: the pieces before are behind.
        m_fresh = false;
        for (Piece& p : m_pieces)
            p.done = p.done || p.to <= pos;
    }
    Piece* piece = PieceAt(pos);
    if (piece && Replaced(*piece, pkt.get())) {
        // That reader misreads the piece: its own reader gives it instead.
        if (piece->Streams()) {
            // It reads on through the piece: what its parsers still hold
            // of the piece before comes out meanwhile, whole.
            if (!piece->done && piece->entry < 0)
                piece->entry = pos;
        } else if (piece != m_inside) {
            piece->putBack = false;
            if (piece->readable)
                OpenPictures(piece, pos);
        }
        m_inside = piece;
        if (!piece->Streams() && piece != m_piece && pkt->pts != AV_NOPTS_VALUE)
            ++m_notRead;
        return 0;
    }
    if (pos < 0 && m_inside && !m_inside->putBack && Replaced(*m_inside, pkt.get())) {
        // Split by that reader's parser from a misread packet of the piece
        // (the frames of one packet after its first).
        return 0;
    }
    if (m_inside && m_inside->Streams() && pos >= m_inside->to) {
        // That reader's parsers, fed the piece (read or not) as the streams
        // its ids had before, may still hold or await what they misread
        // there and tear or swallow what follows: it reads on from the
        // piece's end again, its parsers emptied; once for each piece, as a
        // reader that came back inside would otherwise go round for good.
        Piece* left = m_inside;
        m_inside = nullptr;
        if (fmt->pb && !left->putBack && av_seek_frame(fmt, -1, left->to, AVSEEK_FLAG_BYTE) >= 0) {
            left->putBack = true;
            reader.Moved(fmt);
            return 0;
        }
    }
    m_held = std::move(pkt);
    return 0;
}

int CZMPieceReading::Read(AVFormatContext* fmt, CZMFlvJoins& reader, AVPacket* pkt)
{
    if (m_pieces.empty())
        return reader.Read(fmt, pkt);
    if (m_startAt >= 0) {
        // Put inside a piece read for its streams: it is read from there.
        Piece* piece = PieceAt(m_startAt);
        const int64_t at = m_startAt;
        const int64_t us = m_startTime;
        m_startAt = -1;
        m_startTime = AV_NOPTS_VALUE;
        if (piece && piece->Streams() && !piece->done) {
            m_fresh = false;
            Enter(piece, at, us);
        }
    }
    for (;;) {
        // The whole file's reader reads one packet ahead, except while a
        // piece read for its streams gives them: it has left that piece.
        if (!(m_own && m_piece->Streams()) && !m_held && m_heldResult == 0) {
            const int r = ReadWhole(fmt, reader);
            if (r < 0)
                return r;
            continue;
        }
        if (m_own) {
            const AVPacket* next = m_own->Peek();
            if (next && OwnFirst(next)) {
                if (Take(pkt))
                    return 0;
                continue;
            }
            if (!next && (m_piece->Streams() || !m_held || m_held->pos >= m_piece->to)) {
                // Read out, and the whole file's reader has left it.
                m_piece->done = true;
                m_own.reset();
                m_piece = nullptr;
                continue;
            }
        }
        // A piece that reader has left (or passed without a packet of it)
        // is read before what came after it.
        if (Piece* passed = Passed()) {
            Enter(passed, passed->entry >= 0 ? passed->entry : passed->from);
            continue;
        }
        if (m_held) {
            av_packet_move_ref(pkt, m_held.get());
            m_held.reset();
            return 0;
        }
        return m_heldResult;
    }
}
