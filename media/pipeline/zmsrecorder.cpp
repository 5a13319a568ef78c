/*
 * Steers a recording through four states, with the file work left to m_rec. Start and Pause both
 * open a run when none is going, and otherwise switch between recording and paused. Stop finishes
 * the run, and the next Start or Pause reopens the output. Frames are taken only between those two
 * points, and Close stops before it lets the output go.
 */
#include "zmsrecorder.h"

#include "base/izmeffect.h"

IZMRecorder* CZMSRecorder::NewInstance(uint32_t flags)
{
    return new (std::nothrow) CZMSRecorder(flags);
}

IZMRecorder* CZMBase::NewSRecorder(uint32_t flags)
{
    return CZMSRecorder::NewInstance(flags);
}

CZMSRecorder::CZMSRecorder(uint32_t flags) : CZMRecorderBase(flags, 0) {}

CZMSRecorder::~CZMSRecorder()
{
    // Closed here, while the slots still exist; the base class's destructor runs after they are
    // gone.
    Close();
}

uint32_t CZMSRecorder::Open(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                            ZMAudioSettings* audioCfg)
{
    CZMAutoLock lock(m_mutex);
    return OpenRecording(out, formatName, videoCfg, audioCfg);
}

uint32_t CZMSRecorder::Close()
{
    CZMAutoLock lock(m_mutex);
    // Stop locks m_mutex again while it is held here, so the mutex must let one thread lock it
    // twice.
    const uint32_t result = Stop();
    m_rec.Close();
    m_state = kNew;
    ClearTimeLine();
    return result;
}

// A new run: the header (the output reopened after a Stop) and a fresh time line.
uint32_t CZMSRecorder::BeginRun(uint64_t now, bool pausing)
{
    // Only a stopped recorder reopens; a new one still has the output that Open set up. On failure
    // the state stays as it was.
    if (m_state == kStopped && m_rec.Reopen() != 1)
        return 0;
    if (m_rec.WriteHeader() != 1)
        return 0;
    m_rec.ResetTimes(0);
    BeginTimeLine(now, pausing);
    return 1;
}

uint32_t CZMSRecorder::Start()
{
    CZMAutoLock lock(m_mutex);
    if (!HasAny())
        return 0;
    const uint64_t now = CZMBase::MDate();
    if (m_state == kNew || m_state == kStopped) {
        if (BeginRun(now, false) != 1)
            return 0;
    } else if (m_state == kPaused) {
        m_rec.ResumeFromPause();
        ResumeTimeLine(now);
    }
    m_state = kRecording;
    return 1;
}

uint32_t CZMSRecorder::Pause()
{
    CZMAutoLock lock(m_mutex);
    if (!HasAny())
        return 0;
    const uint64_t now = CZMBase::MDate();
    if (m_state == kNew || m_state == kStopped) {
        // A pause with no run going opens one already paused: the header is written, and frames
        // are previewed but not recorded until Start.
        if (BeginRun(now, true) != 1)
            return 0;
    } else if (m_state == kRecording) {
        m_rec.SavePausePoint();
        PauseTimeLine(now);
    }
    m_state = kPaused;
    return 1;
}

uint32_t CZMSRecorder::Stop()
{
    CZMAutoLock lock(m_mutex);
    if (m_videoEffect && m_rec.HasVideo() == 1)
        m_videoEffect->Uninit();
    if (m_audioEffect && m_rec.HasAudio() == 1)
        m_audioEffect->Uninit();
    const uint32_t result = FinishRun();
    m_videoSlot.reset();
    m_audioSlot.reset();
    // The next run's first frame of each kind sets its effect up again, since its size or sound
    // may differ.
    m_videoEffectReady = m_audioEffectReady = false;
    m_recordTime = 0;
    // A recorder that never ran stays new, so that its first run does not go through Reopen.
    if (m_state != kNew)
        m_state = kStopped;
    return result;
}

uint32_t CZMSRecorder::Write(bool video, void* frame)
{
    CZMAutoLock lock(m_mutex);
    if (!frame || !Has(video) || (m_state != kRecording && m_state != kPaused))
        return 0;
    const uint64_t t = Stamp(frame, video);
    if (t == ZM_NOTIME)
        return 1; // earlier than the delay
    ZMFramePtr& slot = video ? m_videoSlot : m_audioSlot;
    if (m_rec.Take(video, slot, static_cast<const AVFrame*>(frame), t) != 1)
        return 0;
    // An effect learns the shape of what it works on from the first frame.
    if (video && m_videoEffect && !m_videoEffectReady) {
        m_videoEffect->Init(static_cast<uint32_t>(slot->width), static_cast<uint32_t>(slot->height));
        m_videoEffectReady = true;
    } else if (!video && m_audioEffect && !m_audioEffectReady) {
        m_audioEffect->Init(static_cast<uint32_t>(slot->sample_rate),
                            static_cast<uint32_t>(slot->ch_layout.nb_channels));
        m_audioEffectReady = true;
    }
    // Paused: filtered and previewed, not recorded.
    const uint64_t reached = m_rec.Record(video, slot.get(), m_state == kRecording);
    // ZM_NOTIME means the recording did not move, so the last time reached stands.
    if (reached != ZM_NOTIME)
        m_recordTime = reached;
    return 1;
}

uint64_t CZMSRecorder::GetRecordTime()
{
    CZMAutoLock lock(m_mutex);
    return m_state == kNew ? 0 : m_recordTime;
}

uint32_t CZMSRecorder::ShowVideoFrame()
{
    CZMAutoLock lock(m_mutex);
    if (m_rec.HasVideo() != 1 || !m_rec.Preview().Renderer())
        return 0;
    return m_rec.ShowFrame(m_videoEffect);
}
