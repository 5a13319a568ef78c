// Moving through the media: play, pause, stop, seeks, frame steps, the
// speed and the play time.
#include "zmplayer.h"

#include "zmplayerinternal.h"

#include "base/izmeffect.h"
#include "blend/izmwatermarkblender.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "filter/izmaudiofilter.h"
#include "filter/izmvideofilter.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

// ---------------------------------------------------------------- transport

uint32_t CZMPlayer::ResetDemuxer()
{
    if (!m_demuxer)
        return 0;
    if (IZMDemuxer* subtitles = m_overlays.SubtitleFile())
        subtitles->Reopen();
    const uint32_t r = m_demuxer->Reopen();
    m_decode.StartLine(m_demuxer);
    return r;
}

uint32_t CZMPlayer::Play()
{
    Lock lock(this);
    if (!m_hasVideo && !m_hasAudio)
        return 0;
    const uint64_t now = CZMBase::MDate();
    if (!m_worker) {
        if (MakeWorker() != 1)
            return 0;
        m_clockAnchor = now;
    } else {
        const uint32_t status = m_worker->GetStatus();
        if (status == ZM_THREAD_PAUSED) {
            // Paused at the media's end (see Pause): going on from there
            // ends it again at once.
            if (m_worker->IsCompleted() == 1)
                return m_worker->SetStart();
            m_clockAnchor += now - m_pauseTime;
            if (m_audioRenderer)
                m_audioRenderer->Restart();
        } else if (status == ZM_THREAD_STOPPED) {
            if (!m_seekPending && ResetDemuxer() != 1)
                return 0;
            m_clockAnchor = now;
            // Stopped while paused, the sound output is still paused.
            if (m_audioRenderer)
                m_audioRenderer->Restart();
        }
    }
    return m_worker->Start();
}

uint32_t CZMPlayer::Pause()
{
    Lock lock(this);
    if (!m_hasVideo && !m_hasAudio)
        return 0;
    const uint64_t now = CZMBase::MDate();
    if (!m_worker) {
        if (MakeWorker() != 1)
            return 0;
        m_clockAnchor = m_pauseTime = now;
        return m_worker->Pause();
    }
    const uint32_t status = m_worker->GetStatus();
    if (status == ZM_THREAD_RUNNING) {
        m_pauseTime = now;
        const uint32_t r = PauseWorker();
        if (m_audioRenderer)
            m_audioRenderer->Pause();
        return r;
    }
    if (status == ZM_THREAD_STOPPED) {
        if (!m_seekPending && ResetDemuxer() != 1)
            return 0;
        m_clockAnchor = m_pauseTime = now;
    }
    return PauseWorker();
}

// The loop may have reached the media's end just before the pause (the
// caller learns of the end only when it next asks): the worker then serves
// no pause, and the player rests paused at the end instead, as asked. The
// loop cannot run again meanwhile: that takes a command, and the caller
// holds the player mutex.
uint32_t CZMPlayer::PauseWorker()
{
    const uint32_t r = m_worker->Pause();
    if (r != 1 && m_worker->IsCompleted() == 1)
        return m_worker->SetPause();
    return r;
}

uint32_t CZMPlayer::Stop()
{
    Lock lock(this);
    if (m_worker && m_worker->Stop() != 1 && OnWorker())
        return 0; // a callback cannot stop the worker it runs on
    if (m_videoDecoder)
        m_videoDecoder->Reset();
    if (m_audioDecoder)
        m_audioDecoder->Reset();
    m_overlays.Reset();
    if (m_origWatermark)
        m_origWatermark->Reset();
    for (IZMVideoRenderer* r : {m_videoRenderer, m_origRenderer})
        if (r)
            r->Reset();
    if (m_audioRenderer)
        m_audioRenderer->Reset();
    if (m_videoEffect)
        m_videoEffect->Reset();
    if (m_audioEffect)
        m_audioEffect->Reset();
    for (IZMVideoFilter* f : {m_videoFilter, m_effectVideoFilter, m_origFilter})
        if (f)
            f->ResetTime(ZM_NOTIME);
    for (IZMAudioFilter* f : {m_audioFilter, m_effectAudioFilter})
        if (f)
            f->ResetTime(ZM_NOTIME);
    m_backlog.Clear();
    for (ZMPlayStream* s : {&m_video, &m_audio}) {
        s->frame = nullptr;
        if (s->Present())
            s->status = ZMStreamStatus::Reading;
    }
    m_origPicture = nullptr;
    m_pictureShown = false;
    m_inputEnded = false;
    m_lastShown = ZM_NOTIME;
    m_seekPending = m_fastSeek = m_endReached = 0;
    m_seekTarget = m_lastAudioTime = m_soundFrom = m_positionFloor = 0;
    m_decode.StopPick();
    m_stepCount = 0;
    m_decode.StartLine(m_demuxer);
    ++m_epoch;
    return 1;
}

