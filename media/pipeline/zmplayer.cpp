#include "zmplayer.h"

#include "base/izmeffect.h"
#include "base/izmframeconfig.h"
#include "base/izmqueue.h"
#include "blend/izmsubtitleblender.h"
#include "blend/izmwatermarkblender.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmsubtitledecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "filter/izmaudiofilter.h"
#include "filter/izmvideofilter.h"
#include "pipeline/izmmediainfo.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <vector>

namespace {

// The player whose worker the calling thread is, if any.
thread_local const CZMPlayer* t_workerOf = nullptr;

constexpr uint64_t kStepPause = 60000000; // a finished step parks the loop until the next command
constexpr int kMaxScanTurns = 200000;     // loop turns one pass of a backward step may take
constexpr int64_t kSkipLate = 200001;     // "late" enough for the decoder to skip unreferenced pictures

} // namespace

// The worker's entry points. A reference dropped by a frame callback during
// a loop turn takes effect after the turn, so the player never goes under a
// component in use; the last one then ends the player on the worker.
struct CZMPlayerThunks {
    static uint32_t Loop(void* user)
    {
        auto* p = static_cast<CZMPlayer*>(user);
        p->m_inStep = true;
        const uint32_t go = p->ThreadLoop();
        p->m_inStep = false;
        int32_t pending = p->m_releasesInStep;
        p->m_releasesInStep = 0;
        while (pending-- > 0)
            p->CZMObject<IZMPlayer2>::Release(); // the last one deletes p: nothing follows
        return go;
    }
    static uint32_t Init(void* user)
    {
        auto* p = static_cast<CZMPlayer*>(user);
        t_workerOf = p;
        p->InitCommand();
        return 1;
    }
    static uint32_t Exit(void* user)
    {
        // A player that went inside its own loop has let this worker go and
        // already did the exit work: the pointer is stale then.
        if (t_workerOf != user)
            return 1;
        static_cast<CZMPlayer*>(user)->UninitCommand();
        t_workerOf = nullptr;
        return 1;
    }
};

