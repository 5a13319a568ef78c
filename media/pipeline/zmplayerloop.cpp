// The worker's loop: one named step per turn (play, show, decode, read,
// pace), the clock the pictures are paced by, and the processing chains.
#include "zmplayer.h"

#include "base/izmeffect.h"
#include "blend/izmwatermarkblender.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "decode/zmcodecthreads.h"
#include "demux/izmdemuxer.h"
#include "demux/zmlineknowledge.h"
#include "filter/izmaudiofilter.h"
#include "filter/izmvideofilter.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>

namespace {

constexpr uint64_t kStepPause = 60000000; // a finished step parks the loop until the next command
constexpr int64_t kSkipLate = 200001;     // "late" enough for the decoder to skip unreferenced pictures
// From this many pictures between a seek's key picture and its target, the
// decoder runs frame threads: they decode the pictures in between at once,
// where slice threads give little to a picture of one slice.
constexpr uint64_t kFrameThreadsFrom = 16;

} // namespace

// ---------------------------------------------------------------- clocks

bool CZMPlayer::SoundIsClock() const
{
    return m_audioRenderer && m_audio.Present() && m_audio.status != ZMStreamStatus::Ended;
}

// The wall clock reads mediaTime now: (now - anchor) * speed / 100.
void CZMPlayer::AnchorClock(uint64_t mediaTime)
{
    const uint64_t speed = m_speed ? m_speed : 100;
    m_clockAnchor = CZMBase::MDate() - mediaTime * 100 / speed;
}

uint64_t CZMPlayer::ClockNow()
{
    if (SoundIsClock())
        return m_audioRenderer->GetTime();
    const int64_t elapsed = static_cast<int64_t>(CZMBase::MDate() - m_clockAnchor);
    const int64_t t = m_speed == 100 ? elapsed : elapsed * static_cast<int64_t>(m_speed) / 100;
    return t > 0 ? static_cast<uint64_t>(t) : 0;
}

// ---------------------------------------------------------------- the loop

uint32_t CZMPlayer::InitCommand()
{
    if (m_video.Present() && m_videoEffect)
        m_videoEffect->Init(0, 0);
    if (m_audio.Present() && m_audioEffect)
        m_audioEffect->Init(0, 0);
    return 1;
}

uint32_t CZMPlayer::UninitCommand()
{
    if (m_video.Present() && m_videoEffect)
        m_videoEffect->Uninit();
    if (m_audio.Present() && m_audioEffect)
        m_audioEffect->Uninit();
    return 1;
}

// One unit of work per turn: play, show, decode, read, or wait.
uint32_t CZMPlayer::ThreadLoop()
{
    m_nextWait = kMaxWait;
    // What was read while the open's walk ran goes out only once the walk
    // confirms the file as it was read.
    if (m_walkPending && (m_video.frame || m_audio.frame || Finished()))
        SettleOpenWalk();
    if (m_audio.status == ZMStreamStatus::Finishing && !m_audio.frame)
        FinishSound();
    if (Finished())
        return EndOfMedia();
    if (PlayStep() || ShowStep() || DecodeStep() || ReadStep()) {
        // The line met a jump where the walk at open saw none: from now on
        // the length and later seeks follow the pieces playing shows.
        CZMLineKnowledge* line = KnownLine();
        if (line && line->TakeReaderJumps(m_decode.Line().Jumps() > 0))
            m_duration = m_demuxer->GetDuration();
        return 1;
    }
    return PaceStep();
}

CZMLineKnowledge* CZMPlayer::KnownLine() const
{
    // While the open's walk runs, the file reads as one steady piece.
    return m_demuxer && !m_walkPending ? m_demuxer->Line() : nullptr;
}

bool CZMPlayer::Finished() const
{
    return m_video.Over() && m_audio.Over() && !m_video.frame && !m_audio.frame;
}

// The sound has been handed over entirely; once the renderer has played it,
// the pictures left go on against the wall clock from where the sound ended.
void CZMPlayer::FinishSound()
{
    if (m_audioRenderer->IsEmpty() != 1)
        return;
    m_lastAudioTime = m_audioRenderer->GetTime();
    m_audio.status = ZMStreamStatus::Ended;
    if (!m_video.Over())
        AnchorClock(m_lastAudioTime);
}

