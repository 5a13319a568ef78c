#include "zmdemuxer.h"

#include "base/izmstream.h"
#include "demux/zmcontainername.h"
#include "demux/zmdeclaredlength.h"
#include "demux/zmformatinput.h"
#include "demux/zmfragmentreach.h"
#include "demux/zmkeyframeseek.h"
#include "demux/zmmovseek.h"
#include "demux/zmlatestreams.h"
#include "demux/zmmp4encryption.h"
#include "demux/zmpiecescan.h"
#include "demux/zmstreamio.h"
#include "demux/zmtimearith.h"
#include "demux/zmtsopenwalk.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t kNoTime = AV_NOPTS_VALUE;
// av_read_frame answers "try again" only for live sources; a file that keeps
// answering it is treated as ended rather than spun on for ever.
constexpr int kMaxTryAgain = 100000;
// Tails read from the end of the file when a duration must be found by
// scanning: 256 KiB, doubled up to 2 MiB.
constexpr int64_t kScanTail = 262144;
constexpr int kScanTries = 4;
// Bytes read from the start for the first packet of a stream that a later
// piece of a joined TS brings.
constexpr int64_t kLateStreamBytes = 64 * 1024 * 1024;
// Bytes read from the start to find the length a container declares.
constexpr uint32_t kHeadBytes = 256;

using zmtime::ValidTimeBase;

// a - b, or no time when the result would not fit.
int64_t SubtractTime(int64_t a, int64_t b)
{
    if (a == kNoTime)
        return kNoTime;
    if ((b > 0 && a < std::numeric_limits<int64_t>::min() + 1 + b) ||
        (b < 0 && a > std::numeric_limits<int64_t>::max() + b))
        return kNoTime;
    return a - b;
}

} // namespace

IZMDemuxer* CZMDemuxer::NewInstance(IZMStream* stream)
{
    return ZMNewOpened<CZMDemuxer>(stream);
}

IZMDemuxer* CZMDemuxer::NewSettlingLater(IZMStream* stream)
{
    CZMDemuxer* demuxer = new (std::nothrow) CZMDemuxer();
    if (!demuxer)
        return nullptr;
    demuxer->m_settleLater = true;
    if (demuxer->Open(stream) != 1) {
        demuxer->Release();
        return nullptr;
    }
    return demuxer;
}

IZMDemuxer* CZMBase::NewDemuxer(IZMStream* stream)
{
    return CZMDemuxer::NewInstance(stream);
}

IZMDemuxer* CZMBase::NewDemuxerSettlingLater(IZMStream* stream)
{
    return CZMDemuxer::NewSettlingLater(stream);
}

CZMDemuxer::~CZMDemuxer()
{
    Close();
}

uint32_t CZMDemuxer::Close()
{
    m_pendingWalk.reset(); // waits for it
    m_walkStood = true;
    m_openSpans.clear();
    m_openFallbackDuration = kNoTime;
    m_line.Forget();
    m_readAhead.clear();
    m_format.reset();
    m_io.reset();
    m_reader = CZMFlvJoins();
    if (m_stream) {
        m_stream->Release();
        m_stream = nullptr;
    }
    m_notSeekable = 0;
    m_end = 0;
    m_readError = 0;
    m_declaredEnd = 0;
    m_fixFirstAudioTime = 0;
    m_duration = 0;
    m_fileDuration = 0;
    m_lineOffset = 0;
    m_pieceList.Clear();
    m_pieceReading.Clear();
    m_walkedTimes = CZMTsTimes();
    m_timesWalked = false;
    m_headerWalked = false;
    m_headerPieces.clear();
    m_headerSpan = 0;
    m_standIns.Clear();
    m_pieceHeaders.Clear();
    m_shapeJoins.Clear();
    m_encryptedNotRead = 0;
    m_encryptedTracks.clear();
    m_mp4Joined.clear();
    m_joinedStarts.clear();
    m_joinedFiles.Clear();
    m_indexMisleads = false;
    m_pictureEnd = AV_NOPTS_VALUE;
    m_fragmentResume = CZMFragmentResume();
    m_startTime = 0;
    m_leadBytes = m_readableBytes = 0;
    m_leadTime = 0;
    m_program = -1;
    m_soundOrdinal = -1;
    for (int k = 0; k < 3; ++k) {
        m_index[k] = -1;
        m_params[k] = ZMStreamParams();
    }
    m_programName.clear();
    return 1;
}