// The player mutex, except on the player's own worker (see the class comment).
class CZMPlayer::Lock {
public:
    explicit Lock(const CZMPlayer* p) : m_mutex(p->OnWorker() ? nullptr : p->m_mutex)
    {
        if (m_mutex)
            m_mutex->Lock();
    }
    ~Lock()
    {
        if (m_mutex)
            m_mutex->Unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    IZMMutex* m_mutex;
};

IZMPlayer2* CZMPlayer::NewInstance(uint32_t flags)
{
    return new (std::nothrow) CZMPlayer(flags);
}

IZMPlayer2* CZMBase::NewPlayer(uint32_t flags)
{
    return CZMPlayer::NewInstance(flags);
}

CZMPlayer::CZMPlayer(uint32_t flags) : CZMPipelineBase(flags, kEffects) {}

CZMPlayer::~CZMPlayer()
{
    Close();
    // Whoever dropped the last reference (possibly a frame callback on the
    // worker) sees every earlier caller's unlock before the mutex goes.
    if (m_mutex) {
        m_mutex->Lock();
        m_mutex->Unlock();
    }
}

bool CZMPlayer::OnWorker() const
{
    return t_workerOf == this;
}

int32_t CZMPlayer::Release()
{
    if (OnWorker() && m_inStep) {
        ++m_releasesInStep;
        return 1; // the count is settled after the loop turn
    }
    return CZMObject<IZMPlayer2>::Release();
}

// Runs fn on the worker between two loop turns, at once when called from the
// worker itself, or here when no worker takes it.
template <class Fn>
uint32_t CZMPlayer::RunCommand(Fn&& fn)
{
    if (OnWorker())
        return fn();
    return ZMRunCommand(m_worker, [&]() -> uint32_t {
        const bool worker = OnWorker();
        const bool was = m_inStep;
        if (worker)
            m_inStep = true;
        const uint32_t r = fn();
        if (worker)
            m_inStep = was;
        return r;
    });
}

uint32_t CZMPlayer::WorkerRunning() const
{
    return m_worker && m_worker->GetStatusNolock() == ZM_THREAD_RUNNING ? 1 : 0;
}

// While the loop does not run, a changed setting is shown by processing the
// last picture again at the next ShowVideoFrame.
void CZMPlayer::DropPictureIfParked()
{
    if (WorkerRunning())
        return;
    m_video.frame = nullptr;
    m_pictureShown = false;
}

IZMVideoEffect* CZMPlayer::GetVideoEffect()
{
    Lock lock(this);
    return m_videoEffect;
}

IZMAudioEffect* CZMPlayer::GetAudioEffect()
{
    Lock lock(this);
    return m_audioEffect;
}

// ---------------------------------------------------------------- opening

uint32_t CZMPlayer::Open(IZMStream* stream)
{
    return OpenWith(stream, 0, 0, 0, 0);
}

uint32_t CZMPlayer::OpenEx(IZMStream* stream, uint32_t width, uint32_t height, uint32_t sampleRate,
                           uint32_t channels)
{
    return OpenWith(stream, width, height, sampleRate, channels);
}

uint32_t CZMPlayer::OpenWith(IZMStream* stream, uint32_t width, uint32_t height, uint32_t rate,
                             uint32_t channels)
{
    Lock lock(this);
    if (OnWorker())
        return 0; // the chain in use cannot be replaced from inside it
    Close();
    if (!stream)
        return 0;
    if (m_flags & ZM_PIPE_IMAGE)
        m_demuxer = CZMBase::NewImageDemuxer(stream);
    if (!m_demuxer)
        m_demuxer = CZMBase::NewDemuxer(stream);
    if (!m_demuxer)
        return 0;
    InitVideo(width, height);
    InitAudio(rate, channels);
    if (!m_video.Present() && !m_audio.Present()) {
        Close();
        return 0;
    }
    // Read-ahead of the stream that waits for the other: at most
    // kVideoBacklogBytes of pictures and kAudioBacklogBytes of sound.
    if (m_video.Present() && m_audio.Present() &&
        m_backlog.Open(kVideoBacklogBytes, kAudioBacklogBytes) != 1) {
        Close();
        return 0;
    }
    m_stepEvent = CZMBase::NewEvent(1);
    m_duration = m_demuxer->GetDuration();
    m_reqWidth = width;
    m_reqHeight = height;
    m_reqRate = rate;
    m_reqChannels = channels;
    return 1;
}

uint32_t CZMPlayer::InitVideo(uint32_t width, uint32_t height)
{
    if (!(m_flags & ZM_PIPE_VIDEO) || !m_demuxer || m_demuxer->HasVideo() != 1)
        return 1;
    m_videoDecoder = CZMBase::NewVideoDecoder(m_demuxer->GetVideoCodec());
    if (!m_videoDecoder)
        return 1;
    uint32_t format = static_cast<uint32_t>(m_videoDecoder->GetFormat());
    if (width == 0)
        width = m_videoDecoder->GetWidth();
    if (height == 0)
        height = m_videoDecoder->GetHeight();
    const uint32_t showWidth = std::min(width, ZM_PREVIEW_MAX_WIDTH);
    const uint32_t showHeight = std::min(height, ZM_PREVIEW_MAX_HEIGHT);
    const uint32_t basicWidth = width > ZM_PREVIEW_MAX_WIDTH ? width : 0;
    const uint32_t basicHeight = height > ZM_PREVIEW_MAX_HEIGHT ? height : 0;

    if (m_videoEffect) {
        m_effectVideoFilter = CZMBase::NewVideoFilter();
        if (m_effectVideoFilter) {
            m_effectVideoFilter->SetFormat(AV_PIX_FMT_BGRA);
            m_effectVideoFilter->SetSize(showWidth, showHeight);
            m_effectVideoFilter->SetBasicSize(basicWidth, basicHeight);
            format = AV_PIX_FMT_BGRA;
        }
    }
    m_videoRenderer = CZMBase::NewVideoRenderer(format, showWidth, showHeight);
    if (!m_videoRenderer) {
        ReleaseVideoChain();
        return 1;
    }
    m_video.status = ZMStreamStatus::Reading;
    m_hasVideo = 1;
    if (!m_overlays.Watermark() && (m_flags & ZM_PIPE_WATERMARK))
        m_overlays.OpenWatermark(showWidth, showHeight);
    if (m_videoRenderer->GetFormat() != format) {
        format = m_videoRenderer->GetFormat();
        if (!m_videoFilter)
            m_videoFilter = CZMBase::NewVideoFilter();
        if (m_videoFilter)
            m_videoFilter->SetFormat(format);
    }
    if (!m_effectVideoFilter) {
        if (!m_videoFilter)
            m_videoFilter = CZMBase::NewVideoFilter();
        if (!m_videoFilter)
            return 1;
        m_videoFilter->SetFormat(format);
        m_videoFilter->SetSize(showWidth, showHeight);
        m_videoFilter->SetBasicSize(basicWidth, basicHeight);
    }
    return 1;
}

uint32_t CZMPlayer::InitAudio(uint32_t sampleRate, uint32_t channels)
{
    if (!(m_flags & ZM_PIPE_AUDIO) || !m_demuxer || m_demuxer->HasAudio() != 1)
        return 1;
    m_audioDecoder = CZMBase::NewAudioDecoder(m_demuxer->GetAudioCodec());
    if (!m_audioDecoder)
        return 1;
    uint32_t format = static_cast<uint32_t>(m_audioDecoder->GetFormat());
    const uint32_t decodedChannels = m_audioDecoder->GetChannels();
    uint64_t layout = m_audioDecoder->GetChanelsLayout();
    if (channels == 0 || channels == decodedChannels)
        channels = decodedChannels;
    else
        layout = 0;
    if (sampleRate == 0)
        sampleRate = m_audioDecoder->GetSampleRate();

    if (m_audioEffect) {
        m_effectAudioFilter = CZMBase::NewAudioFilter();
        if (m_effectAudioFilter) {
            m_effectAudioFilter->SetFormat(AV_SAMPLE_FMT_S16);
            m_effectAudioFilter->SetSampleRate(sampleRate);
            m_effectAudioFilter->SetChannels(channels);
            m_effectAudioFilter->SetChannelLayout(layout);
            format = AV_SAMPLE_FMT_S16;
        }
    }
    if (channels > 2) {
        // Down-mixed to stereo for the output.
        m_audioFilter = CZMBase::NewAudioFilter();
        if (m_audioFilter) {
            m_audioFilter->SetChannels(2);
            m_audioFilter->SetChannelLayout(0);
        }
        channels = 2;
        layout = 0;
    }
    m_audioRenderer = CZMBase::NewAudioRenderer(format, sampleRate, channels);
    if (!m_audioRenderer) {
        ReleaseAudioChain();
        return 1;
    }
    m_audio.status = ZMStreamStatus::Reading;
    m_hasAudio = 1;
    m_audioRate = sampleRate;
    if (m_audioRenderer->GetFormat() != format) {
        format = m_audioRenderer->GetFormat();
        if (!m_audioFilter)
            m_audioFilter = CZMBase::NewAudioFilter();
        if (m_audioFilter)
            m_audioFilter->SetFormat(format);
    }
    if (!m_effectAudioFilter) {
        if (!m_audioFilter)
            m_audioFilter = CZMBase::NewAudioFilter();
        if (!m_audioFilter)
            return 1;
        m_audioFilter->SetFormat(format);
        m_audioFilter->SetSampleRate(sampleRate);
        m_audioFilter->SetChannels(channels);
        m_audioFilter->SetChannelLayout(layout);
    }
    return 1;
}

void CZMPlayer::ReleaseVideoChain()
{
    ZMDrop(m_videoDecoder);
    ZMDrop(m_videoRenderer);
    ZMDrop(m_origRenderer);
    ZMDrop(m_origFilter);
    ZMDrop(m_videoFilter);
    ZMDrop(m_effectVideoFilter);
    m_video = ZMPlayStream{};
    m_hasVideo = 0;
    m_skipToTarget = false;
    m_origPicture = nullptr;
    m_pictureShown = false;
}

void CZMPlayer::ReleaseAudioChain()
{
    ZMDrop(m_audioDecoder);
    ZMDrop(m_audioRenderer);
    ZMDrop(m_audioFilter);
    ZMDrop(m_effectAudioFilter);
    m_audio = ZMPlayStream{};
    m_hasAudio = 0;
}

void CZMPlayer::ReleaseAll(bool keepDemuxer)
{
    ZMDrop(m_worker);
    if (!keepDemuxer)
        ZMDrop(m_demuxer);
    m_overlays.Release();
    ZMDrop(m_origWatermark);
    ReleaseVideoChain();
    ReleaseAudioChain();
    ZMDrop(m_stepEvent);
    m_backlog.Close();
}

void CZMPlayer::ResetMembers()
{
    m_video = ZMPlayStream{};
    m_audio = ZMPlayStream{};
    m_hasVideo = m_hasAudio = 0;
    m_origPicture = nullptr;
    m_pictureShown = false;
    m_inputEnded = false;
    m_lastShown = ZM_NOTIME;
    m_endReached = m_seekPending = m_fastSeek = 0;
    m_seekTarget = m_duration = m_clockAnchor = m_pauseTime = m_lastAudioTime = 0;
    m_nextWait = 0;
    m_stepCount = 0;
    m_speed = 100;
    m_audioRate = 0;
    ++m_epoch;
}

uint32_t CZMPlayer::Close()
{
    if (OnWorker()) {
        // From a callback inside a loop turn or command: the components in
        // use cannot go. Outside one, the last reference went at the end of
        // a turn: the worker is let go (it ends by itself) and does no more.
        if (m_inStep)
            return 0;
        UninitCommand();
        t_workerOf = nullptr;
        ReleaseAll(false);
        ResetMembers();
        m_reqWidth = m_reqHeight = m_reqRate = m_reqChannels = 0;
        return 1;
    }
    m_abortWait = true; // a frame step waiting on another thread lets go of the mutex
    Lock lock(this);
    m_abortWait = false;
    Stop();
    ReleaseAll(false);
    ResetMembers();
    m_reqWidth = m_reqHeight = m_reqRate = m_reqChannels = 0;
    return 1;
}

// ---------------------------------------------------------------- getters

uint32_t CZMPlayer::HasVideo()
{
    Lock lock(this);
    return m_hasVideo;
}

uint32_t CZMPlayer::HasAudio()
{
    Lock lock(this);
    return m_hasAudio;
}

uint32_t CZMPlayer::GetVideoWidth()
{
    Lock lock(this);
    return m_hasVideo ? m_videoDecoder->GetWidth() : 0;
}

uint32_t CZMPlayer::GetVideoHeight()
{
    Lock lock(this);
    return m_hasVideo ? m_videoDecoder->GetHeight() : 0;
}

uint32_t CZMPlayer::GetVideoAspectRatioX()
{
    Lock lock(this);
    return m_hasVideo ? m_videoDecoder->GetAspectRatioX() : 0;
}

uint32_t CZMPlayer::GetVideoAspectRatioY()
{
    Lock lock(this);
    return m_hasVideo ? m_videoDecoder->GetAspectRatioY() : 0;
}

uint32_t CZMPlayer::GetAudioSampleRate()
{
    Lock lock(this);
    return m_hasAudio ? m_audioDecoder->GetSampleRate() : 0;
}

uint32_t CZMPlayer::GetAudioChannels()
{
    Lock lock(this);
    return m_hasAudio ? m_audioDecoder->GetChannels() : 0;
}

uint64_t CZMPlayer::GetDuration()
{
    Lock lock(this);
    return m_demuxer ? m_duration : 0;
}

uint32_t CZMPlayer::CanSeek()
{
    Lock lock(this);
    return m_demuxer ? m_demuxer->CanSeek() : 0;
}

uint32_t CZMPlayer::GetProgrCount()
{
    Lock lock(this);
    return m_demuxer ? m_demuxer->GetProgrCount() : 0;
}

uint32_t CZMPlayer::GetVideoCount()
{
    Lock lock(this);
    return m_demuxer && (m_flags & ZM_PIPE_VIDEO) ? m_demuxer->GetVideoCount() : 0;
}

uint32_t CZMPlayer::GetAudioCount()
{
    Lock lock(this);
    return m_demuxer && (m_flags & ZM_PIPE_AUDIO) ? m_demuxer->GetAudioCount() : 0;
}

uint32_t CZMPlayer::GetSubtlCount()
{
    Lock lock(this);
    return m_demuxer && (m_flags & ZM_PIPE_SUBTITLE) ? m_demuxer->GetSubtlCount() : 0;
}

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
    if (m_audio.status == ZMStreamStatus::Finishing && !m_audio.frame)
        FinishSound();
    if (Finished())
        return EndOfMedia();
    if (PlayStep() || ShowStep() || DecodeStep() || ReadStep())
        return 1;
    return PaceStep();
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
    if (m_audioRenderer->Render(a) == 1) {
        m_audio.frame = nullptr;
        return true;
    }
    m_nextWait = std::min<uint64_t>(m_nextWait, 20000);
    return false;
}