uint32_t CZMPlayer::EndOfMedia()
{
    if (m_audio.Present() && m_audioRenderer) {
        if (const uint64_t t = m_audioRenderer->GetTime())
            m_lastAudioTime = t;
        m_audioRenderer->Reset();
    }
    // A seek that ended the media before anything played (past the last
    // sound, or on a source without pictures): the position stays where it went.
    if (m_seekPending)
        m_lastAudioTime = std::max(m_lastAudioTime, m_seekTarget);
    m_seekPending = 0;
    m_stepCount = 0;
    if (m_stepEvent)
        m_stepEvent->Set();
    return 0;
}

// Play: the waiting sound frame goes to the renderer (which takes it once it
// has room). During a seek sound before the target is dropped.
bool CZMPlayer::PlayStep()
{
    void* a = m_audio.frame;
    if (!a)
        return false;
    const uint64_t t = CZMBase::GetFrameTime(a);
    if (m_seekPending) {
        if (!m_fastSeek && t < m_seekTarget) {
            m_audio.frame = nullptr;
            return true;
        }
        if (!m_video.Over())
            return false; // the picture side ends the seek
        CompleteSeek(t);
    }
    if (m_soundFrom != 0) {
        if (t != ZM_NOTIME && t < m_soundFrom) {
            m_audio.frame = nullptr;
            return true;
        }
        m_soundFrom = 0;
    }
    if (m_audioRenderer->Render(a) == 1) {
        m_audio.frame = nullptr;
        return true;
    }
    m_nextWait = std::min<uint64_t>(m_nextWait, 20000);
    return false;
}

void CZMPlayer::CompleteSeek(uint64_t time)
{
    // Sound read while the pictures were decoded up to an exact target (all
    // of it when the seek was made while paused) may still be queued: what
    // lies before the target is dropped as it comes.
    m_soundFrom = m_fastSeek ? 0 : m_seekTarget;
    m_seekPending = 0;
    m_endReached = 0;
    if (!SoundIsClock() && time != ZM_NOTIME)
        AnchorClock(time);
}

// Show: the waiting picture is shown once the clock reaches it; otherwise
// note how long to wait. During a seek pictures before the target are
// dropped; a fast seek with sound ends on the first picture not earlier
// than the first sound frame, so the two start together.
bool CZMPlayer::ShowStep()
{
    void* p = m_video.frame;
    if (!p)
        return false;
    if (m_pictureShown) {
        m_video.frame = nullptr;
        m_origPicture = nullptr;
        m_pictureShown = false;
        return true;
    }
    const uint64_t t = CZMBase::GetFrameTime(p);
    if (m_seekPending) {
        if (!m_fastSeek && t < m_seekTarget) {
            m_video.frame = nullptr;
            m_origPicture = nullptr;
            return true;
        }
        if (m_fastSeek && SoundIsClock() && m_stepCount == 0) {
            if (!m_audio.frame) {
                if (m_audio.status == ZMStreamStatus::Reading || m_audio.status == ZMStreamStatus::Draining)
                    return false; // the first sound frame decides
            } else if (t < CZMBase::GetFrameTime(m_audio.frame)) {
                m_video.frame = nullptr;
                m_origPicture = nullptr;
                return true;
            }
        }
        CompleteSeek(t);
    }
    // The first picture after a start or a seek is shown at once: the sound
    // clock only starts once its first buffer has played.
    const bool first = m_lastShown == ZM_NOTIME;
    if (t != ZM_NOTIME && !(first && SoundIsClock())) {
        int64_t diff = static_cast<int64_t>(t - ClockNow());
        // Media time runs at the speed; the worker waits in wall time.
        auto wallWait = [&](int64_t mediaUs) { return mediaUs * 100 / static_cast<int64_t>(m_speed ? m_speed : 100); };
        if (SoundIsClock()) {
            if (diff >= 1000) {
                m_nextWait = std::min<uint64_t>(m_nextWait, std::clamp<int64_t>(wallWait(diff - 1000), 1000, 20000));
                return false;
            }
        } else {
            // A jump in the file's times (either way) restarts the clock at
            // the picture instead of waiting for it or racing through.
            const bool wentBack = m_lastShown != ZM_NOTIME && t + kClockStepBack < m_lastShown;
            if (diff > kClockJumpAhead || diff < kClockJumpBehind || wentBack) {
                AnchorClock(t);
                diff = 0;
            }
            if (diff > 1000) {
                m_nextWait = std::min<uint64_t>(m_nextWait, std::clamp<int64_t>(wallWait(diff - 1000), 1000, kMaxWait));
                return false;
            }
        }
    }
    ShowPicture();
    return true;
}

