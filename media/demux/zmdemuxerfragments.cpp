// Seeking a fragmented MP4 where libavformat's fragment index misleads it,
// and MP4 files joined byte after byte.
#include "zmdemuxer.h"

#include "demux/zmfragmentreach.h"
#include "demux/zmmovseek.h"

uint32_t CZMDemuxer::ReadFromOpeningTo(int64_t ts)
{
    // A reader opened afresh follows the fragments from the first on.
    if (Reopen() != 1 || m_index[kVideo] < 0)
        return 0;
    ZMReadToTime(m_format.get(), m_index[kVideo], ts, &m_readAhead);
    return 1;
}

uint32_t CZMDemuxer::SeekFragments(int64_t ts)
{
    AVFormatContext* fmt = m_format.get();
    const int video = m_index[kVideo];
    // Past the fragments' end nothing more is found by reading afresh.
    if (ts >= m_fragmentResume.End()) {
        m_fragmentResume.Disarm();
        return ZMSeekMovShownKeyFrame(fmt, video, ts) || av_seek_frame(fmt, -1, ts, AVSEEK_FLAG_BACKWARD) >= 0 ? 1 : 0;
    }
    if (ZMSeekMovShownKeyFrame(fmt, video, ts) &&
        ZMReadOnToTimeLanded(fmt, video, ts, &m_readAhead)) {
        m_fragmentResume.Arm(video);
        return 1;
    }
    // Reading from the opening reaches every time playing through does.
    m_fragmentResume.Disarm();
    return ReadFromOpeningTo(ts);
}

bool CZMDemuxer::TakeUpAfterFragmentSeek(int read, const AVPacket* pkt)
{
    const bool leapt = read >= 0 && m_fragmentResume.Leaps(pkt);
    if (read >= 0 && !leapt)
        return false;
    const int64_t last = m_fragmentResume.TakeUp(m_format.get(), leapt);
    if (last == AV_NOPTS_VALUE)
        return false;
    // Opening afresh forgets what was handed out: it is kept across.
    CZMFragmentResume resume = m_fragmentResume;
    const bool reopened = ReadFromOpeningTo(last) == 1;
    m_fragmentResume = resume;
    if (!reopened)
        return false;
    m_reader.Moved(m_format.get());
    m_pieceReading.Moved(-1);
    return true;
}

void CZMDemuxer::OpenMp4Pieces(IZMStream* stream)
{
    // What the walk kept of each file is needed only to lay them.
    const std::vector<ZMMp4Walk::Piece> joined = std::move(m_mp4Joined);
    m_mp4Joined.clear();
    if (joined.size() < 2)
        return;
    // The whole file's sound streams, which each file's are told against in
    // their order.
    std::vector<ZMStreamParams> sounds;
    for (int i : CurrentStreams()) {
        if (IsKind(i, kAudio)) {
            sounds.emplace_back();
            sounds.back().FromStream(m_format->streams[i]);
        }
    }
    std::vector<const ZMStreamParams*> soundParams;
    for (const ZMStreamParams& sound : sounds)
        soundParams.push_back(&sound);
    if (!m_mp4Pieces.Open(stream, joined, GetVideoCodec(), soundParams, GetSubtlCodec()))
        return;
    ChooseLaterStream(kVideo, m_mp4Pieces.LaterVideo());
    for (const auto& sound : m_mp4Pieces.LaterSounds())
        ChooseLaterStream(kAudio, sound.get());
    ChooseLaterStream(kSubtl, m_mp4Pieces.LaterSubtl());
    UpdateSubtlSourceSize();
    m_duration = static_cast<uint64_t>(m_mp4Pieces.Length());
    m_fileDuration = m_duration;
}

void CZMDemuxer::ChooseLaterStream(Kind kind, const ZMStreamParams* params)
{
    if (!params || !params->codecpar)
        return;
    // Only the pieces' readers read on from here: the whole file's reader,
    // which knows nothing of this stream, is neither read nor sought again.
    AVStream* st = avformat_new_stream(m_format.get(), nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, params->codecpar.get()) < 0)
        return;
    st->time_base = params->timeBase.num > 0 && params->timeBase.den > 0 ? params->timeBase : AV_TIME_BASE_Q;
    st->avg_frame_rate = st->r_frame_rate = params->frameRate;
    // Listed beside the first file's; chosen where the first file has none.
    if (m_index[kind] < 0 && IsKind(st->index, kind))
        Choose(kind, st->index);
}

void* CZMDemuxer::GetMp4PiecePacket(int wanted)
{
    // Each file's sound stream of the chosen one's place among them.
    m_mp4Pieces.ChooseSound(m_soundOrdinal);
    for (;;) {
        AVPacket* pkt = m_mp4Pieces.Next(m_index[kVideo], m_index[kAudio], m_index[kSubtl]);
        if (!pkt) {
            m_end = 1;
            m_readError = m_mp4Pieces.EndedByReadFailure() ? kReadFailed
                          : m_mp4Pieces.EndedByError()     ? kReadCut
                                                           : kReadWhole;
            return nullptr;
        }
        if (wanted < 0 || pkt->stream_index == wanted)
            return pkt;
        CZMBase::FreePacket(pkt);
    }
}