uint32_t CZMPlayer::SeekCommand(uint64_t time, uint32_t fast)
{
    if (m_videoDecoder)
        m_videoDecoder->Reset();
    if (m_audioDecoder)
        m_audioDecoder->Reset();
    m_overlays.ResetSubtitles();
    for (IZMVideoRenderer* r : {m_videoRenderer, m_origRenderer})
        if (r)
            r->Reset();
    if (m_audioRenderer)
        m_audioRenderer->Reset();
    if (m_videoEffect)
        m_videoEffect->Reset();
    if (m_audioEffect)
        m_audioEffect->Reset();
    const uint64_t base = fast ? ZM_NOTIME : time;
    for (IZMVideoFilter* f : {m_videoFilter, m_effectVideoFilter})
        if (f)
            f->ResetTime(base);
    for (IZMAudioFilter* f : {m_audioFilter, m_effectAudioFilter})
        if (f)
            f->ResetTime(base);
    if (m_origFilter)
        m_origFilter->ResetTime(ZM_NOTIME);
    m_backlog.Clear();
    for (ZMPlayStream* s : {&m_video, &m_audio}) {
        s->frame = nullptr;
        if (s->Present())
            s->status = ZMStreamStatus::Reading;
    }
    m_origPicture = nullptr;
    m_pictureShown = false;
    m_inputEnded = false;
    m_lastShown = ZM_NOTIME;
    m_lastAudioTime = m_soundFrom = 0;
    m_seekTarget = m_seekAsked = time;
    m_threadsChosen = false;
    // A fast seek lands on the key picture before the time: its position
    // starts there.
    m_positionFloor = fast ? 0 : time;
    m_fastSeek = fast;
    m_seekPending = 1;
    m_endReached = 0;
    ++m_epoch;
    return LandSeek();
}

uint32_t CZMPlayer::LandSeek()
{
    uint64_t time = m_seekTarget;
    // The position stays on the line (mapped at open): a time past its end
    // is its end.
    uint64_t length = 0;
    if (m_demuxer && m_walkPending) {
        length = m_demuxer->LengthAsOnePiece();
    } else if (m_demuxer) {
        length = m_demuxer->GetDuration();
        m_duration = length; // a jump a reader met may have been mapped since
    }
    if (length > 0 && time > length)
        time = length;
    m_seekTarget = time;
    if (m_fastSeek || m_stepScan)
        m_decode.StopPick();
    else
        m_decode.StartPick(time, m_videoDecoder, length);
    if (!m_demuxer) {
        m_decode.StartLine(nullptr);
        return 0;
    }
    IZMDemuxer* subtitles = m_overlays.SubtitleFile();
    if (subtitles && subtitles->CanSeek() != 1)
        subtitles->Reopen();
    uint32_t r;
    if (m_demuxer->CanSeek() == 1) {
        m_overlays.SeekSubtitleFile(time);
        r = m_demuxer->Seek(time);
    } else {
        r = m_demuxer->Reopen();
    }
    // The line starts again where the seek lands: in the piece found there.
    m_decode.StartLine(m_demuxer);
    return r;
}

uint32_t CZMPlayer::Seek(uint64_t time)
{
    return SeekOnWorker(time, 0);
}

uint32_t CZMPlayer::FastSeek(uint64_t time)
{
    return SeekOnWorker(time, 1);
}

uint32_t CZMPlayer::SeekOnWorker(uint64_t time, uint32_t fast)
{
    Lock lock(this);
    if (CanSeek() != 1)
        return 0;
    if (!m_worker)
        return SeekCommand(time, fast);
    bool ran = false;
    uint32_t r = RunCommand([&]() -> uint32_t {
        ran = OnWorker();
        return SeekCommand(time, fast);
    });
    if (ran)
        return 1;
    // Refused (the loop had ended, or the worker is stopped): done here; a
    // worker that is not stopped runs its loop again.
    if (r != 1)
        return 0;
    if (!OnWorker() && m_worker->GetStatus() != ZM_THREAD_STOPPED)
        m_worker->Reset();
    return 1;
}

uint32_t CZMPlayer::StepCommand(int32_t count)
{
    if (!m_video.Present())
        return 0;
    m_stepCount = count;
    if (count >= 0) {
        m_video.frame = nullptr;
        m_origPicture = nullptr;
        m_pictureShown = false;
        ++m_epoch;
        return 1;
    }
    // Back |count| pictures: passes over the second before the position (then
    // the one before that, ...) collect the times of the pictures before it.
    const uint32_t n = static_cast<uint32_t>(-static_cast<int64_t>(count));
    std::vector<uint64_t> ring(n, 0);
    const uint64_t position = m_seekPending ? m_seekTarget : m_videoRenderer->GetTime();
    uint64_t start = position;
    uint64_t found = 0;
    m_stepScan = true;
    for (;;) {
        SeekCommand(start, 0);
        m_seekTarget = position;
        found = 0;
        uint64_t last = ZM_NOTIME;
        for (int turn = 0; turn < kMaxScanTurns; ++turn) {
            if (ThreadLoop() != 1)
                break;
            if (!m_video.frame)
                continue;
            const uint64_t t = CZMBase::GetFrameTime(m_video.frame);
            if (t >= position && t != ZM_NOTIME)
                break;
            if (t != last) {
                ring[found % n] = t;
                ++found;
                last = t;
            }
        }
        if (start == 0 || found >= n)
            break;
        start = start > 1000000 ? start - 1000000 : 0;
    }
    m_stepScan = false;
    SeekCommand(start, 0);
    if (found == 0) {
        m_seekTarget = 0;
        m_stepCount = 0;
    } else {
        m_seekTarget = found < n ? ring[0] : ring[found % n];
        m_stepCount = 1;
    }
    m_decode.StartPick(m_seekTarget, m_videoDecoder, m_duration);
    return 1;
}