void CZMPlayer::CompleteSeek(uint64_t time)
{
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
        // and capture, and the loop rests until the stepping caller pauses it.
        m_pictureShown = true;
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
        return;
    }
    m_video.frame = nullptr;
    m_origPicture = nullptr;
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
    void* d = video ? m_videoDecoder->Decode(nullptr) : m_audioDecoder->Decode(nullptr);
    if (d) {
        s.frame = process(d);
        return true;
    }
    if (s.status != ZMStreamStatus::Draining)
        return false;
    d = video ? m_videoDecoder->Flush() : m_audioDecoder->Flush();
    if (d) {
        s.frame = process(d);
        return true;
    }
    if (video) {
        s.status = ZMStreamStatus::Ended;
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
        } else if (!s.frame) {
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
    // anyway: those no other picture refers to need not be decoded at all.
    const uint64_t pts = CZMBase::GetPacketPTS(pkt);
    const bool skip = m_seekPending && !m_fastSeek && !m_stepScan && pts != ZM_NOTIME && pts < m_seekTarget;
    if (skip != m_skipToTarget) {
        m_videoDecoder->SendLateTime(skip ? kSkipLate : 0);
        m_skipToTarget = skip;
    }
    void* d = m_videoDecoder->Decode(pkt);
    if (m_overlays.Source() == CZMOverlayFeed::kClosedCaptions)
        m_overlays.DecodeSubtitle(pkt); // captions travel inside the picture packets
    CZMBase::FreePacket(pkt);
    if (d)
        m_video.frame = ProcessVideoFrame(d);
}

