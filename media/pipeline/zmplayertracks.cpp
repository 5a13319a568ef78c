// Choosing what is played: the programme, the picture and sound streams,
// and the one subtitle source (embedded track, subtitle file or captions).
#include "zmplayer.h"

#include "zmplayerinternal.h"

#include "demux/izmdemuxer.h"

// ---------------------------------------------------------------- counts

uint32_t CZMPlayer::GetProgrCount()
{
    Lock lock(this);
    AwaitOpenWalk();
    return m_demuxer ? m_demuxer->GetProgrCount() : 0;
}

uint32_t CZMPlayer::GetVideoCount()
{
    Lock lock(this);
    AwaitOpenWalk();
    return m_demuxer && (m_flags & ZM_PIPE_VIDEO) ? m_demuxer->GetVideoCount() : 0;
}

uint32_t CZMPlayer::GetAudioCount()
{
    Lock lock(this);
    AwaitOpenWalk();
    return m_demuxer && (m_flags & ZM_PIPE_AUDIO) ? m_demuxer->GetAudioCount() : 0;
}

uint32_t CZMPlayer::GetSubtlCount()
{
    Lock lock(this);
    AwaitOpenWalk();
    return m_demuxer && (m_flags & ZM_PIPE_SUBTITLE) ? m_demuxer->GetSubtlCount() : 0;
}

// ---------------------------------------------------------------- stream selection

uint32_t CZMPlayer::SetProgrIndex(uint32_t index)
{
    Lock lock(this);
    if (OnWorker())
        return 0;
    AwaitOpenWalk();
    Stop();
    if (!m_demuxer || m_demuxer->SetProgrIndex(index) != 1)
        return 0;
    ReleaseAll(true);
    ResetMembers();
    ResetDemuxer();
    InitVideo(m_reqWidth, m_reqHeight);
    InitAudio(m_reqRate, m_reqChannels);
    if ((!m_video.Present() && !m_audio.Present()) ||
        (m_video.Present() && m_audio.Present() &&
         m_backlog.Open(kVideoBacklogBytes, kAudioBacklogBytes) != 1)) {
        ReleaseAll(true);
        ResetMembers();
        return 0;
    }
    m_stepEvent = CZMBase::NewEvent(1);
    m_duration = m_demuxer->GetDuration();
    return 1;
}

uint32_t CZMPlayer::VideoIndexCommand(uint32_t index)
{
    if (!m_demuxer || m_demuxer->SetVideoIndex(index) != 1)
        return 0;
    const uint64_t shown = m_videoRenderer ? m_videoRenderer->GetTime() : 0;
    ReleaseVideoChain();
    m_backlog.Clear(true);
    if (m_overlays.Source() == CZMOverlayFeed::kClosedCaptions)
        m_overlays.ReleaseSubtitles();
    m_endReached = 0;
    m_stepCount = 0;
    ++m_epoch;
    InitVideo(m_reqWidth, m_reqHeight);
    if (!m_video.Present())
        return 1;
    if (m_demuxer->CanSeek() == 1 && !m_seekPending) {
        // The new stream's decoder needs a key frame: read again from the
        // one before the picture on screen and go on from that picture.
        SeekCommand(shown, 0);
    } else if (!SoundIsClock() && !m_seekPending) {
        // The wall clock restarts at the next picture of the new stream.
        m_seekPending = 1;
        m_fastSeek = 1;
        m_seekTarget = 0;
        m_positionFloor = 0;
    }
    return 1;
}

uint32_t CZMPlayer::SetVideoIndex(uint32_t index)
{
    Lock lock(this);
    AwaitOpenWalk();
    if (!(m_flags & ZM_PIPE_VIDEO))
        return 0;
    return RunCommand([&] { return VideoIndexCommand(index); });
}