void CZMPlayer::ShowPicture()
{
    // A callback may call back into the player; a command that replaced the
    // frames in flight meanwhile leaves nothing here to finish.
    const uint32_t epoch = m_epoch;
    if (m_origRenderer && m_origPicture)
        m_origRenderer->Render(m_origPicture);
    if (epoch != m_epoch)
        return;
    m_lastShown = CZMBase::GetFrameTime(m_video.frame);
    m_videoRenderer->Render(m_video.frame);
    if (epoch != m_epoch)
        return;
    if (m_stepCount > 0 && --m_stepCount == 0) {
        // The step is done: the picture stays current for ShowVideoFrame
        // and capture.
        m_pictureShown = true;
        EndStep();
        return;
    }
    m_video.frame = nullptr;
    m_origPicture = nullptr;
}

// A forward step ends: the loop rests until the stepping caller pauses it.
void CZMPlayer::EndStep()
{
    m_stepCount = 0;
    if (OnWorker()) {
        m_pauseTime = CZMBase::MDate();
        if (m_audioRenderer)
            m_audioRenderer->Pause();
        m_worker->Pause();
    } else if (m_worker) {
        m_worker->SetNextWaitTime(kStepPause);
    }
    if (m_stepEvent)
        m_stepEvent->Set();
}

// Decode: frames the filters and decoders still hold, and at the end of
// the input what flushing gives; a stream with nothing more is over.
bool CZMPlayer::DecodeStep()
{
    if (m_video.Wants() && TakeNextFrame(true))
        return true;
    if ((m_audio.Wants() || (m_audio.status == ZMStreamStatus::Finishing && !m_audio.frame)) &&
        TakeNextFrame(false))
        return true;
    return false;
}

bool CZMPlayer::TakeNextFrame(bool video)
{
    ZMPlayStream& s = video ? m_video : m_audio;
    auto process = [&](void* f) { return video ? ProcessVideoFrame(f) : ProcessAudioFrame(f); };
    if ((s.frame = process(nullptr)) != nullptr)
        return true;
    if (s.status == ZMStreamStatus::Finishing)
        return false;
    void* d = video ? m_decode.Decode(m_videoDecoder, nullptr) : m_decode.Decode(m_audioDecoder, nullptr);
    if (d) {
        s.frame = process(d);
        return true;
    }
    if (s.status != ZMStreamStatus::Draining)
        return false;
    d = video ? m_decode.Flush(m_videoDecoder) : m_decode.Flush(m_audioDecoder);
    if (d) {
        s.frame = process(d);
        return true;
    }
    if (video) {
        s.status = ZMStreamStatus::Ended;
        // No picture is left to step to: the last one stays on screen while
        // the sound goes on, and the step ends on it instead of playing on.
        if (m_stepCount > 0)
            EndStep();
        return true;
    }
    // The final drain: the filter also hands out what its resampler holds.
    if (m_audioFilter)
        m_audioFilter->SetAppendTime(0);
    if (m_effectAudioFilter)
        m_effectAudioFilter->SetAppendTime(0);
    s.status = ZMStreamStatus::Finishing;
    s.frame = process(nullptr);
    return true;
}