void CZMPlayer::DecodeAudioPacket(void* pkt)
{
    void* d = m_audioDecoder->Decode(pkt);
    CZMBase::FreePacket(pkt);
    if (d)
        m_audio.frame = ProcessAudioFrame(d);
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

// ---------------------------------------------------------------- transport

uint32_t CZMPlayer::MakeWorker()
{
    m_worker = CZMBase::NewThread(&CZMPlayerThunks::Loop, &CZMPlayerThunks::Init, &CZMPlayerThunks::Exit,
                                  this, 2);
    return m_worker ? 1 : 0;
}

uint32_t CZMPlayer::ResetDemuxer()
{
    if (!m_demuxer)
        return 0;
    if (IZMDemuxer* subtitles = m_overlays.SubtitleFile())
        subtitles->Reopen();
    return m_demuxer->Reopen();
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
            m_clockAnchor += now - m_pauseTime;
            if (m_audioRenderer)
                m_audioRenderer->Restart();
        } else if (status == ZM_THREAD_STOPPED) {
            if (!m_seekPending && ResetDemuxer() != 1)
                return 0;
            m_clockAnchor = now;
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
        const uint32_t r = m_worker->Pause();
        if (m_audioRenderer)
            m_audioRenderer->Pause();
        return r;
    }
    if (status == ZM_THREAD_STOPPED) {
        if (!m_seekPending && ResetDemuxer() != 1)
            return 0;
        m_clockAnchor = m_pauseTime = now;
    }
    return m_worker->Pause();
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
    m_seekTarget = m_lastAudioTime = 0;
    m_stepCount = 0;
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
    m_lastAudioTime = 0;
    m_seekTarget = time;
    m_fastSeek = fast;
    m_seekPending = 1;
    m_endReached = 0;
    ++m_epoch;
    if (!m_demuxer)
        return 0;
    IZMDemuxer* subtitles = m_overlays.SubtitleFile();
    if (subtitles && subtitles->CanSeek() != 1)
        subtitles->Reopen();
    if (m_demuxer->CanSeek() == 1) {
        m_overlays.SeekSubtitleFile(time);
        return m_demuxer->Seek(time);
    }
    return m_demuxer->Reopen();
}

