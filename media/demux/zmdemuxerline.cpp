// The demultiplexer's pieces and line: mapping a file whose times may jump
// (at open, by a walk over its headers or a reading through; again should a
// reader meet a jump its walk did not see), and the pieces whose video is
// in another codec.
#include "zmdemuxer.h"

#include "base/izmstream.h"
#include "demux/zmcontainername.h"
#include "demux/zmoggtimes.h"
#include "demux/zmpiecescan.h"
#include "demux/zmpstimes.h"
#include "demux/zmtsopenwalk.h"
#include "demux/zmtspmt.h"

#include <algorithm>
#include <limits>

namespace {

// FLV, and FLV as an RTMP recorder writes it (libavformat's "live_flv"
// reader reads the same tags).
bool IsFlv(const AVFormatContext* fmt)
{
    return ZMFormatIs(fmt, "flv") || ZMFormatIs(fmt, "live_flv");
}

} // namespace

void CZMDemuxer::ReadLineThrough()
{
    // The hole before the first packets keeps the pace read at open: the
    // times handed out since stay where they were.
    MapPieces(m_stream, true, true);
    FindCodecPieces(m_stream);
}

void CZMDemuxer::MapPieces(IZMStream* stream, bool readThrough, bool leadSettled)
{
    m_pieceList.ClearLine();
    m_duration = m_fileDuration;
    const int mapped = m_index[kVideo] >= 0 ? m_index[kVideo] : m_index[kAudio];
    if (TimesMayJump() != 1 || mapped < 0 || stream->CanSeek() != 1)
        return;
    AVFormatContext* fmt = m_format.get();
    ZMMappedStream which;
    MappedStream(&which);
    // A file whose program moves its streams is a joined one: read through,
    // its moved pieces by their own readers.
    if (m_pieceReading.ReadsStreams()) {
        readThrough = true;
        m_line.ReadThroughDone();
    }
    int64_t read = 0;
    bool jumps = false;
    bool walkedJump = false;
    bool walked = false;
    if (readThrough) {
        jumps = ZMReadPieces(stream, fmt->iformat, which, m_startTime, &m_pieceList,
                             m_pieceReading.ReadsStreams() ? &m_pieceReading : nullptr, &read);
    } else if (ZMFormatIs(fmt, "mpegts")) {
        // Every PES time was read in the walk over the packets: only a file
        // whose times jump there (or whose pictures' decoding times do not
        // pass the one before: pieces that overlap by a picture) is read
        // through for its map.
        walked = WalkedTsTimes(stream, &walkedJump);
    } else if (IsFlv(fmt) || ZMFormatIs(fmt, "mpeg") || ZMFormatIs(fmt, "ogg")) {
        // Every tag time (an FLV's), PES time (a program stream's) or page
        // granule (an Ogg's) was read in the walk over the headers: only a
        // file whose times jump there is read through for its map.
        const ZMTimesWalk walk = WalkedHeaderTimes(stream, which);
        if (!ZMFormatIs(fmt, "ogg") && m_pieceList.Pieces().empty()) {
            const uint64_t length = stream->GetLength();
            if (length > 0 && length <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                m_pieceList.FromStreamRuns(m_headerPieces, static_cast<int64_t>(length));
        }
        // Joined FLV files whose times run on last longer than the first
        // one's metadata says.
        if (walk == ZMTimesWalk::kSteady && IsFlv(fmt) && m_headerSpan > 0 &&
            static_cast<uint64_t>(m_headerSpan) > m_fileDuration) {
            CZMBase::DebugLog("demuxer: the tags last %lld us, the metadata says %llu us\r\n",
                              static_cast<long long>(m_headerSpan), static_cast<unsigned long long>(m_fileDuration));
            m_fileDuration = m_duration = static_cast<uint64_t>(m_headerSpan);
        }
        // A program stream's own length is libavformat's guess from the
        // times of its last PES, short by every picture after them.
        if (walk == ZMTimesWalk::kSteady && ZMFormatIs(fmt, "mpeg") && m_headerSpan > 0) {
            CZMBase::DebugLog("demuxer: the PES last %lld us, the last times say %llu us\r\n",
                              static_cast<long long>(m_headerSpan), static_cast<unsigned long long>(m_fileDuration));
            m_fileDuration = m_duration = static_cast<uint64_t>(m_headerSpan);
        }
        walked = walk != ZMTimesWalk::kUnread;
        walkedJump = walk == ZMTimesWalk::kJumps;
    }
    if (walked) {
        if (walkedJump)
            jumps = ZMReadPieces(stream, fmt->iformat, which, m_startTime, &m_pieceList);
        m_line.WalkedWhole();
    } else if (!readThrough) {
        // No walk covers the file (another container, a codec or a tag
        // chain the walks cannot follow): read through now, never sampled,
        // so no pause or restart hides from the length and the seeks.
        jumps = ZMReadPieces(stream, fmt->iformat, which, m_startTime, &m_pieceList);
        m_line.ReadThroughDone();
    }
    // Steady times: the whole file's reader, which misreads the moved
    // pieces, may end its length before theirs.
    if (!jumps && m_pieceReading.ReadsStreams() && read > static_cast<int64_t>(m_duration))
        m_duration = static_cast<uint64_t>(read);
    if (jumps && ZMFormatIs(fmt, "mpegts") && !m_pieceReading.ReadsStreams())
        ZMFindPieceCodecs(stream, fmt->iformat, which, &m_pieceList);
    // This reader reads on where it stood.
    if (fmt->pb)
        stream->Seek(static_cast<uint64_t>(std::max<int64_t>(fmt->pb->pos, 0)));
    if (!jumps)
        return;
    m_duration = static_cast<uint64_t>(m_pieceList.Length());
    // The same pieces again, from the start the hole moved.
    if (!leadSettled && LeadTimeOnTheLine()) {
        MapPieces(stream, readThrough, true);
        return;
    }
    CZMBase::DebugLog("demuxer: %u pieces, %lld us on the line, %llu us by the file's own times\r\n",
                      static_cast<unsigned>(m_pieceList.Places().size()), static_cast<long long>(m_pieceList.Length()),
                      static_cast<unsigned long long>(m_fileDuration));
}

CZMTsTimes CZMDemuxer::FollowedTimes() const
{
    ZMMappedStream which;
    if (!MappedStream(&which))
        return CZMTsTimes();
    return CZMTsTimes(which.id, which.withSound ? which.soundId : -1, which.type == AVMEDIA_TYPE_VIDEO);
}

bool CZMDemuxer::WalkedTsTimes(IZMStream* stream, bool* jump)
{
    const CZMTsTimes followed = FollowedTimes();
    if (!m_timesWalked || !m_walkedTimes.FollowsAs(followed)) {
        const uint64_t length = stream->GetLength();
        if (length == 0 || length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return false;
        m_walkedTimes = followed;
        ZMTsLayoutChanges(stream, static_cast<int64_t>(length), &m_walkedTimes);
        m_timesWalked = true;
    }
    *jump = m_walkedTimes.Jumped();
    return m_walkedTimes.AnyTime();
}

ZMTimesWalk CZMDemuxer::WalkedHeaderTimes(IZMStream* stream, const ZMMappedStream& which)
{
    const bool pictures = which.type == AVMEDIA_TYPE_VIDEO;
    const bool sound = !pictures || which.withSound;
    if (!m_headerWalked || m_headerWalkedPictures != pictures || m_headerWalkedSound != sound) {
        const AVFormatContext* fmt = m_format.get();
        // An FLV's and a program stream's walk tell their pieces by their
        // streams too.
        m_headerWalk = IsFlv(fmt)               ? ZMWalkFlvTimes(stream, which, &m_headerPieces, &m_headerSpan)
                       : ZMFormatIs(fmt, "ogg") ? ZMWalkOggTimes(stream, which)
                                                : ZMWalkPsTimes(stream, which, &m_headerPieces, &m_headerSpan);
        m_headerWalked = true;
        m_headerWalkedPictures = pictures;
        m_headerWalkedSound = sound;
    }
    return m_headerWalk;
}

bool CZMDemuxer::MappedStream(ZMMappedStream* which) const
{
    const int mapped = m_index[kVideo] >= 0 ? m_index[kVideo] : m_index[kAudio];
    if (!IsOpen() || mapped < 0)
        return false;
    const AVFormatContext* fmt = m_format.get();
    const AVStream* st = fmt->streams[mapped];
    *which = ZMMappedStream{st->codecpar->codec_type, st->id};
    if (m_index[kAudio] >= 0) {
        const AVStream* sound = fmt->streams[m_index[kAudio]];
        which->withSound = mapped == m_index[kVideo];
        which->soundId = sound->id;
        const AVCodecID codec = sound->codecpar->codec_id;
        // Frames of these codecs hold a fixed number of samples at a fixed
        // bit rate, which a program stream's probe may not fill in.
        const int fixed = codec == AV_CODEC_ID_MP1 ? 384
                          : codec == AV_CODEC_ID_MP2 ? 1152
                          : codec == AV_CODEC_ID_AC3 ? 1536
                                                     : 0;
        const int samples = sound->codecpar->frame_size > 0 ? sound->codecpar->frame_size : fixed;
        if (samples > 0 && sound->codecpar->sample_rate > 0)
            which->soundFrame = av_rescale(samples, 1000000, sound->codecpar->sample_rate);
        if (fixed > 0)
            which->soundBitRate = sound->codecpar->bit_rate;
    }
    return true;
}

void CZMDemuxer::FindStandInSound()
{
    m_standIns.Find(m_format.get(), m_pieceList, m_index[kAudio], m_params[kAudio].timesRestart);
}

void CZMDemuxer::FindMovedPieces(IZMStream* stream, CZMTsOpenWalk* begun)
{
    m_pieceReading.Clear();
    m_pieceList.Clear();
    m_standIns.Clear();
    AVFormatContext* fmt = m_format.get();
    if (!ZMFormatIs(fmt, "mpegts") || stream->CanSeek() != 1)
        return;
    const int videoId = m_index[kVideo] >= 0 ? fmt->streams[m_index[kVideo]]->id : -1;
    const int soundId = m_index[kAudio] >= 0 ? fmt->streams[m_index[kAudio]]->id : -1;
    const uint64_t length = stream->GetLength();
    if ((videoId < 0 && soundId < 0) || length == 0 ||
        length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return;
    const uint64_t resume = stream->GetPos();
    // One walk over every packet reads the tables and the mapped streams'
    // times, which tell MapPieces whether the file has pieces.
    m_walkedTimes = FollowedTimes();
    std::vector<ZMTsLayoutAt> tables;
    if (!begun->Take(m_walkedTimes, &tables, &m_walkedTimes))
        tables = ZMTsLayoutChanges(stream, static_cast<int64_t>(length), &m_walkedTimes);
    m_timesWalked = true;
    m_pieceList.FromTables(tables, static_cast<int64_t>(length), videoId, soundId);
    m_pieceReading.UseStreams(m_pieceList, stream, fmt->iformat);
    stream->Seek(resume);
    if (m_pieceReading.ReadsStreams() && m_index[kAudio] < 0) {
        const int sound = m_pieceReading.AddSoundStream(fmt);
        if (sound >= 0)
            Choose(kAudio, sound);
    }
    m_pieceReading.Attach(fmt, m_index[kVideo], m_index[kAudio], m_params[kVideo], m_params[kAudio],
                         CZMBase::GetVideoFilterFlag(2));
    m_pieceReading.Moved(0);
}

void CZMDemuxer::FindCodecPieces(IZMStream* stream)
{
    // Where readers of their own read the moved pieces, they find each
    // piece's own codec too: the list then names no piece of another codec.
    m_pieceList.FindPictureCodecs(stream, m_format.get(), m_index[kVideo], m_startTime);
    m_pieceReading.UsePictures(m_pieceList, stream, m_format.get(), m_index[kVideo], m_params[kVideo],
                               CZMBase::GetVideoFilterFlag(2));
    // Timing the pieces read elsewhere; this reader reads on where it stood.
    if (m_pieceList.Any(ZMPiece::Reading::kOwnPictures) && m_format && m_format->pb)
        stream->Seek(static_cast<uint64_t>(std::max<int64_t>(m_format->pb->pos, 0)));
    // A piece timed anew moves the line's end.
    if (m_pieceList.HasJumps())
        m_duration = static_cast<uint64_t>(m_pieceList.Length());
}