uint32_t CZMDemuxer::Open(IZMStream* stream)
{
    return OpenInput(stream, nullptr);
}

uint32_t CZMDemuxer::OpenInput(IZMStream* stream, const CZMPieceList* knownPieces)
{
    if (!stream)
        return 0;
    // Close() may drop the last reference to a stream being opened again.
    CZMRef<IZMStream> keep = CZMRef<IZMStream>::Share(stream);
    Close();
    if (stream->CanSeek() == 1) {
        ReadDeclaredEnd(stream);
        stream->Seek(0);
    }

    ZMIOContextPtr io = ZMNewStreamReader(stream);
    if (!io)
        return 0;
    ZMInputFormatPtr format = ZMOpenFormatInput(io.get(), nullptr);
    if (!format)
        return 0;
    m_io = std::move(io);
    m_format = std::move(format);
    AVFormatContext* fmt = m_format.get();
    // Content that barely resembles the format is not trusted.
    if (fmt->probe_score <= 9) {
        Close();
        return 0;
    }

    if (ZMFormatIs(fmt, "rm")) {
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                if (avformat_index_get_entries_count(fmt->streams[i]) == 0)
                    m_notSeekable = 1;
                break;
            }
        }
    } else if (ZMFormatIs(fmt, "swf")) {
        m_notSeekable = 1;
        m_fixFirstAudioTime = 1;
    } else if (ZMFormatIs(fmt, "mpeg") || ZMFormatIs(fmt, "mpegts")) {
        if (fmt->probesize <= std::numeric_limits<int64_t>::max() / 2)
            fmt->probesize *= 2;
    }

    // A large TS's walk over every packet, which reads by streams of its own
    // anyway, goes on beside the stream information's decoding.
    auto walk = std::make_unique<CZMTsOpenWalk>();
    if (ZMFormatIs(fmt, "mpegts") && stream->CanSeek() == 1) {
        const uint64_t length = stream->GetLength();
        if (length <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) &&
            ZMTsWalkSplits(static_cast<int64_t>(length)))
            walk->Begin(stream, static_cast<int64_t>(length), ZMTsProbedFollowed(fmt));
    }
    avformat_find_stream_info(fmt, nullptr);

    // Closed captions that carry a 'c708' tag but no known codec are decoded
    // as EIA-608. libavformat lists such tracks as data streams nowadays.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVCodecParameters* par = fmt->streams[i]->codecpar;
        if ((par->codec_type == AVMEDIA_TYPE_SUBTITLE || par->codec_type == AVMEDIA_TYPE_DATA) &&
            par->codec_id == AV_CODEC_ID_NONE && par->codec_tag == MKTAG('c', '7', '0', '8')) {
            par->codec_type = AVMEDIA_TYPE_SUBTITLE;
            par->codec_id = AV_CODEC_ID_EIA_608;
        }
    }

    // A joined TS whose sound (or pictures) only a later piece has: the
    // stream is known, its shape is found where its first packet lies.
    if (ZMFormatIs(fmt, "mpegts") && stream->CanSeek() == 1) {
        std::vector<int> all;
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            all.push_back(static_cast<int>(i));
        ZMFillLateStreams(stream, fmt, all, kLateStreamBytes);
        if (fmt->pb)
            stream->Seek(static_cast<uint64_t>(std::max<int64_t>(fmt->pb->pos, 0)));
    }

    // Stream choice: the first program with video or audio, else the whole file.
    int64_t fallbackDuration = kNoTime;
    auto choosePass = [&](const std::vector<int>& streams) {
        for (int i : streams) {
            Kind kind;
            if (m_index[kVideo] < 0 && IsKind(i, kVideo))
                kind = kVideo;
            else if (m_index[kAudio] < 0 && IsKind(i, kAudio))
                kind = kAudio;
            else if (m_index[kSubtl] < 0 && IsKind(i, kSubtl))
                kind = kSubtl;
            else
                continue;
            Choose(kind, i);
            const AVStream* st = fmt->streams[i];
            if (kind != kSubtl && st->duration != kNoTime && ValidTimeBase(st->time_base)) {
                const int64_t d = ZMToMicroseconds(st->duration, st->time_base);
                if (d != kNoTime && (fallbackDuration == kNoTime || d > fallbackDuration))
                    fallbackDuration = d;
            }
        }
    };
    if (fmt->nb_programs == 0) {
        choosePass(CurrentStreams());
    } else {
        for (unsigned p = 0; p < fmt->nb_programs; ++p) {
            m_program = static_cast<int32_t>(p);
            choosePass(CurrentStreams());
            if (m_index[kVideo] >= 0 || m_index[kAudio] >= 0)
                break;
            Choose(kSubtl, -1);
            m_program = -1;
        }
    }
    UpdateSubtlSourceSize();
    m_openSpans = ReadMp4Boxes(stream);
    m_openFallbackDuration = fallbackDuration;
    if (m_settleLater && !knownPieces && walk->Begun()) {
        // The walk goes on: meanwhile the file reads as one steady piece,
        // by its own times and length (the times and lead read again once
        // the walk is taken, as its pieces may choose other streams).
        ReadTimes(m_openSpans, fallbackDuration);
        FindUnreadableLead(stream);
        m_fileDuration = m_duration;
        m_pendingWalk = std::move(walk);
    } else {
        OpenAfterWalk(stream, walk.get(), knownPieces);
    }

    m_stream = keep.detach();
    return 1;
}

