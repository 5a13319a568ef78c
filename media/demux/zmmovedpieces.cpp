/*
 * Merges two sources of packets: the whole file's reader, and a reader opened for one moved piece
 * at a time. Use or CopyFound fills the list of pieces, Attach says which streams their packets go
 * out as, and Moved resets the reading state after a seek. Read then drops what the whole file's
 * reader gives inside a piece, holds back the packet that follows, drains the piece through Enter,
 * Open and Take, and goes on with the held packet. m_open and m_inside point into the list, so it
 * must not change while they are set.
 */
#include "zmmovedpieces.h"

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "base/zmpacketcodec.h"
#include "demux/zmdemuxer.h"
#include "services/zmlog.h"

#include <algorithm>
#include <limits>

void CZMMovedPieces::Use(const CZMPieceList& list, IZMStream* input, const AVInputFormat* format)
{
    Clear();
    for (const ZMPiece& piece : list.Pieces()) {
        if (piece.reading != ZMPiece::Reading::kOwnStreams)
            continue;
        Piece p;
        p.from = piece.from;
        p.to = piece.to;
        p.pictures = piece.HasPictures();
        m_pieces.push_back(p);
    }
    if (m_pieces.empty() || !input || !format)
        return;
    m_input = input;
    m_format = format;
    const uint64_t resume = input->GetPos();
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
    input->Seek(resume);
}

// Times, parameters and readable flags already found come along and are not worked out again. The
// stream indices do not, so packets of the pieces are given out only after Attach on this object.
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
    // Done while the list still stands: it drops the piece reader and the pointers into m_pieces.
    Moved(-1);
    m_pieces.clear();
    m_input = nullptr;
    m_format = nullptr;
    m_sound.reset();
    m_soundId = -1;
    m_videoIndex = m_soundIndex = -1;
    m_videoCodec = m_soundCodec = 0;
}

// Has to run before Attach, which accepts the returned index only if fmt already has that stream.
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
    // An index outside fmt counts as none, and Take then drops that kind of packet.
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

// Forgets what hangs on the old position; what was learnt of the pieces stays. With pos 5000, a
// piece at bytes 1000 to 4000 is done and one at 4000 to 9000 is still to be read. With -1 none is
// done until a packet tells the place.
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
    // The time left by PieceHolding is used up by this one Moved, so a later seek cannot start
    // from it.
    m_startTime = pos >= 0 ? m_wantedTime : AV_NOPTS_VALUE;
    m_wantedTime = AV_NOPTS_VALUE;
    for (Piece& p : m_pieces) {
        p.done = pos >= 0 && p.to <= pos;
        p.entry = -1;
    }
}

void CZMMovedPieces::Time(Piece* piece)
{
    // Set before the attempts, so a piece that cannot be opened is not tried again at the next
    // seek; its times stay AV_NOPTS_VALUE.
    piece->timed = true;
    piece->first = piece->after = AV_NOPTS_VALUE;
    ZMQuietLog quiet;
    CZMPieceReader own;
    if (own.OpenWhole(m_input, m_format, piece->from, piece->to, false))
        piece->first = own.FirstTime();
    const int64_t length = static_cast<int64_t>(std::min<uint64_t>(m_input->GetLength(), std::numeric_limits<int64_t>::max()));
    if (piece->to >= length)
        return;
    // The bytes after the piece are read only up to the next moved piece, which has streams of its
    // own. With pieces at 1000 to 2000 and 5000 to 6000, the first one's following time comes from
    // bytes 2000 to 5000.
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
        // The end is exclusive: with first at 10 s and after at 20 s, 10 s is inside and 20 s is
        // not. A piece with no known following time is open-ended, and where several match the
        // last one wins.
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

// Runs at each pass over an unreadable piece: the log line comes once, while readable is still
// true, but the count goes up by one for the whole piece each time.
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
    // Kept local until everything has worked: on failure m_reader stays empty, which is how Enter
    // tells that the piece must be passed over.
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
    // Asked for again, because the reader that gave the earlier stream may have been replaced, and
    // its stream went with it.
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
    // Marked done so that Read does not come back to it: at the file's end its loop runs until no
    // piece is left undone.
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
        // The piece's reader counts in its own time base: 180000 in 1/90000 goes out as 2000 in
        // 1/1000.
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
        // Cleared before Enter, so the start applies to one Read only; later calls go on with the
        // open piece.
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
            // An end or error met while pieces wait is kept until Moved, and that reader is not
            // asked again meanwhile.
            r = m_heldResult;
        } else {
            r = reader.Read(fmt, pkt);
            // Nothing has ended yet: taken as a result below zero further down, this would have
            // the waiting pieces read too early.
            if (r == AVERROR(EAGAIN))
                return r;
        }
        const int64_t pos = r >= 0 ? pkt->pos : -1;
        if (m_fresh && pos >= 0) {
            // Where a seek by time landed: the pieces before are behind.
            m_fresh = false;
            // A landing at byte 7000 marks a piece ending at 5000 done; otherwise the step further
            // down would take it for one just passed and read it.
            for (Piece& p : m_pieces)
                p.done = p.done || p.to <= pos;
        }
        if (Piece* piece = PieceAt(pos)) {
            // The whole file's reader's own packets there are misread. It
            // reads on through the piece: what its parsers still hold of
            // the piece before comes out meanwhile, whole.
            av_packet_unref(pkt);
            // Kept for Open: after a seek that landed in the middle of a piece, reading starts
            // near there and not at the piece's first byte.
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
                // The packet in hand is dropped because it comes again: with a piece ending at
                // 5000 and this packet at 5200, reading restarts at 5000. At its second arrival
                // m_inside is normally empty, and it goes on to the steps below.
                m_putBack = end;
                av_packet_unref(pkt);
                reader.Moved(fmt);
                continue;
            }
        }
        // A piece that reader has left (or passed without a packet of it)
        // is read before what came after it.
        for (Piece& p : m_pieces) {
            // A piece is due once the packet lies at or past its end, or when the file has ended.
            // Packets from before the piece, and those without a position, go out first. With
            // pieces at 1000 to 2000 and 2000 to 3000, a packet at 3100 is held while both are
            // read in turn.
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
        // No packet is held at the file's end, so the undone pieces alone keep the loop going.
        // Each turn opens one or marks it done, so the result is returned in the end.
        if (r < 0 && std::any_of(m_pieces.begin(), m_pieces.end(), [](const Piece& p) { return !p.done; }))
            continue;
        return r;
    }
}