// Read: one packet for a stream that wants frames, from the backlog first.
bool CZMPlayer::ReadStep()
{
    const bool videoWants = m_video.Wants() && m_video.status == ZMStreamStatus::Reading;
    const bool audioWants = m_audio.Wants() && m_audio.status == ZMStreamStatus::Reading;
    if (!videoWants && !audioWants)
        return false;
    void* pkt = videoWants ? m_backlog.Take(true) : nullptr;
    if (!pkt && audioWants)
        pkt = m_backlog.Take(false);
    if (!pkt && !m_inputEnded) {
        pkt = m_demuxer->GetPacket();
        if (!pkt)
            m_inputEnded = true;
    }
    if (!pkt) {
        // The file has no more, and nothing is kept for the streams that want.
        if (videoWants)
            m_video.status = ZMStreamStatus::Draining;
        if (audioWants)
            m_audio.status = ZMStreamStatus::Draining;
        return true;
    }
    RoutePacket(pkt);
    return true;
}

void CZMPlayer::RoutePacket(void* pkt)
{
    for (const bool video : {true, false}) {
        ZMPlayStream& s = video ? m_video : m_audio;
        if ((video ? m_demuxer->IsVideoPacket(pkt) : m_demuxer->IsAudioPacket(pkt)) != 1)
            continue;
        if (s.status != ZMStreamStatus::Reading) {
            CZMBase::FreePacket(pkt);
        } else if (!s.frame && !(video && m_decode.PickPending())) {
            video ? DecodeVideoPacket(pkt) : DecodeAudioPacket(pkt);
        } else {
            if (m_backlog.OverBound(video)) {
                CZMBase::DebugLog(video ? "warning: video queue buffer overflow\r\n"
                                        : "warning: audio queue buffer overflow\r\n");
                m_backlog.Clear(video);
            }
            m_backlog.Put(pkt, video);
        }
        return;
    }
    if (m_overlays.Source() == CZMOverlayFeed::kEmbeddedSubtitles && m_demuxer->IsSubtlPacket(pkt) == 1)
        m_overlays.DecodeSubtitle(pkt);
    CZMBase::FreePacket(pkt);
}

void CZMPlayer::DecodeVideoPacket(void* pkt)
{
    // During an exact seek, pictures shown before the target are dropped
    // anyway: those no other picture refers to need not be decoded at all
    // (in a file of pieces too: the line takes each later piece where the
    // map laid it, not from the pictures shown before the join). A packet
    // is placed by the piece its bytes lie in: the decoder's latest picture
    // may still be in the piece before, more so with frame threads.
    const uint64_t pts =
        m_decode.Line().OnLine(CZMBase::GetPacketPTS(pkt), CZMTimeLine::kVideo, static_cast<AVPacket*>(pkt)->pos);
    // The picture on screen at the target may begin long before it (a still
    // period): only those that end a picture before the target are skipped.
    const int64_t lasts = std::max<int64_t>(static_cast<AVPacket*>(pkt)->duration, 0);
    const uint64_t end = pts == ZM_NOTIME ? ZM_NOTIME : pts + std::max<uint64_t>(lasts, PicturePeriod());
    if (m_seekPending && !m_threadsChosen) {
        m_threadsChosen = true;
        // The same pictures either way; a codec opened anew skips nothing
        // yet, and the skipping below starts from there.
        if (!m_fastSeek && !m_stepScan && pts != ZM_NOTIME && pts < m_seekTarget &&
            m_seekTarget - pts >= kFrameThreadsFrom * PicturePeriod() &&
            m_videoDecoder->SetThreading(ZMThreading::Throughput) == 1) {
            m_videoDecoder->SendLateTime(0);
            m_skipToTarget = false;
        }
    }
    const bool skip = m_seekPending && !m_fastSeek && !m_stepScan && end != ZM_NOTIME &&
                      end + PicturePeriod() < m_seekTarget;
    if (skip != m_skipToTarget) {
        m_videoDecoder->SendLateTime(skip ? kSkipLate : 0);
        m_skipToTarget = skip;
    }
    void* d = m_decode.Decode(m_videoDecoder, pkt);
    if (m_overlays.Source() == CZMOverlayFeed::kClosedCaptions)
        m_overlays.DecodeSubtitle(pkt); // captions travel inside the picture packets
    CZMBase::FreePacket(pkt);
    if (d)
        m_video.frame = ProcessVideoFrame(d);
}