void CZMDemuxer::OpenAfterWalk(IZMStream* stream, CZMTsOpenWalk* walk, const CZMPieceList* knownPieces)
{
    AVFormatContext* fmt = m_format.get();
    FindMovedPieces(stream, walk);

    ReadTimes(m_openSpans, m_openFallbackDuration);
    FindUnreadableLead(stream);

    if ((m_duration == 0 || fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) &&
        (ZMFormatIs(fmt, "asf") || ZMFormatIs(fmt, "rm")))
        ScanDurationAtEnd(stream);

    m_fileDuration = m_duration;
    FindJoinedFiles(stream);
    if (knownPieces) {
        // A program stream's or an FLV's pieces come from its walk, not from
        // tables read again.
        if (m_pieceList.Pieces().empty() &&
            (ZMFormatIs(fmt, "flv") || ZMFormatIs(fmt, "live_flv") || ZMFormatIs(fmt, "mpeg")))
            m_pieceList.FromStreamRuns(knownPieces->Pieces(), knownPieces->Pieces().empty()
                                                                  ? 0
                                                                  : knownPieces->Pieces().back().to);
        m_pieceList.TakeLineOf(*knownPieces);
        if (m_pieceList.HasJumps()) {
            LeadTimeOnKnownLine();
            m_duration = static_cast<uint64_t>(m_pieceList.Length());
        }
    } else if (m_joinedStarts.empty()) {
        MapPieces(stream);
    }
    FindCodecPieces(stream);
    if (!OpenJoinedFiles(stream) && !m_joinedStarts.empty() && !knownPieces) {
        // Not read as joined files after all: as the one file it seemed.
        m_joinedStarts.clear();
        MapPieces(stream);
        FindCodecPieces(stream);
    }
    FindStandInSound();
    if (ZMFormatIs(fmt, "flv") || ZMFormatIs(fmt, "live_flv"))
        m_pieceHeaders.Use(m_pieceList);
    if (ZMFormatIs(fmt, "mpeg") && m_index[kVideo] >= 0)
        m_shapeJoins.Use(m_pieceList, m_params[kVideo]);
}

void CZMDemuxer::ReadDeclaredEnd(IZMStream* stream)
{
    if (stream->Seek(0) != 1)
        return;
    uint8_t head[kHeadBytes];
    uint32_t got = 0;
    while (got < kHeadBytes) {
        const uint32_t n = stream->Read(head + got, kHeadBytes - got);
        if (n == 0 || n > kHeadBytes - got)
            break;
        got += n;
    }
    m_declaredEnd = ZMDeclaredEnd(stream, head, got);
}

bool CZMDemuxer::EndedEarly()
{
    const uint64_t length = m_stream ? m_stream->GetLength() : 0;
    if (length == 0)
        return false;
    if (m_declaredEnd > length) {
        CZMBase::DebugLog("demuxer: the input ends at byte %llu, its header names %llu\r\n",
                          static_cast<unsigned long long>(length), static_cast<unsigned long long>(m_declaredEnd));
        return true;
    }
    if (ZMSampleTableReachesPast(m_format.get(), length)) {
        CZMBase::DebugLog("demuxer: the input ends at byte %llu, before the samples its index names\r\n",
                          static_cast<unsigned long long>(length));
        return true;
    }
    return false;
}

