#include "zmmerger.h"

#include "base/ffmpeg_ptr.h"
#include "base/izmqueue.h"
#include "codecconfig/zmcodecsettings.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "filter/izmaudiofilter.h"
#include "filter/izmvideofilter.h"
#include "stream/zmoutputfile.h"
#include "zmconverter.h"

#include <algorithm>

namespace {

// The gap between two tasks when no frame rate is known: one picture at 25 per second.
constexpr uint64_t kDefaultFrameTime = 40000;
// How long an idle merger's worker sleeps before it looks again (a command wakes it sooner).
constexpr uint64_t kIdleWait = 10000000;

} // namespace

// ------------------------------------------------------------------ the facade

IZMMerger* CZMMerger::NewInstance(uint32_t flags)
{
    auto* core = new (std::nothrow) CZMConverter(flags);
    if (!core)
        return nullptr;
    core->m_merging = true;
    auto* merger = new (std::nothrow) CZMMerger(core);
    if (!merger)
        core->Release();
    return merger;
}

IZMMerger* CZMBase::NewMerger(uint32_t flags)
{
    return CZMMerger::NewInstance(flags);
}

CZMMerger::~CZMMerger()
{
    // The output file is put in place, or removed, before the merger goes.
    Close();
    m_core->Release();
}

IZMVideoEffect* CZMMerger::GetVideoEffect() { return m_core->GetVideoEffect(); }
IZMAudioEffect* CZMMerger::GetAudioEffect() { return m_core->GetAudioEffect(); }

uint32_t CZMMerger::Open(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                         ZMAudioSettings* audioCfg, ZMStreamSelection*)
{
    Close();
    return m_core->OpenMerge(out, formatName, videoCfg, audioCfg);
}

// The file is made only once the merger opened, so a failed open leaves none.
uint32_t CZMMerger::OpenFile(const char* outPath, const char* formatName, ZMVideoSettings* videoCfg,
                             ZMAudioSettings* audioCfg, ZMStreamSelection*)
{
    Close();
    CZMRef<CZMOutputFile> out(CZMOutputFile::NewInstance(outPath, true));
    if (!out || m_core->OpenMerge(out.get(), formatName, videoCfg, audioCfg) != 1)
        return 0;
    if (out->Create() != 1) {
        m_core->Close();
        return 0;
    }
    out->Keep();
    std::lock_guard<std::mutex> hold(m_outputLock);
    m_output = std::move(out);
    return 1;
}

CZMRef<CZMOutputFile> CZMMerger::Output()
{
    std::lock_guard<std::mutex> hold(m_outputLock);
    return m_output;
}

uint32_t CZMMerger::EndOutput(uint32_t stopped)
{
    CZMRef<CZMOutputFile> out = Output();
    if (!out || out->Ended())
        return stopped;
    return out->End(stopped == 1);
}

uint32_t CZMMerger::Close()
{
    const uint32_t closed = EndOutput(m_core->Close());
    std::lock_guard<std::mutex> hold(m_outputLock);
    m_output.reset();
    return closed;
}

uint32_t CZMMerger::Start() { return m_core->Start(); }
uint32_t CZMMerger::Pause() { return m_core->Pause(); }
uint32_t CZMMerger::Stop() { return EndOutput(m_core->Stop()); }
uint64_t CZMMerger::GetDuration() { return m_core->GetDuration(); }
uint64_t CZMMerger::GetConvertTime() { return m_core->GetConvertTime(); }
uint64_t CZMMerger::GetTotalTime() { return m_core->GetTotalTime(); }
uint32_t CZMMerger::IsCompleted() { return m_core->TaskCompleted(); }
uint32_t CZMMerger::HasVideo() { return m_core->HasVideo(); }
uint32_t CZMMerger::HasAudio() { return m_core->HasAudio(); }

uint32_t CZMMerger::AddTask(IZMStream* in, uint64_t start, uint64_t length, ZMVideoSettings* videoCfg,
                            ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg)
{
    return m_core->AddTask(in, start, length, videoCfg, audioCfg, streamCfg);
}

// The file being written is never an input, whatever name it is given.
uint32_t CZMMerger::AddFileTask(const char* path, uint64_t start, uint64_t length, ZMVideoSettings* videoCfg,
                                ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg)
{
    CZMRef<IZMStream> in(path ? CZMBase::NewFile(path, 0) : nullptr);
    if (!in)
        return 0;
    CZMRef<CZMOutputFile> out = Output();
    if (out && !out->WritingPath().empty() && ZMSameFile(path, out->WritingPath().c_str()))
        return 0;
    return AddTask(in.get(), start, length, videoCfg, audioCfg, streamCfg);
}

uint32_t CZMMerger::SetVideoView(void* view) { return m_core->SetVideoView(view); }
uint32_t CZMMerger::SetVideoMaxShowRate(uint32_t fps) { return m_core->SetVideoMaxShowRate(fps); }
uint32_t CZMMerger::ShowVideoFrame() { return m_core->ShowMergedFrame(); }

