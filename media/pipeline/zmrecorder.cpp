#include "zmrecorder.h"

#include "base/izmeffect.h"

#include <initializer_list>

namespace {

// How long an idle worker waits for a frame before it looks for commands
// again (a write wakes it at once, without waiting for the worker itself).
constexpr uint64_t kIdleWait = 20000;
// A write looks at the worker this often while it waits for the slot.
constexpr uint64_t kWaitSlice = 100000;

uint32_t LoopThunk(void* user);
uint32_t InitThunk(void* user);
uint32_t ExitThunk(void* user);

} // namespace

struct CZMRecorderThunks {
    static uint32_t Loop(CZMRecorder* r) { return r->ThreadLoop(); }
    static uint32_t Init(CZMRecorder* r)
    {
        r->InitCommand();
        return 1;
    }
    static uint32_t Exit(CZMRecorder* r)
    {
        r->UninitCommand();
        return 1;
    }
};

namespace {
uint32_t LoopThunk(void* user) { return CZMRecorderThunks::Loop(static_cast<CZMRecorder*>(user)); }
uint32_t InitThunk(void* user) { return CZMRecorderThunks::Init(static_cast<CZMRecorder*>(user)); }
uint32_t ExitThunk(void* user) { return CZMRecorderThunks::Exit(static_cast<CZMRecorder*>(user)); }
} // namespace

IZMRecorder* CZMRecorder::NewInstance(uint32_t flags)
{
    return new (std::nothrow) CZMRecorder(flags);
}

IZMRecorder* CZMBase::NewRecorder(uint32_t flags)
{
    return CZMRecorder::NewInstance(flags);
}

CZMRecorder::CZMRecorder(uint32_t flags) : CZMRecorderBase(flags, kTimeMutex) {}

CZMRecorder::~CZMRecorder()
{
    Close();
}

uint32_t CZMRecorder::Open(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                           ZMAudioSettings* audioCfg)
{
    CZMAutoLock lock(m_mutex);
    if (OpenRecording(out, formatName, videoCfg, audioCfg) != 1)
        return 0;
    bool ok = true;
    for (Slot* s : {&m_video, &m_audio}) {
        if (!Has(s == &m_video))
            continue;
        s->free = CZMBase::NewEvent(0);
        ok = ok && s->free && s->free->Set() == 1;
    }
    m_event = CZMBase::NewEvent(1);
    if (!ok || !m_event) {
        Close();
        return 0;
    }
    return 1;
}

uint32_t CZMRecorder::Close()
{
    CZMAutoLock lock(m_mutex);
    const uint32_t result = Stop();
    ZMDrop(m_worker);
    m_rec.Close();
    for (Slot* s : {&m_video, &m_audio}) {
        ZMDrop(s->free);
        s->frame.reset();
        s->work.reset();
    }
    ZMDrop(m_event);
    ClearTimeLine();
    return result;
}

// The worker exists and its output is open with a header: made on first
// use, the output reopened after a Stop.
uint32_t CZMRecorder::PrepareRun(bool pausing)
{
    if (!HasAny())
        return 0;
    if (!m_worker) {
        if (m_rec.WriteHeader() != 1)
            return 0;
        m_worker = CZMBase::NewThread(LoopThunk, InitThunk, ExitThunk, this, 2);
        if (!m_worker)
            return 0;
    } else if (m_worker->GetStatus() == ZM_THREAD_STOPPED) {
        if (m_rec.Reopen() != 1 || m_rec.WriteHeader() != 1)
            return 0;
    } else {
        return 1;
    }
    BeginTimeLine(CZMBase::MDate(), pausing);
    return 1;
}

uint32_t CZMRecorder::Start()
{
    CZMAutoLock lock(m_mutex);
    if (PrepareRun(false) != 1)
        return 0;
    if (m_pausing) {
        // The pause does not count on the wall clock of untimed frames.
        ResumeTimeLine(CZMBase::MDate());
        ZMRunCommand(m_worker, [this] { return PauseCommand(false); });
        m_pausing = false;
    }
    return m_worker->Start();
}

uint32_t CZMRecorder::Pause()
{
    CZMAutoLock lock(m_mutex);
    if (PrepareRun(true) != 1)
        return 0;
    if (!m_pausing) {
        ZMRunCommand(m_worker, [this] { return PauseCommand(true); });
        PauseTimeLine(CZMBase::MDate());
        m_pausing = true;
    }
    return m_worker->Pause();
}

// On the worker (or on the caller's thread when no worker takes it). A
// frame still in a slot when the pause begins was written while recording:
// it is recorded whether or not the worker got to it first, and the slots
// are then empty, so nothing waits on a paused worker.
uint32_t CZMRecorder::PauseCommand(bool pause)
{
    if (pause) {
        if (Take(m_video))
            Handle(true, !m_paused);
        if (Take(m_audio))
            Handle(false, !m_paused);
        m_rec.SavePausePoint();
        m_paused = true;
    } else {
        m_rec.ResumeFromPause();
        m_paused = false;
    }
    return 1;
}