void CZMDemuxer::ScanDurationAtEnd(IZMStream* stream)
{
    AVFormatContext* fmt = m_format.get();
    const uint64_t length = stream->GetLength();
    const int64_t total = length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                              ? std::numeric_limits<int64_t>::max()
                              : static_cast<int64_t>(length);
    for (int k = 0; k < kScanTries; ++k) {
        int64_t pos = total - (kScanTail << k);
        const bool last = pos <= 0;
        if (pos < 0)
            pos = 0;
        if (av_seek_frame(fmt, -1, pos, AVSEEK_FLAG_BYTE) < 0) {
            if (last)
                break;
            continue;
        }
        int64_t largest = kNoTime;
        m_end = 0;
        m_readError = 0;
        while (void* p = GetStreamPacket(-1)) {
            const AVPacket* pkt = static_cast<const AVPacket*>(p);
            if (pkt->stream_index == m_index[kVideo] || pkt->stream_index == m_index[kAudio]) {
                for (int64_t t : {pkt->pts, pkt->dts}) {
                    if (t != kNoTime && (largest == kNoTime || t > largest))
                        largest = t;
                }
            }
            CZMBase::FreePacket(p);
        }
        m_end = 0;
        m_readError = 0;
        if (largest != kNoTime && largest > 0) {
            m_duration = static_cast<uint64_t>(largest);
            break;
        }
        if (last)
            break;
    }
    av_seek_frame(fmt, -1, 0, 0);
}

const char* CZMDemuxer::GetName()
{
    if (!IsOpen())
        return nullptr;
    return ZMContainerName(m_format.get(), m_index[kVideo] >= 0);
}

uint32_t CZMDemuxer::TimesMayJump()
{
    if (!IsOpen() || !m_format->iformat)
        return 0;
    // FFmpeg marks only its live FLV reader so, but a file FLV is just as
    // often joined from pieces whose times restart.
    return (m_format->iformat->flags & AVFMT_TS_DISCONT) || ZMFormatIs(m_format.get(), "flv") ? 1 : 0;
}

uint32_t CZMDemuxer::Reopen()
{
    AwaitWalk();
    if (!m_stream)
        return 0;
    const int32_t program = m_program;
    int32_t saved[3];
    std::memcpy(saved, m_index, sizeof saved);
    CZMRef<IZMStream> keep = CZMRef<IZMStream>::Share(m_stream);
    // The same file: its pieces are where they were, and a file read through
    // for them is not read again.
    const CZMPieceList known = m_pieceList;
    const uint64_t readLength = m_duration;
    CZMLineKnowledge line(std::move(m_line)); // walked or read through: not again
    const uint32_t opened = keep->CanSeek() == 1 ? OpenInput(keep.get(), &known) : Open(keep.get());
    // Nor is the length read through its moved pieces on steady times.
    if (opened == 1 && keep->CanSeek() == 1 && m_pieceReading.ReadsStreams() && !m_pieceList.HasJumps() &&
        readLength > m_duration)
        m_duration = readLength;
    if (opened == 1 && keep->CanSeek() == 1)
        m_line = std::move(line);
    if (keep->CanSeek() != 1)
        keep->Reset();
    if (opened != 1)
        return 0;
    if (program >= 0 && program != m_program)
        SetProgrIndex(static_cast<uint32_t>(program));
    const std::vector<int> streams = CurrentStreams();
    for (int k = 0; k < 3; ++k) {
        const Kind kind = static_cast<Kind>(k);
        if (saved[k] == m_index[k])
            continue;
        if (saved[k] < 0) {
            Choose(kind, -1);
            continue;
        }
        bool inChoice = false;
        for (int i : streams)
            inChoice = inChoice || i == saved[k];
        if (inChoice && IsKind(saved[k], kind))
            Choose(kind, saved[k]);
    }
    UpdateSubtlSourceSize();
    return 1;
}

uint32_t CZMDemuxer::CanSeek()
{
    return IsOpen() && m_duration != 0 && m_notSeekable != 1 ? 1 : 0;
}

