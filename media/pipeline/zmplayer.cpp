// The player's life: making and ending it, its worker (the thread entry
// points, the running and hand-over of commands) and the simple getters.
#include "zmplayer.h"

#include "zmplayerinternal.h"

#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"

namespace {

// The player whose worker the calling thread is, if any.
thread_local const CZMPlayer* t_workerOf = nullptr;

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
    AwaitOpenWalk();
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
    AwaitOpenWalk();
    return m_hasAudio ? m_audioDecoder->GetSampleRate() : 0;
}

uint32_t CZMPlayer::GetAudioChannels()
{
    Lock lock(this);
    AwaitOpenWalk();
    return m_hasAudio ? m_audioDecoder->GetChannels() : 0;
}

uint64_t CZMPlayer::GetDuration()
{
    Lock lock(this);
    AwaitOpenWalk();
    return m_demuxer ? m_duration.load() : 0;
}

uint32_t CZMPlayer::CanSeek()
{
    Lock lock(this);
    return m_demuxer ? m_demuxer->CanSeek() : 0;
}

uint32_t CZMPlayer::MakeWorker()
{
    m_worker = CZMBase::NewThread(&CZMPlayerThunks::Loop, &CZMPlayerThunks::Init, &CZMPlayerThunks::Exit,
                                  this, 2);
    return m_worker ? 1 : 0;
}