uint32_t CZMMerger::SetVideoFrameHandle(ZMFrameCallback fn, void* user)
{
    return m_core->SetVideoFrameHandle(fn, user);
}

uint32_t CZMMerger::SetAudioFrameHandle(ZMFrameCallback fn, void* user)
{
    return m_core->SetAudioFrameHandle(fn, user);
}

// ------------------------------------------------- the converter's task mode

uint32_t CZMConverter::OpenMerge(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                                 ZMAudioSettings* audioCfg)
{
    CZMAutoLock lock(m_mutex);
    Close();
    if (!out || !formatName || m_chain.OpenOutput(m_flags, out, formatName) != 1) {
        Close();
        return 0;
    }
    // No source decoder: the settings alone shape the encoders.
    if ((m_flags & ZM_PIPE_VIDEO) && videoCfg && m_chain.OpenVideo(nullptr, videoCfg, false, m_videoEffect) == 1)
        m_hasVideo = 1;
    if ((m_flags & ZM_PIPE_AUDIO) && audioCfg && m_chain.OpenAudio(nullptr, audioCfg, m_audioEffect) == 1)
        m_hasAudio = 1;
    // What the settings ask of sound that ends before the pictures; a task's
    // own settings may change it.
    m_padSoundEnd = audioCfg && audioCfg->adjust ? audioCfg->adjust->padDropFlag != 0
                                                 : CZMBase::GetAudioFilterFlag(0) != 0;
    if (m_hasVideo != 1 && m_hasAudio != 1) {
        Close();
        return 0;
    }
    if (m_hasVideo == 1)
        m_chain.OpenWatermark(m_flags);
    if (m_hasVideo == 1) {
        if (videoCfg->timeBaseNum > 0 && videoCfg->timeBaseDen > 0) {
            m_rate = static_cast<uint32_t>(videoCfg->timeBaseDen);
            m_scale = static_cast<uint32_t>(videoCfg->timeBaseNum);
            m_rateGiven = true;
        }
        m_rateFlag = videoCfg->adjust ? videoCfg->adjust->frameRateFlag : CZMBase::GetVideoFilterFlag(0);
    }
    m_event = CZMBase::NewEvent(1);
    m_preview.SetSource(m_chain.OutFormat(), m_chain.OutWidth(), m_chain.OutHeight());
    return 1;
}

bool CZMConverter::TaskFinished()
{
    CZMAutoLock lock(m_timeMutex);
    return m_taskFinished;
}

void CZMConverter::SetTaskFinished(bool finished)
{
    CZMAutoLock lock(m_timeMutex);
    m_taskFinished = finished;
}

uint32_t CZMConverter::TaskCompleted()
{
    CZMAutoLock lock(m_mutex);
    if (!m_worker || m_worker->GetStatus() != ZM_THREAD_RUNNING)
        return 0;
    return TaskFinished() ? 1 : 0;
}

uint64_t CZMConverter::GetTotalTime()
{
    CZMAutoLock lock(m_mutex);
    if (!m_worker)
        return 0;
    CZMAutoLock time(m_timeMutex);
    return m_timeOffset + m_progress;
}

// The finished task goes: its time (and one picture) moves the output time
// line on, its input and decoders are released, the stages start afresh.
void CZMConverter::DropTask()
{
    uint64_t progress;
    {
        CZMAutoLock time(m_timeMutex);
        progress = m_progress;
        m_progress = 0;
    }
    const uint64_t frame =
        m_rate != 0 && m_scale != 0 ? static_cast<uint64_t>(av_rescale(1000000, m_scale, m_rate)) : kDefaultFrameTime;
    m_timeOffset += progress + frame;
    if (m_demuxer->EndedByError() == 1)
        m_inputFailed = true;
    if (m_demuxer->EndedByReadFailure() == 1)
        m_inputSourceFailed = true;
    ZMDrop(m_demuxer);
    ZMDrop(m_videoDecoder);
    ZMDrop(m_audioDecoder);
    m_chain.ResetFilterTimes(ZM_NOTIME);
    m_preview.ResetTime(ZM_NOTIME);
    m_backlog.Clear();
    m_duration = 0;
    m_splitStart = m_splitEnd = 0;
    m_pendingVideo = m_pendingAudio = nullptr;
    m_videoInEnd = m_audioInEnd = false;
    m_inputEnded = false;
    m_audioTime = 0;
    m_outClock.ForgetEnd();
    m_reachedEnd = false;
}