uint32_t CZMDemuxer::Seek(uint64_t us)
{
    if (!IsOpen())
        return 0;
    m_soughtPos = -1;
    const uint32_t sought = SeekReader(us);
    m_reader.Moved(m_format.get());
    m_pieceReading.Moved(m_soughtPos);
    m_pieceHeaders.Moved();
    m_shapeJoins.Moved();
    m_encryptedNotRead = 0;
    return sought;
}

bool CZMDemuxer::PassedOverEncrypted(const AVPacket* pkt)
{
    // Without its key a decoder makes noise of an encrypted sample: such a
    // picture is not read, and counted, and such sound is a hole.
    if (pkt->stream_index != m_index[kVideo] && pkt->stream_index != m_index[kAudio])
        return false;
    const int id = m_format->streams[pkt->stream_index]->id;
    if (!av_packet_get_side_data(pkt, AV_PKT_DATA_ENCRYPTION_INFO, nullptr) &&
        std::find(m_encryptedTracks.begin(), m_encryptedTracks.end(), id) == m_encryptedTracks.end())
        return false;
    if (pkt->stream_index == m_index[kVideo]) {
        if (m_encryptedNotRead == 0)
            CZMBase::DebugLog("demuxer: encrypted pictures, not read\r\n");
        ++m_encryptedNotRead;
    }
    return true;
}

bool CZMDemuxer::SeekFirstPacket()
{
    // Matroska's cues index the pictures alone: sought by them, the start
    // is the first key picture, past the sound before it (an AAC's priming,
    // an Opus's pre-skip). The stream that begins first is sought to its
    // own start instead.
    AVFormatContext* fmt = m_format.get();
    int first = -1;
    for (int i : {m_index[kVideo], m_index[kAudio]}) {
        if (i < 0 || fmt->streams[i]->start_time == kNoTime)
            continue;
        if (first < 0 || av_compare_ts(fmt->streams[i]->start_time, fmt->streams[i]->time_base,
                                       fmt->streams[first]->start_time, fmt->streams[first]->time_base) < 0)
            first = i;
    }
    return first >= 0 && av_seek_frame(fmt, first, fmt->streams[first]->start_time, AVSEEK_FLAG_BACKWARD) >= 0;
}

uint32_t CZMDemuxer::SeekReader(uint64_t us)
{
    AVFormatContext* fmt = m_format.get();
    m_readAhead.clear();
    m_fragmentResume.Disarm();
    m_end = 0;
    m_readError = 0;
    m_lineOffset = 0;
    if (m_joinedFiles.Active())
        return m_joinedFiles.Seek(us > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                    ? std::numeric_limits<int64_t>::max()
                                    : static_cast<int64_t>(us))
                   ? 1
                   : 0;
    if (m_pieceList.HasJumps())
        return SeekOnLine(us > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                              ? std::numeric_limits<int64_t>::max()
                              : static_cast<int64_t>(us));
    int64_t target = us > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 2)
                         ? std::numeric_limits<int64_t>::max() / 2
                         : static_cast<int64_t>(us);
    // The file's own times begin after the hole its unreadable first bytes make.
    target = std::max<int64_t>(target - m_leadTime, 0);
    // COOK audio needs a running start to decode cleanly at the target.
    if (m_index[kAudio] >= 0 && m_params[kAudio].CodecId() == AV_CODEC_ID_COOK)
        target = target > 2000000 ? target - 2000000 : 0;
    int64_t ts = target;
    if (fmt->start_time != kNoTime) {
        if (fmt->start_time > std::numeric_limits<int64_t>::max() - target)
            ts = kNoTime;
        else
            ts = target + fmt->start_time;
    }
    // A moved piece is misread by the whole file's reader, which cannot
    // find a time there: the piece's own reader finds it.
    if (ts != kNoTime && m_pieceReading.ReadsStreams()) {
        const int64_t pos = m_pieceReading.PieceHolding(ts);
        if (pos >= 0 && av_seek_frame(fmt, -1, pos, AVSEEK_FLAG_BYTE) >= 0) {
            m_soughtPos = pos;
            return 1;
        }
    }
    // MPEG-TS and program streams have no index: a seek by time lands on
    // any packet near it, so the key frame before the time is looked for
    // by reading.
    if (ts != kNoTime && m_index[kVideo] >= 0 && (ZMFormatIs(fmt, "mpegts") || ZMFormatIs(fmt, "mpeg")) &&
        ZMSeekKeyFrameAtOrBefore(fmt, m_index[kVideo], ts, &m_readAhead))
        return 1;
    if (ts != kNoTime && m_index[kVideo] >= 0 && m_indexMisleads)
        return ReadFromOpeningTo(ts);
    if (ts != kNoTime && m_index[kVideo] >= 0 && m_fragmentResume.Fragmented())
        return SeekFragments(ts);
    if (ts != kNoTime && m_index[kVideo] >= 0 && ZMFormatBegins(fmt, "mov") &&
        ZMSeekMovShownKeyFrame(fmt, m_index[kVideo], ts))
        return 1;
    if (target == 0 && ZMFormatBegins(fmt, "matroska") && SeekFirstPacket())
        return 1;
    if (ts != kNoTime && av_seek_frame(fmt, -1, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
        if (ZMIsFlv(fmt) && m_index[kVideo] >= 0)
            ZMFlvPassEndOfSequence(fmt, m_index[kVideo],
                                   av_rescale_q(ts, AV_TIME_BASE_Q, fmt->streams[m_index[kVideo]]->time_base));
        return 1;
    }
    if (m_duration == 0)
        return 0;
    // The format cannot seek by time: go to the proportional byte position.
    const uint64_t length = m_stream->GetLength();
    const int64_t bytes = length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                              ? std::numeric_limits<int64_t>::max()
                              : static_cast<int64_t>(length);
    const int64_t duration = m_duration > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                 ? std::numeric_limits<int64_t>::max()
                                 : static_cast<int64_t>(m_duration);
    int64_t pos = av_rescale(bytes, target, duration);
    if (ZMIsFlv(fmt) && pos > 0)
        pos = ZMFlvTagAtOrAfter(fmt, pos);
    return pos >= 0 && av_seek_frame(fmt, -1, pos, AVSEEK_FLAG_BYTE) >= 0 ? 1 : 0;
}