void CZMPlayer::DecodeAudioPacket(void* pkt)
{
    void* d = m_decode.Decode(m_audioDecoder, pkt);
    CZMBase::FreePacket(pkt);
    if (d)
        m_audio.frame = ProcessAudioFrame(d);
}

uint64_t CZMPlayer::PicturePeriod() const
{
    return CZMDecodeStage::PicturePeriod(m_videoDecoder);
}

// Pace: nothing to do before the next picture is due or the renderer has room.
uint32_t CZMPlayer::PaceStep()
{
    if (m_worker)
        m_worker->SetNextWaitTime(std::max<uint64_t>(m_nextWait, 1000));
    return 1;
}

// ---------------------------------------------------------------- processing chain

void* CZMPlayer::ProcessVideoFrame(void* frame)
{
    // An exact seek drops every picture before its target: those need no
    // processing (a backward step's scan looks at them, so it keeps them).
    if (frame && m_seekPending && !m_fastSeek && !m_stepScan) {
        const uint64_t t = CZMBase::GetFrameTime(frame);
        if (t != ZM_NOTIME && t < m_seekTarget)
            return nullptr;
    }
    if (frame && m_origFilter) {
        void* orig = m_origFilter->ProcessFrame(frame);
        if (orig && m_origWatermark)
            orig = m_origWatermark->Blend(orig);
        m_origPicture = orig;
    }
    void* f = nullptr;
    if (!frame) {
        // What the chain still holds, from its last stage back to its first.
        if (m_videoFilter && (f = m_videoFilter->ProcessFrame(nullptr)) != nullptr)
            return m_overlays.Blend(f);
        if (m_effectVideoFilter && (f = m_effectVideoFilter->ProcessFrame(nullptr)) == nullptr)
            return nullptr;
        if (!m_effectVideoFilter)
            return nullptr;
    } else {
        f = frame;
        if (m_effectVideoFilter && (f = m_effectVideoFilter->ProcessFrame(f)) == nullptr)
            return nullptr;
    }
    if (m_videoEffect && m_effectVideoFilter && (f = m_videoEffect->ProcessFrame(f)) == nullptr)
        return nullptr;
    if (m_videoFilter && (f = m_videoFilter->ProcessFrame(f)) == nullptr)
        return nullptr;
    return m_overlays.Blend(f);
}

void* CZMPlayer::ProcessAudioFrame(void* frame)
{
    void* f = nullptr;
    if (!frame) {
        if (m_audioFilter && (f = m_audioFilter->ProcessFrame(nullptr)) != nullptr)
            return f;
        if (!m_effectAudioFilter || (f = m_effectAudioFilter->ProcessFrame(nullptr)) == nullptr)
            return nullptr;
    } else {
        f = frame;
        if (m_effectAudioFilter && (f = m_effectAudioFilter->ProcessFrame(f)) == nullptr)
            return nullptr;
    }
    if (m_audioEffect && m_effectAudioFilter && (f = m_audioEffect->ProcessFrame(f)) == nullptr)
        return nullptr;
    if (m_audioFilter)
        f = m_audioFilter->ProcessFrame(f);
    return f;
}

void* CZMPlayer::GetVideoChangedFrame()
{
    void* p = nullptr;
    if (m_effectVideoFilter && (p = m_effectVideoFilter->GetChangedFrame()) != nullptr) {
        if (m_videoEffect)
            p = m_videoEffect->ProcessFrame(p);
        if (p && m_videoFilter)
            p = m_videoFilter->ProcessFrame(p);
        return m_overlays.Blend(p);
    }
    if (m_videoEffect && (!m_videoFilter || m_videoEffect->IsChanged() == 1)) {
        if ((p = m_videoEffect->GetChangedFrame()) != nullptr) {
            if (m_videoFilter)
                p = m_videoFilter->ProcessFrame(p);
            return m_overlays.Blend(p);
        }
    }
    p = m_videoFilter ? m_videoFilter->GetChangedFrame() : nullptr;
    return m_overlays.Blend(p);
}