uint32_t CZMPlayer::Seek(uint64_t time)
{
    Lock lock(this);
    if (CanSeek() != 1)
        return 0;
    if (!m_worker)
        return SeekCommand(time, 0);
    bool ran = false;
    uint32_t r = RunCommand([&]() -> uint32_t {
        ran = OnWorker();
        return SeekCommand(time, 0);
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

uint32_t CZMPlayer::FastSeek(uint64_t time)
{
    Lock lock(this);
    if (CanSeek() != 1)
        return 0;
    if (!m_worker)
        return SeekCommand(time, 1);
    bool ran = false;
    uint32_t r = RunCommand([&]() -> uint32_t {
        ran = OnWorker();
        return SeekCommand(time, 1);
    });
    if (ran)
        return 1;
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
    return 1;
}

uint32_t CZMPlayer::FrameStep(int32_t count)
{
    CZMRef<CZMPlayer> alive = CZMRef<CZMPlayer>::Share(this);
    Lock lock(this);
    if (OnWorker() || !m_hasVideo)
        return 0; // the loop cannot wait for its own steps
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
    if (t == 0 && m_seekPending && !m_video.Present())
        t = m_seekTarget;
    *out = t;
    return 1;
}

uint64_t CZMPlayer::GetPlayTime()
{
    Lock lock(this);
    if (!m_worker)
        return 0;
    uint64_t t = 0;
    return RunCommand([&] { return TimeCommand(&t); }) == 1 ? t : 0;
}

uint32_t CZMPlayer::IsCompleted()
{
    Lock lock(this);
    if (!m_worker || m_worker->GetStatus() != ZM_THREAD_RUNNING)
        return 0;
    return m_worker->IsCompleted();
}

// ---------------------------------------------------------------- one picture while parked

uint32_t CZMPlayer::ShowVideoFrame()
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    if (m_worker && m_worker->GetStatus() == ZM_THREAD_RUNNING) {
        if (m_worker->IsCompleted() == 1)
            return ShowCommand();
        return 1;
    }
    if (Pause() != 1 || !m_worker)
        return 0;
    return RunCommand([&] { return ShowCommand(); });
}

uint32_t CZMPlayer::ShowCommand()
{
    if (!m_video.Present())
        return 0;
    if (!m_video.frame || (m_videoEffect && m_videoEffect->IsChanged() == 1)) {
        m_video.frame = GetVideoChangedFrame();
        m_pictureShown = false;
    }
    if (!m_origPicture && m_origFilter) {
        void* orig = m_origFilter->GetChangedFrame();
        if (orig && m_origWatermark)
            orig = m_origWatermark->Blend(orig);
        m_origPicture = orig;
    }
    for (;;) {
        while (!m_video.frame) {
            if ((m_video.frame = ProcessVideoFrame(nullptr)) != nullptr)
                break;
            if (void* d = m_videoDecoder->Decode(nullptr)) {
                m_video.frame = ProcessVideoFrame(d);
                continue;
            }
            void* pkt = m_backlog.Take(true);
            if (!pkt && !m_inputEnded) {
                pkt = m_demuxer->GetPacket();
                if (!pkt)
                    m_inputEnded = true;
            }
            if (pkt) {
                if (m_demuxer->IsVideoPacket(pkt) == 1) {
                    DecodeVideoPacket(pkt);
                } else if (m_demuxer->IsAudioPacket(pkt) == 1 && m_audio.status == ZMStreamStatus::Reading &&
                           m_backlog.IsOpen()) {
                    if (m_backlog.OverBound(false)) {
                        CZMBase::DebugLog("warning: audio queue buffer overflow\r\n");
                        m_backlog.Clear(false);
                    }
                    m_backlog.Put(pkt, false);
                } else {
                    if (m_overlays.Source() == CZMOverlayFeed::kEmbeddedSubtitles &&
                        m_demuxer->IsSubtlPacket(pkt) == 1)
                        m_overlays.DecodeSubtitle(pkt);
                    CZMBase::FreePacket(pkt);
                }
                continue;
            }
            if (m_video.status == ZMStreamStatus::Reading)
                m_video.status = ZMStreamStatus::Draining;
            if (void* d = m_videoDecoder->Flush()) {
                m_video.frame = ProcessVideoFrame(d);
                continue;
            }
            if ((m_video.frame = GetVideoChangedFrame()) == nullptr)
                return 1;
            m_endReached = 1;
        }
        if (m_seekPending && !m_endReached && !m_fastSeek &&
            CZMBase::GetFrameTime(m_video.frame) < m_seekTarget) {
            m_video.frame = nullptr;
            continue;
        }
        if (m_origRenderer) {
            if (m_origPicture)
                m_origRenderer->DirectRender(m_origPicture);
            else if (!m_endReached) {
                m_video.frame = nullptr;
                continue;
            }
        }
        m_videoRenderer->DirectRender(m_video.frame);
        return 1;
    }
}

// ---------------------------------------------------------------- capture

uint8_t* CZMPlayer::CaptureVideoImage(uint32_t width, uint32_t height)
{
    Lock lock(this);
    if (!m_hasVideo)
        return nullptr;
    uint8_t* result = nullptr;
    RunCommand([&] { return CaptureCommand(&result, width, height); });
    return result;
}

uint32_t CZMPlayer::CaptureCommand(uint8_t** out, uint32_t width, uint32_t height)
{
    if (!m_video.Present())
        return 0;
    if (WorkerRunning()) {
        for (int turn = 0; turn < kMaxScanTurns && !m_video.frame; ++turn)
            if (ThreadLoop() != 1)
                break;
    } else if (!m_video.frame) {
        ShowCommand();
    }
    void* p = m_video.frame;
    if (!p)
        return 1;
    CZMRef<IZMFrameConfig> record(CZMBase::NewFrameConfig());
    if (!record)
        return 1;
    record->SetFrameConfig(p);
    const uint32_t pw = record->GetVideoWidth(), ph = record->GetVideoHeight();
    // The same largest side as thumbnails: the BMP sizes stay far inside 32 bits.
    width = std::min(width ? width : pw, ZM_MAX_IMAGE_SIDE);
    height = std::min(height ? height : ph, ZM_MAX_IMAGE_SIDE);
    CZMRef<IZMVideoFilter> filter;
    if (record->GetVideoFormat() != AV_PIX_FMT_BGRA || width != pw || height != ph) {
        filter.reset(CZMBase::NewVideoFilter());
        if (!filter) {
            record->SetFrameConfig(nullptr);
            return 1;
        }
        filter->SetFormat(AV_PIX_FMT_BGRA);
        filter->SetSize(width, height);
        filter->SetPadAndColor(0, 0);
        p = filter->ProcessFrame(p);
    }
    if (p) {
        record->SetFrameConfig(p);
        CZMBase::AllocImage(out, record.get());
    }
    record->SetFrameConfig(nullptr);
    return 1;
}

uint32_t CZMPlayer::FreeVideoImage(uint8_t* buffer)
{
    Lock lock(this);
    return CZMBase::FreeImage(buffer);
}

// ---------------------------------------------------------------- picture and sound settings

IZMVideoFilter* CZMPlayer::PictureFilter() const
{
    return m_effectVideoFilter ? m_effectVideoFilter : m_videoFilter;
}

IZMAudioFilter* CZMPlayer::SoundFilter() const
{
    return m_audioFilter ? m_audioFilter : m_effectAudioFilter;
}

template <class Fn>
uint32_t CZMPlayer::PictureSetting(Fn&& fn, bool redisplay)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_video.Present())
            return 0;
        IZMVideoFilter* f = PictureFilter();
        const uint32_t r = f ? fn(f) : 0;
        if (redisplay)
            DropPictureIfParked();
        return r;
    });
}