uint32_t CZMPlayer::AudioIndexCommand(uint32_t index)
{
    if (!m_demuxer || m_demuxer->SetAudioIndex(index) != 1)
        return 0;
    const bool soundWasClock = SoundIsClock();
    const uint64_t position = soundWasClock ? m_audioRenderer->GetTime() : 0;
    ReleaseAudioChain();
    m_backlog.Clear(false);
    m_lastAudioTime = 0;
    m_audioRate = 0;
    InitAudio(m_reqRate, m_reqChannels);
    if (m_audio.Present()) {
        if (m_speed != 100)
            SpeedCommand(m_speed);
        return 1;
    }
    // No sound any more: the pictures go on against the wall clock from
    // where the sound was, instead of waiting for a clock that no longer runs.
    if (m_video.Present()) {
        const uint64_t shown = m_videoRenderer->GetTime();
        AnchorClock(soundWasClock && position ? position : shown);
        if (m_worker && m_worker->GetStatusNolock() == ZM_THREAD_PAUSED)
            m_pauseTime = CZMBase::MDate();
    }
    return 1;
}

uint32_t CZMPlayer::SetAudioIndex(uint32_t index)
{
    Lock lock(this);
    AwaitOpenWalk();
    if (!(m_flags & ZM_PIPE_AUDIO))
        return 0;
    return RunCommand([&] { return AudioIndexCommand(index); });
}

// At most one subtitle source is active; choosing one ends the others.
void CZMPlayer::ClearSubtitleSource()
{
    m_overlays.ReleaseSubtitles();
    DropPictureIfParked();
}

uint32_t CZMPlayer::InitSubtl()
{
    if (!m_video.Present())
        return 0;
    if (m_demuxer && (m_flags & ZM_PIPE_SUBTITLE) && m_demuxer->HasSubtl() == 1)
        m_overlays.OpenSubtitleTrack(m_demuxer->GetSubtlCodec());
    return 1;
}

uint32_t CZMPlayer::InitCC()
{
    if ((m_flags & ZM_PIPE_CLOSED_CAPTION) && m_video.Present())
        m_overlays.OpenCaptions(m_demuxer->GetVideoCodec());
    return 1;
}

uint32_t CZMPlayer::SetSubtlIndex(uint32_t index)
{
    Lock lock(this);
    AwaitOpenWalk();
    if (!(m_flags & ZM_PIPE_SUBTITLE))
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_demuxer || !m_video.Present() || m_demuxer->SetSubtlIndex(index) != 1)
            return 0;
        ClearSubtitleSource();
        InitSubtl();
        return 1;
    });
}

uint32_t CZMPlayer::SetSubtlStream(IZMStream* stream)
{
    Lock lock(this);
    AwaitOpenWalk();
    if (!(m_flags & ZM_PIPE_SUBTITLE_FILE))
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_demuxer || !m_video.Present() || m_demuxer->SetSubtlIndex(static_cast<uint32_t>(-1)) != 1)
            return 0;
        ClearSubtitleSource();
        // The answer says whether a subtitle file is shown from now on.
        if (!m_overlays.OpenSubtitleFile(stream))
            return 0;
        // Chosen part-way: the file is read from where the pictures are.
        const uint64_t shown = m_videoRenderer->GetTime();
        if (shown > 1000000)
            m_overlays.SeekSubtitleFile(shown);
        return 1;
    });
}

uint32_t CZMPlayer::EnableClosedCaption(uint32_t on)
{
    Lock lock(this);
    AwaitOpenWalk();
    if (!(m_flags & ZM_PIPE_CLOSED_CAPTION))
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_demuxer || !m_video.Present() || m_demuxer->SetSubtlIndex(static_cast<uint32_t>(-1)) != 1)
            return 0;
        if (on == (m_overlays.Source() == CZMOverlayFeed::kClosedCaptions ? 1u : 0u))
            return 1;
        ClearSubtitleSource();
        if (on != 1)
            return 1;
        // Captions are read from MPEG-2, MPEG-4 and H.264 pictures only.
        InitCC();
        return m_overlays.Source() == CZMOverlayFeed::kClosedCaptions ? 1 : 0;
    });
}