uint32_t CZMPlayer::FrameStep(int32_t count)
{
    CZMRef<CZMPlayer> alive = CZMRef<CZMPlayer>::Share(this);
    Lock lock(this);
    if (OnWorker() || !m_hasVideo)
        return 0; // the loop cannot wait for its own steps
    AwaitOpenWalk();
    if (count == 0)
        return 1;
    count = std::clamp(count, -ZM_PLAYER_MAX_STEP, ZM_PLAYER_MAX_STEP);
    if (count < 0 && CanSeek() != 1)
        return 0;
    if (Pause() != 1 || !m_worker)
        return 0;
    bool ran = false;
    const uint32_t r = ZMRunCommand(m_worker, [&]() -> uint32_t {
        ran = OnWorker();
        if (!ran && count > 0)
            return 0; // refused: a forward step needs the loop
        return StepCommand(count);
    });
    if (!ran) {
        if (r != 1)
            return 0;
        if (m_stepCount != 0)
            m_worker->Reset();
    }
    if (m_stepCount == 0)
        return 0;
    m_stepEvent->Reset();
    Play();
    // Bounded: the steps come at the media's pace, the end of the media or
    // a Close on another thread ends the wait early.
    const auto limit = std::chrono::milliseconds(std::min<int64_t>(60000, 2000 + 500 * int64_t(std::abs(count))));
    const auto begin = std::chrono::steady_clock::now();
    while (m_stepEvent->Wait(20000) != 1) {
        if (m_abortWait || std::chrono::steady_clock::now() - begin > limit || m_worker->IsCompleted() == 1)
            break;
    }
    if (Pause() != 1)
        m_worker->SetPause();
    return 1;
}

uint32_t CZMPlayer::SpeedCommand(uint32_t percent)
{
    if (percent == 0)
        return 0;
    percent = std::clamp(percent, ZM_PLAYER_MIN_SPEED, ZM_PLAYER_MAX_SPEED);
    if (m_audio.Present()) {
        if (IZMAudioFilter* f = SoundFilter())
            f->SetSampleRate(static_cast<uint32_t>(uint64_t(m_audioRate) * 100 / percent));
        m_audioRenderer->SetSpeed(percent);
    }
    m_speed = percent;
    if (!SoundIsClock()) {
        // The wall clock goes on from the picture on screen at the new rate.
        AnchorClock(m_videoRenderer ? m_videoRenderer->GetTime() : 0);
        if (m_worker && m_worker->GetStatusNolock() == ZM_THREAD_PAUSED)
            m_pauseTime = CZMBase::MDate();
    }
    return 1;
}

uint32_t CZMPlayer::ChangeSpeed(uint32_t percent)
{
    Lock lock(this);
    if (!m_demuxer || percent == 0)
        return 0;
    return RunCommand([&] { return SpeedCommand(percent); });
}

uint32_t CZMPlayer::TimeCommand(uint64_t* out)
{
    if (!m_video.Present() && !m_audio.Present())
        return 0;
    uint64_t t = 0;
    if (m_audio.Present() && SoundIsClock())
        t = m_audioRenderer->GetTime();
    // Nothing played since a start or a seek: the picture on screen, else
    // where the sound ended or where the seek goes.
    if (t == 0 && m_video.Present())
        t = m_videoRenderer->GetTime();
    if (m_audio.Present() && !SoundIsClock())
        t = std::max(t, m_lastAudioTime);
    if (t == 0 && m_lastAudioTime != 0)
        t = m_lastAudioTime;
    // A seek not shown yet: where it goes, not the picture before it.
    if (m_seekPending && (!m_fastSeek || (t == 0 && !m_video.Present())))
        t = m_seekTarget;
    t = std::max(t, m_positionFloor);
    m_positionFloor = t;
    const uint64_t length = m_demuxer ? m_demuxer->GetDuration() : 0;
    if (length > 0 && t > length)
        t = length;
    *out = t;
    return 1;
}

uint64_t CZMPlayer::GetPlayTime()
{
    Lock lock(this);
    uint64_t t = 0;
    if (!m_worker)
        return TimeCommand(&t) == 1 ? t : 0; // parked before any play: here
    return RunCommand([&] { return TimeCommand(&t); }) == 1 ? t : 0;
}

uint32_t CZMPlayer::IsCompleted()
{
    Lock lock(this);
    if (!m_worker || m_worker->GetStatus() != ZM_THREAD_RUNNING)
        return 0;
    return m_worker->IsCompleted();
}