uint32_t CZMPlayer::SetVideoDeinterlace(uint32_t on)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_video.Present())
            return 0;
        if (m_origFilter)
            m_origFilter->SetDeinterlaceFlag(on);
        IZMVideoFilter* f = PictureFilter();
        const uint32_t r = f ? f->SetDeinterlaceFlag(on) : 0;
        m_video.frame = nullptr;
        m_pictureShown = false;
        m_origPicture = nullptr;
        return r;
    });
}

uint32_t CZMPlayer::SetVideoBrightness(uint32_t percent)
{
    return PictureSetting([&](IZMVideoFilter* f) { return f->SetBrightness(percent); }, true);
}

uint32_t CZMPlayer::SetVideoAspectRatio(uint32_t x, uint32_t y)
{
    return PictureSetting([&](IZMVideoFilter* f) { return f->SetBasicAspectRatio(x, y); }, true);
}

uint32_t CZMPlayer::SetVideoFrameRate(uint32_t num, uint32_t den)
{
    return PictureSetting([&](IZMVideoFilter* f) { return f->SetFrameRate(num, den); }, false);
}

uint32_t CZMPlayer::SetVideoRotate(uint32_t degrees)
{
    return PictureSetting([&](IZMVideoFilter* f) { return f->SetRotate(degrees); }, true);
}

uint32_t CZMPlayer::SetVideoMirror(uint32_t mirror)
{
    return PictureSetting([&](IZMVideoFilter* f) { return f->SetMirror(mirror); }, true);
}

uint32_t CZMPlayer::SetVideoCrop(double x, double y, double w, double h)
{
    // The unprocessed view marks the crop rectangle on the whole picture.
    return PictureSetting(
        [&](IZMVideoFilter* f) {
            if (IZMWatermarkBlender* b = OrigWatermark())
                b->SetCropRect(x, y, w, h);
            if (!WorkerRunning())
                m_origPicture = nullptr;
            return f->SetCropf(x, y, w, h);
        },
        true);
}

IZMWatermarkBlender* CZMPlayer::OrigWatermark()
{
    if (!m_origWatermark)
        m_origWatermark = CZMBase::NewWatermarkBlender(320, 240);
    return m_origWatermark;
}

uint32_t CZMPlayer::SetVideoPadAndColor(uint32_t mode, uint32_t rgb)
{
    return PictureSetting([&](IZMVideoFilter* f) { return f->SetPadAndColor(mode, rgb); }, true);
}

uint32_t CZMPlayer::SetAudioVolume(uint32_t percent)
{
    Lock lock(this);
    if (!m_hasAudio)
        return 0;
    return RunCommand([&]() -> uint32_t {
        IZMAudioFilter* f = m_audio.Present() ? SoundFilter() : nullptr;
        return f ? f->SetVolume(percent) : 0;
    });
}

uint32_t CZMPlayer::SetAudioDelay(int64_t us)
{
    Lock lock(this);
    if (!m_hasAudio)
        return 0;
    return RunCommand([&]() -> uint32_t {
        IZMAudioFilter* f = m_audio.Present() ? SoundFilter() : nullptr;
        return f ? f->SetDelay(us) : 0;
    });
}

uint32_t CZMPlayer::SetVideoView(void* view)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&] { return m_video.Present() ? m_videoRenderer->SetView(view) : 0u; });
}

uint32_t CZMPlayer::SetVideoMaxShowRate(uint32_t fps)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&] { return m_video.Present() ? m_videoRenderer->SetMaxFrameRate(fps) : 0u; });
}

uint32_t CZMPlayer::SetVideoFrameHandle(ZMFrameCallback fn, void* user)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&] { return m_video.Present() ? m_videoRenderer->SetFrameHandle(fn, user) : 0u; });
}

uint32_t CZMPlayer::SetAudioFrameHandle(ZMFrameCallback fn, void* user)
{
    Lock lock(this);
    if (!m_hasAudio)
        return 0;
    return RunCommand([&] { return m_audio.Present() ? m_audioRenderer->SetFrameHandle(fn, user) : 0u; });
}

// ---------------------------------------------------------------- the unprocessed view

uint32_t CZMPlayer::AllocOrignalVideoRenderer()
{
    if (m_origRenderer)
        return 1;
    const uint32_t format = static_cast<uint32_t>(m_videoDecoder->GetFormat());
    const uint32_t width = std::min(m_videoDecoder->GetWidth(), ZM_PREVIEW_MAX_WIDTH);
    const uint32_t height = std::min(m_videoDecoder->GetHeight(), ZM_PREVIEW_MAX_HEIGHT);
    m_origRenderer = CZMBase::NewVideoRenderer(format, width, height);
    if (!m_origRenderer)
        return 0;
    if (!m_origFilter && (m_origFilter = CZMBase::NewVideoFilter()) != nullptr) {
        m_origFilter->SetFormat(m_videoRenderer->GetFormat());
        m_origFilter->SetSize(width, height);
    }
    OrigWatermark();
    return 1;
}