uint32_t CZMRecorder::Stop()
{
    CZMAutoLock lock(m_mutex);
    if (m_worker)
        m_worker->Stop();
    // The worker has ended: frames it had not taken yet are recorded here.
    if (Take(m_video))
        Handle(true, !m_paused);
    if (Take(m_audio))
        Handle(false, !m_paused);
    const uint32_t result = FinishRun();
    for (Slot* s : {&m_video, &m_audio}) {
        s->frame.reset();
        s->work.reset();
    }
    m_pausing = m_paused = false;
    SetRecordTime(0);
    return result;
}

// A running worker takes a frame within one of its steps; a worker that is
// no longer running never will, so the wait ends with it, and in any case
// after kSlotWaitLimit.
bool CZMRecorder::WaitFree(Slot& slot)
{
    for (uint64_t waited = 0; waited < kSlotWaitLimit; waited += kWaitSlice) {
        if (slot.free->Wait(kWaitSlice) == 1)
            return true;
        if (m_worker->GetStatus() != ZM_THREAD_RUNNING)
            return false;
    }
    return false;
}

uint32_t CZMRecorder::Write(bool video, void* frame)
{
    CZMAutoLock lock(m_mutex);
    if (!frame || !Has(video) || !m_worker || m_worker->GetStatus() != ZM_THREAD_RUNNING)
        return 0;
    const uint64_t t = Stamp(frame, video);
    if (t == ZM_NOTIME)
        return 1; // earlier than the delay
    Slot& slot = video ? m_video : m_audio;
    if (!WaitFree(slot))
        return 0;
    if (m_rec.Take(video, slot.frame, static_cast<const AVFrame*>(frame), t) != 1)
        return 0;
    slot.free->Reset();
    // Wakes an idle worker; a busy one takes the frame in its next step.
    m_event->Set();
    return 1;
}

uint64_t CZMRecorder::GetRecordTime()
{
    CZMAutoLock lock(m_mutex);
    if (!m_worker)
        return 0;
    CZMAutoLock time(m_timeMutex);
    return m_recordTime;
}

void CZMRecorder::SetRecordTime(uint64_t t)
{
    CZMAutoLock time(m_timeMutex);
    m_recordTime = t;
}

uint32_t CZMRecorder::ShowVideoFrame()
{
    CZMAutoLock lock(m_mutex);
    if (m_rec.HasVideo() != 1 || !m_rec.Preview().Renderer() || !m_worker || !m_video.frame)
        return 0;
    if (m_worker->GetStatus() == ZM_THREAD_RUNNING)
        return 0;
    if (Pause() != 1)
        return 0;
    return ZMRunCommand(m_worker, [this] { return m_rec.ShowFrame(m_videoEffect); });
}

// ---------------------------------------------------------------- worker side

// The frame in the slot, if any, becomes the worker's own and the slot is
// free again: a filter that holds frames back cannot keep a writer waiting.
bool CZMRecorder::Take(Slot& slot)
{
    if (!slot.free || slot.free->Check() == 1 || !slot.frame)
        return false;
    if (!slot.work && !(slot.work = ZMMakeFrame()))
        return false;
    av_frame_unref(slot.work.get());
    av_frame_move_ref(slot.work.get(), slot.frame.get());
    slot.free->Set();
    return true;
}

void CZMRecorder::Handle(bool video, bool encode)
{
    const uint64_t t = m_rec.Record(video, (video ? m_video : m_audio).work.get(), encode);
    if (t != ZM_NOTIME)
        SetRecordTime(t);
}

uint32_t CZMRecorder::ThreadLoop()
{
    if (!HasAny())
        return 0;
    bool worked = false;
    if (Take(m_video)) {
        Handle(true, !m_paused);
        worked = true;
    }
    if (Take(m_audio)) {
        Handle(false, !m_paused);
        worked = true;
    }
    if (!worked)
        m_event->Wait(kIdleWait);
    return 1;
}

uint32_t CZMRecorder::InitCommand()
{
    if (m_videoEffect && m_rec.HasVideo() == 1)
        m_videoEffect->Init(0, 0);
    if (m_audioEffect && m_rec.HasAudio() == 1)
        m_audioEffect->Init(0, 0);
    m_rec.ResetTimes(0);
    return 1;
}

uint32_t CZMRecorder::UninitCommand()
{
    if (m_videoEffect)
        m_videoEffect->Uninit();
    if (m_audioEffect)
        m_audioEffect->Uninit();
    return 1;
}