// The key frame at or before the time on the line, reached by its byte
// position: the file's own times there may belong to any of its pieces.
uint32_t CZMDemuxer::SeekOnLine(int64_t line)
{
    int64_t pos = 0;
    int64_t offset = 0;
    m_pieceList.Find(line, &pos, &offset);
    if (av_seek_frame(m_format.get(), -1, pos, AVSEEK_FLAG_BYTE) < 0)
        return 0;
    m_soughtPos = pos;
    m_lineOffset = offset;
    return 1;
}

uint64_t CZMDemuxer::GetDuration()
{
    AwaitWalk();
    return IsOpen() ? m_duration.load() : 0;
}

const ZMStreamParams* CZMDemuxer::GetVideoCodec()
{
    return IsOpen() && m_index[kVideo] >= 0 ? &m_params[kVideo] : nullptr;
}

const ZMStreamParams* CZMDemuxer::GetAudioCodec()
{
    return IsOpen() && m_index[kAudio] >= 0 ? &m_params[kAudio] : nullptr;
}

const ZMStreamParams* CZMDemuxer::GetSubtlCodec()
{
    return IsOpen() && m_index[kSubtl] >= 0 ? &m_params[kSubtl] : nullptr;
}

void* CZMDemuxer::GetStreamPacket(int wanted)
{
    if (!IsOpen() || m_end == 1)
        return nullptr;
    if (m_joinedFiles.Active())
        return GetJoinedFilePacket(wanted);
    ZMPacketPtr pkt = ZMMakePacket();
    if (!pkt)
        return nullptr;
    AVFormatContext* fmt = m_format.get();
    int tryAgain = 0;
    int source = -1; // the packet's stream as the reader gave it
    for (;;) {
        int r = 0;
        if (!m_readAhead.empty()) {
            av_packet_move_ref(pkt.get(), m_readAhead.front().get());
            m_readAhead.pop_front();
        } else {
            r = m_pieceReading.Read(fmt, m_reader, pkt.get());
        }
        if (r == AVERROR(EAGAIN) && ++tryAgain < kMaxTryAgain)
            continue;
        if (TakeUpAfterFragmentSeek(r, pkt.get())) { // a reader opened afresh
            av_packet_unref(pkt.get());
            fmt = m_format.get();
            continue;
        }
        if (r < 0) {
            m_end = 1;
            const bool failed = r == AVERROR(EIO) || (fmt->pb && fmt->pb->error == AVERROR(EIO));
            m_readError = failed ? kReadFailed : EndedEarly() ? kReadCut : kReadWhole;
            return nullptr;
        }
        tryAgain = 0;
        source = pkt->stream_index;
        if (!m_standIns.Take(fmt, pkt.get()) || m_fragmentResume.Repeats(pkt.get()) ||
            (wanted >= 0 && pkt->stream_index != wanted) || PassedOverEncrypted(pkt.get())) {
            av_packet_unref(pkt.get());
            continue;
        }
        break;
    }
    if (pkt->stream_index == m_index[kVideo]) {
        m_pieceHeaders.Give(m_stream, m_pieceList, pkt.get());
        if (!m_shapeJoins.Give(pkt.get()))
            return nullptr;
    }
    const AVStream* st = fmt->streams[source];
    if (ValidTimeBase(st->time_base)) {
        pkt->pts = SubtractTime(ZMToMicroseconds(pkt->pts, st->time_base), m_startTime);
        pkt->dts = SubtractTime(ZMToMicroseconds(pkt->dts, st->time_base), m_startTime);
        if (pkt->duration != 0) {
            const int64_t d = ZMToMicroseconds(pkt->duration, st->time_base);
            pkt->duration = d == kNoTime ? 0 : d;
        }
    }
    // Some files leave the first audio packet untimed; it starts at 0.
    if (m_fixFirstAudioTime && pkt->stream_index == m_index[kAudio]) {
        if (pkt->pts == kNoTime && pkt->dts == kNoTime)
            pkt->pts = pkt->dts = 0;
        m_fixFirstAudioTime = 0;
    }
    return pkt.release();
}