uint32_t CZMPlayer::SetOrignalVideoView(void* view)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_video.Present())
            return 0;
        if (!view) {
            ZMDrop(m_origRenderer);
            return 1;
        }
        return AllocOrignalVideoRenderer() == 1 ? m_origRenderer->SetView(view) : 0;
    });
}

uint32_t CZMPlayer::SetOrignalVideoMaxShowRate(uint32_t fps)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_video.Present() || AllocOrignalVideoRenderer() != 1)
            return 0;
        return m_origRenderer->SetMaxFrameRate(fps);
    });
}

uint32_t CZMPlayer::SetOrignalVideoFrameHandle(ZMFrameCallback fn, void* user)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_video.Present() || AllocOrignalVideoRenderer() != 1)
            return 0;
        return m_origRenderer->SetFrameHandle(fn, user);
    });
}

uint32_t CZMPlayer::SetOrignalAudioFrameHandle(ZMFrameCallback, void*)
{
    Lock lock(this);
    return m_hasAudio;
}

// The crop border is drawn by the unprocessed view's watermark blender; a
// blender that cannot be made leaves nothing to set (and is no failure).
uint32_t CZMPlayer::SetVideoCropBorderScale(uint32_t scale)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!WorkerRunning())
            m_origPicture = nullptr;
        IZMWatermarkBlender* b = OrigWatermark();
        return b ? b->SetBorderScale(scale) : 1;
    });
}

uint32_t CZMPlayer::EnableVideoCropBorder(uint32_t on)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!WorkerRunning())
            m_origPicture = nullptr;
        IZMWatermarkBlender* b = OrigWatermark();
        return b ? b->EnableCropBorder(on) : 1;
    });
}

// ---------------------------------------------------------------- stream selection

uint32_t CZMPlayer::SetProgrIndex(uint32_t index)
{
    Lock lock(this);
    if (OnWorker())
        return 0;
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
    }
    return 1;
}

uint32_t CZMPlayer::SetVideoIndex(uint32_t index)
{
    Lock lock(this);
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
    if (!(m_flags & ZM_PIPE_CLOSED_CAPTION))
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_demuxer || !m_video.Present() || m_demuxer->SetSubtlIndex(static_cast<uint32_t>(-1)) != 1)
            return 0;
        if (on == (m_overlays.Source() == CZMOverlayFeed::kClosedCaptions ? 1u : 0u))
            return 1;
        ClearSubtitleSource();
        if (on == 1)
            InitCC();
        return 1;
    });
}

// ---------------------------------------------------------------- subtitle style and watermark

// One value to the subtitle blender (text styles only while the subtitles
// are text); the paused picture is drawn anew at the next ShowVideoFrame.
template <class Fn>
uint32_t CZMPlayer::SubtitleStyle(bool text, Fn&& fn)
{
    Lock lock(this);
    auto blender = [&] { return text ? m_overlays.TextBlender() : m_overlays.SubtitleBlender(); };
    if (!blender())
        return 0;
    return RunCommand([&]() -> uint32_t {
        IZMSubtitleBlender* b = blender();
        if (!b)
            return 0;
        fn(b);
        DropPictureIfParked();
        return 1;
    });
}

// One value to the watermark blender, or (text styles) to its text part.
template <class Fn>
uint32_t CZMPlayer::WatermarkSetting(Fn&& fn)
{
    Lock lock(this);
    if (!m_overlays.Watermark())
        return 0;
    return RunCommand([&]() -> uint32_t {
        IZMWatermarkBlender* watermark = m_overlays.Watermark();
        if (!watermark)
            return 0;
        if constexpr (std::is_invocable_v<Fn, IZMSubtitleBlender2*>) {
            IZMSubtitleBlender2* t = watermark->GetTextBlender();
            if (!t)
                return 0;
            fn(t);
        } else {
            fn(watermark);
        }
        DropPictureIfParked();
        return 1;
    });
}

#define ZM_SUBTITLE_STYLE(Name, Params, text, Call)                                 \
    uint32_t CZMPlayer::Name Params                                                \
    {                                                                              \
        return SubtitleStyle(text, [&](IZMSubtitleBlender* b) { b->Call; });       \
    }
ZM_SUBTITLE_STYLE(SetSubtlAlpha, (uint32_t alpha), false, SetAlpha(alpha))
ZM_SUBTITLE_STYLE(SetSubtlScale, (uint32_t x, uint32_t y), false, SetScale(x, y))
ZM_SUBTITLE_STYLE(SetSubtlDelay, (int64_t us), false, SetDelay(us))
ZM_SUBTITLE_STYLE(SetSubtlTextFont, (const char* name), true, SetTextFont(name))
ZM_SUBTITLE_STYLE(SetSubtlTextFontFile, (const char* path), true, SetTextFontFile(path))
ZM_SUBTITLE_STYLE(SetSubtlTextSize, (uint32_t size), true, SetTextSize(size))
ZM_SUBTITLE_STYLE(SetSubtlTextBold, (uint32_t on), true, SetTextBold(on))
ZM_SUBTITLE_STYLE(SetSubtlTextItalic, (uint32_t on), true, SetTextItalic(on))
ZM_SUBTITLE_STYLE(SetSubtlTextUnderline, (uint32_t on), true, SetTextUnderline(on))
ZM_SUBTITLE_STYLE(SetSubtlTextStrikeout, (uint32_t on), true, SetTextStrikeout(on))
ZM_SUBTITLE_STYLE(SetSubtlTextColor, (uint32_t argb), true, SetTextColor(argb))
ZM_SUBTITLE_STYLE(SetSubtlTextShadowColor, (uint32_t argb), true, SetTextShadowColor(argb))
ZM_SUBTITLE_STYLE(SetSubtlTextOutlineColor, (uint32_t argb), true, SetTextOutlineColor(argb))
ZM_SUBTITLE_STYLE(SetSubtlTextShadowOffset, (double offset), true, SetTextShadowOffset(offset))
ZM_SUBTITLE_STYLE(SetSubtlTextOutlineSize, (double size), true, SetTextOutlineSize(size))
#undef ZM_SUBTITLE_STYLE