uint32_t CZMConverter::AddTask(IZMStream* in, uint64_t start, uint64_t length, ZMVideoSettings* videoCfg,
                               ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg)
{
    CZMAutoLock lock(m_mutex);
    if ((m_hasVideo != 1 && m_hasAudio != 1) || !m_worker)
        return 0;
    if (m_demuxer && TaskCompleted() != 1)
        return 0;

    // The new input is checked before the previous task is let go, so a
    // refused one leaves everything as it was.
    IZMDemuxer* demuxer = nullptr;
    IZMVideoDecoder* videoDecoder = nullptr;
    IZMAudioDecoder* audioDecoder = nullptr;
    if (in) {
        bool ok = OpenInput(in, streamCfg, &demuxer, &videoDecoder, &audioDecoder) == 1;
        // Streams the output does not carry are ignored; those it carries must be there.
        if (m_hasVideo != 1)
            ZMDrop(videoDecoder);
        if (m_hasAudio != 1)
            ZMDrop(audioDecoder);
        ok = ok && (m_hasVideo != 1 || videoDecoder) && (m_hasAudio != 1 || audioDecoder) &&
             start < demuxer->GetDuration();
        if (ok && m_hasVideo == 1 && m_hasAudio == 1 && !m_backlog.IsOpen())
            ok = m_backlog.Open(kVideoBacklogBytes, kAudioBacklogBytes) == 1;
        if (!ok) {
            ZMDrop(demuxer);
            ZMDrop(videoDecoder);
            ZMDrop(audioDecoder);
            return 0;
        }
    }
    if (m_demuxer)
        DropTask();
    if (!in)
        return 1;

    m_demuxer = demuxer;
    m_videoDecoder = videoDecoder;
    m_audioDecoder = audioDecoder;
    m_decode.StartLine(m_demuxer);

    if (m_hasVideo == 1) {
        IZMVideoFilter* filter = m_chain.FirstVideoFilter();
        if (!m_rateGiven) {
            uint32_t rate = m_videoDecoder->GetFrameRate();
            uint32_t scale = m_videoDecoder->GetFrameRateScale();
            if (rate == 0 || scale == 0) {
                rate = 25;
                scale = 1;
            } else if (m_rateFlag == 1) {
                filter->SetFrameRate(rate, scale);
                m_rateGiven = true;
            }
            m_rate = rate;
            m_scale = scale;
        }
        if (videoCfg) {
            const bool aspect = videoCfg->aspectX != 0 && videoCfg->aspectY != 0;
            filter->SetBasicAspectRatio(aspect ? static_cast<uint32_t>(videoCfg->aspectX) : 0,
                                        aspect ? static_cast<uint32_t>(videoCfg->aspectY) : 0);
            if (videoCfg->timeBaseNum > 0 && videoCfg->timeBaseDen > 0) {
                m_rate = static_cast<uint32_t>(videoCfg->timeBaseDen);
                m_scale = static_cast<uint32_t>(videoCfg->timeBaseNum);
                filter->SetFrameRate(m_rate, m_scale);
            }
            m_chain.AdjustVideo(videoCfg->adjust.get());
        }
    }
    if (m_hasAudio == 1 && audioCfg)
        m_chain.AdjustAudio(audioCfg->adjust.get());
    KeepSoundHoles(audioCfg);
    SelectSubtitles(streamCfg, videoCfg);

    m_duration = m_demuxer->GetDuration();
    m_splitStart = start;
    const uint64_t duration = m_duration;
    m_splitEnd = length == 0 ? 0 : std::min(start + std::min(length, duration), duration);
    m_chain.ResetFilterTimes(start);
    m_preview.ResetTime(start);
    // The worker picks the task up between two of its idle turns.
    return ZMRunCommand(m_worker, [this] {
        SetTaskFinished(false);
        m_newTask = true;
        return 1u;
    });
}

// One turn of the worker: idle while there is no task to convert, else one
// step of the converter's loop on the task's input.
uint32_t CZMConverter::MergeStep()
{
    if (m_hasVideo != 1 && m_hasAudio != 1)
        return 0;
    if (TaskFinished()) {
        m_worker->SetNextWaitTime(kIdleWait);
        return 1;
    }
    if (m_newTask) {
        m_newTask = false;
        StartAtSplit();
    }
    uint32_t go;
    if (m_hasVideo == 1 && m_hasAudio == 1)
        go = VideoAudioLoop();
    else
        go = SingleLoop(m_hasVideo == 1);
    if (go != 1)
        SetTaskFinished(true);
    return 1;
}

// Both streams of the task are over: the encoders go on with the next task
// and are drained only when the worker ends.
uint32_t CZMConverter::EndTask()
{
    m_reachedEnd = true;
    return 0;
}

uint32_t CZMConverter::ShowMergedFrame()
{
    CZMAutoLock lock(m_mutex);
    if (m_hasVideo != 1 || !m_preview.Renderer())
        return 0;
    if (m_worker && m_worker->GetStatus() == ZM_THREAD_RUNNING)
        return 0;
    if (Pause() != 1)
        return 0;
    return ZMRunCommand(m_worker, [this] { return ShowCommand(); });
}