void* CZMDemuxer::GetVideoPacket()
{
    return m_index[kVideo] >= 0 ? GetStreamPacket(m_index[kVideo]) : nullptr;
}

void* CZMDemuxer::GetAudioPacket()
{
    return m_index[kAudio] >= 0 ? GetStreamPacket(m_index[kAudio]) : nullptr;
}

void* CZMDemuxer::GetSubtlPacket()
{
    return m_index[kSubtl] >= 0 ? GetStreamPacket(m_index[kSubtl]) : nullptr;
}

void* CZMDemuxer::GetPacket()
{
    return GetStreamPacket(-1);
}

uint32_t CZMDemuxer::IsVideoPacket(void* pkt)
{
    return pkt && m_index[kVideo] >= 0 && static_cast<AVPacket*>(pkt)->stream_index == m_index[kVideo] ? 1 : 0;
}

uint32_t CZMDemuxer::IsAudioPacket(void* pkt)
{
    return pkt && m_index[kAudio] >= 0 && static_cast<AVPacket*>(pkt)->stream_index == m_index[kAudio] ? 1 : 0;
}

uint32_t CZMDemuxer::IsSubtlPacket(void* pkt)
{
    return pkt && m_index[kSubtl] >= 0 && static_cast<AVPacket*>(pkt)->stream_index == m_index[kSubtl] ? 1 : 0;
}

uint32_t CZMDemuxer::SetProgrIndex(uint32_t n)
{
    AwaitWalk();
    if (!IsOpen())
        return 0;
    const unsigned count = m_format->nb_programs;
    if (count == 0)
        return n == 0 ? 1 : 0;
    if (n >= count)
        return 0;
    if (static_cast<int32_t>(n) == m_program)
        return 1;
    m_program = static_cast<int32_t>(n);
    for (int k = 0; k < 3; ++k)
        Choose(static_cast<Kind>(k), -1);
    SetVideoIndex(0);
    SetAudioIndex(0);
    SetSubtlIndex(0);
    int64_t start = kNoTime;
    int64_t end = kNoTime;
    ProgramTimes(m_program, &start, &end);
    if (start != kNoTime) {
        if (end == kNoTime)
            return 1;
        const int64_t d = SubtractTime(end, start);
        m_duration = d != kNoTime && d > 0 ? static_cast<uint64_t>(d) : 0;
        m_startTime = start;
        HoldUnreadableLead();
        m_fileDuration = m_duration;
        if (m_stream) {
            MapPieces(m_stream);
            FindCodecPieces(m_stream);
        }
    }
    return 1;
}