#define ZM_WATERMARK(Name, Params, Blender, Call)                            \
    uint32_t CZMPlayer::Name Params                                                \
    {                                                                              \
        return WatermarkSetting([&](Blender* b) { b->Call; });                     \
    }
ZM_WATERMARK(SetWatermarkText, (const char* text), IZMWatermarkBlender, SetText(text))
ZM_WATERMARK(SetWatermarkImage, (IZMStream* stream), IZMWatermarkBlender, SetImage(stream))
ZM_WATERMARK(SetWatermarkCImage, (IZMStream* stream), IZMWatermarkBlender, SetCImage(stream))
ZM_WATERMARK(SetWatermarkTextAlpha, (uint32_t alpha), IZMSubtitleBlender2, SetAlpha(alpha))
ZM_WATERMARK(SetWatermarkTextScale, (uint32_t x, uint32_t y), IZMSubtitleBlender2, SetScale(x, y))
ZM_WATERMARK(SetWatermarkTextFont, (const char* name), IZMSubtitleBlender2, SetTextFont(name))
ZM_WATERMARK(SetWatermarkTextFontFile, (const char* path), IZMSubtitleBlender2, SetTextFontFile(path))
ZM_WATERMARK(SetWatermarkTextSize, (uint32_t size), IZMSubtitleBlender2, SetTextSize(size))
ZM_WATERMARK(SetWatermarkTextBold, (uint32_t on), IZMSubtitleBlender2, SetTextBold(on))
ZM_WATERMARK(SetWatermarkTextItalic, (uint32_t on), IZMSubtitleBlender2, SetTextItalic(on))
ZM_WATERMARK(SetWatermarkTextUnderline, (uint32_t on), IZMSubtitleBlender2, SetTextUnderline(on))
ZM_WATERMARK(SetWatermarkTextStrikeout, (uint32_t on), IZMSubtitleBlender2, SetTextStrikeout(on))
ZM_WATERMARK(SetWatermarkTextColor, (uint32_t argb), IZMSubtitleBlender2, SetTextColor(argb))
ZM_WATERMARK(SetWatermarkTextShadowColor, (uint32_t argb), IZMSubtitleBlender2, SetTextShadowColor(argb))
ZM_WATERMARK(SetWatermarkTextOutlineColor, (uint32_t argb), IZMSubtitleBlender2, SetTextOutlineColor(argb))
ZM_WATERMARK(SetWatermarkTextShadowOffset, (double offset), IZMSubtitleBlender2, SetTextShadowOffset(offset))
ZM_WATERMARK(SetWatermarkTextOutlineSize, (double size), IZMSubtitleBlender2, SetTextOutlineSize(size))
ZM_WATERMARK(SetWatermarkImageAlpha, (uint32_t alpha), IZMWatermarkBlender, SetImageAlpha(alpha))
ZM_WATERMARK(SetWatermarkImageScale, (uint32_t x, uint32_t y), IZMWatermarkBlender, SetImageScale(x, y))
ZM_WATERMARK(SetWatermarkTextPosition, (double x, double y), IZMWatermarkBlender, SetTextPosition(x, y))
ZM_WATERMARK(SetWatermarkImagePosition, (double x, double y), IZMWatermarkBlender, SetImagePosition(x, y))
ZM_WATERMARK(SetWatermarkTextLayerTopmost, (uint32_t on), IZMWatermarkBlender, SetTextLayerTopmost(on))
ZM_WATERMARK(SetWatermarkBorderScale, (uint32_t scale), IZMWatermarkBlender, SetBorderScale(scale))
ZM_WATERMARK(EnableWatermarkTextBorder, (uint32_t on), IZMWatermarkBlender, EnableTextBorder(on))
ZM_WATERMARK(EnableWatermarkImageBorder, (uint32_t on), IZMWatermarkBlender, EnableImageBorder(on))
#undef ZM_WATERMARK

// The width or height of the watermark's text or picture, as fractions of
// the frame; 0 without a watermark or without that part.
double CZMPlayer::WatermarkSize(bool text, bool width)
{
    Lock lock(this);
    double value = 0.0;
    IZMWatermarkBlender* watermark = m_overlays.Watermark();
    if (!watermark || (text ? watermark->HasText() : watermark->HasImage()) != 1)
        return 0.0;
    RunCommand([&]() -> uint32_t {
        IZMWatermarkBlender* b = m_overlays.Watermark();
        if (!b)
            return 0;
        double* w = width ? &value : nullptr;
        double* h = width ? nullptr : &value;
        text ? b->GetTextRect(nullptr, nullptr, w, h) : b->GetImageRect(nullptr, nullptr, w, h);
        return 1;
    });
    return value;
}

double CZMPlayer::GetWatermarkTextWidth() { return WatermarkSize(true, true); }
double CZMPlayer::GetWatermarkTextHeight() { return WatermarkSize(true, false); }
double CZMPlayer::GetWatermarkImageWidth() { return WatermarkSize(false, true); }
double CZMPlayer::GetWatermarkImageHeight() { return WatermarkSize(false, false); }
