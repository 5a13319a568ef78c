#include "zmconverter.h"

#include "base/ffmpeg_ptr.h"
#include "base/izmeffect.h"
#include "base/izmqueue.h"
#include "base/zmstreamparams.h"
#include "codecconfig/zmcodecsettings.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "decode/zmcodecthreads.h"
#include "demux/izmdemuxer.h"
#include "demux/zmlineknowledge.h"
#include "encode/izmencoder.h"
#include "encode/zmencoderselect.h"
#include "filter/izmaudiofilter.h"
#include "filter/izmvideofilter.h"
#include "mux/izmmuxer.h"
#include "zmsoundholes.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>

namespace {

uint32_t LoopThunk(void* user);
uint32_t InitThunk(void* user);
uint32_t ExitThunk(void* user);

// FFmpeg's name of a codec id (XVID as MPEG-4), else fallback.
const char* CodecName(uint32_t id, const char* fallback)
{
    if (id == ZM_CODEC_ID_XVID)
        id = AV_CODEC_ID_MPEG4;
    const AVCodecDescriptor* d =
        id != 0 && id <= 0xFFFFFu ? avcodec_descriptor_get(static_cast<AVCodecID>(id)) : nullptr;
    return d ? d->name : fallback;
}

} // namespace

// The thunks reach the private steps through this friend-free shim.
struct CZMConverterThunks {
    static uint32_t Loop(CZMConverter* c);
    static uint32_t Init(CZMConverter* c);
    static uint32_t Exit(CZMConverter* c);
};

IZMConverter* CZMConverter::NewInstance(uint32_t flags)
{
    return new (std::nothrow) CZMConverter(flags);
}

IZMConverter* CZMBase::NewConverter(uint32_t flags)
{
    return CZMConverter::NewInstance(flags);
}

CZMConverter::CZMConverter(uint32_t flags)
    : CZMPipelineBase(flags, kTimeMutex | kEffects),
      m_videoStage(kVideoStageFrames,
                   {[this](void* frame) { return m_chain.VideoEncoder()->Encode(frame); },
                    [this]() -> void* { return m_chain.VideoEncoder() ? m_chain.VideoEncoder()->Flush() : nullptr; },
                    [this](void* pkt) { return WriteVideo(pkt); },
                    [this] { return m_chain.VideoEncoder() && m_chain.VideoEncoder()->Refused() == 1; }}),
      m_audioStage(kAudioStageFrames,
                   {[this](void* frame) { return m_chain.AudioEncoder()->Encode(frame); },
                    [this]() -> void* { return m_chain.AudioEncoder() ? m_chain.AudioEncoder()->Flush() : nullptr; },
                    [this](void* pkt) { return WriteAudio(pkt); },
                    [this] { return m_chain.AudioEncoder() && m_chain.AudioEncoder()->Refused() == 1; }})
{
    m_outClock.ClockFrom([this] { return CZMOutputClock::ClockOf(m_chain.VideoEncoder(), m_chain.Muxer()); });
    // A picture whose own stamp leaves it no place is lost to the source's fault.
    m_decode.OnPictureLetGo([this](uint64_t time) {
        if (!BeforeSplit(time) && !AfterSplit(time))
            m_outClock.NoteMisstamped(time);
    });
}

CZMConverter::~CZMConverter()
{
    Close();
}

IZMVideoEffect* CZMConverter::GetVideoEffect() { return LockedVideoEffect(); }
IZMAudioEffect* CZMConverter::GetAudioEffect() { return LockedAudioEffect(); }

uint32_t CZMConverter::Open(IZMStream* in, IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                            ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg)
{
    CZMAutoLock lock(m_mutex);
    Close();
    ClearToldLoss();
    if (!in || !out || !formatName || m_merging)
        return 0;
    if (OpenInput(in, streamCfg, &m_demuxer, &m_videoDecoder, &m_audioDecoder) != 1)
        return 0;
    if (!m_videoDecoder && !m_audioDecoder) {
        Close();
        return 0;
    }

    if (m_chain.OpenOutput(m_flags, out, formatName) != 1) {
        Close();
        return 0;
    }
    if (m_videoDecoder) {
        if (m_chain.OpenVideo(m_videoDecoder, videoCfg, true, m_videoEffect) == 1) {
            m_hasVideo = 1;
        } else if (uint32_t asked = AskedVideoCodec(videoCfg)) {
            // Pictures asked for and present: a file of sound only would
            // look whole while it is not, so there is none.
            CZMBase::DebugLog("converter: no %s encoder could be made for the pictures; the conversion fails\n",
                              CodecName(asked, "video"));
            Close();
            return 0;
        } else {
            ZMDrop(m_videoDecoder);
        }
    }
    if (m_audioDecoder) {
        if (m_chain.OpenAudio(m_audioDecoder, audioCfg, m_audioEffect) == 1) {
            m_hasAudio = 1;
        } else if (uint32_t asked = AskedAudioCodec(audioCfg)) {
            // The sound was asked for and exists: an output without it would
            // look whole while it is not, so there is none.
            CZMBase::DebugLog("converter: no %s encoder could be made for the sound; the conversion fails\n",
                              CodecName(asked, "audio"));
            Close();
            return 0;
        } else {
            ZMDrop(m_audioDecoder);
        }
    }

    // Overlays: the watermark, then the subtitles of one source and their style.
    if (m_hasVideo == 1)
        m_chain.OpenWatermark(m_flags);
    SelectSubtitles(streamCfg, videoCfg);

    if (!m_hasVideo && !m_hasAudio) {
        Close();
        return 0;
    }
    KeepSoundHoles(audioCfg);
    if (m_hasVideo && m_hasAudio) {
        // Read-ahead of the stream that waits for the other, bounded in bytes
        // (kVideoBacklogBytes / kAudioBacklogBytes); past the bound the loop
        // stops waiting for the other stream.
        if (m_backlog.Open(kVideoBacklogBytes, kAudioBacklogBytes) != 1) {
            Close();
            return 0;
        }
    }
    m_event = CZMBase::NewEvent(1);
    m_duration = m_demuxer->GetDuration();
    m_decode.StartLine(m_demuxer);
    m_preview.SetSource(m_chain.OutFormat(), m_chain.OutWidth(), m_chain.OutHeight());
    PrepareCount(in, videoCfg, audioCfg);
    return 1;
}

// The video codec the output asks for: the settings' own, else the
// container's; 0 when neither names one (a settings value no codec has,
// such as -1, asks for no pictures).
uint32_t CZMConverter::AskedVideoCodec(const ZMVideoSettings* videoCfg) const
{
    uint32_t id = 0;
    if (videoCfg && videoCfg->codecId) {
        id = videoCfg->codecId;
    } else {
        IZMMuxer* muxer = m_chain.Muxer();
        const AVOutputFormat* format = muxer ? muxer->GetOutFormat() : nullptr;
        id = format ? static_cast<uint32_t>(format->video_codec) : 0;
    }
    if (id == ZM_CODEC_ID_XVID)
        return id;
    return CodecName(id, nullptr) ? id : 0;
}

// The audio codec the output asks for: the settings' own, else the
// container's; 0 when the container carries no sound.
uint32_t CZMConverter::AskedAudioCodec(const ZMAudioSettings* audioCfg) const
{
    if (audioCfg && audioCfg->codecId)
        return audioCfg->codecId;
    IZMMuxer* muxer = m_chain.Muxer();
    const AVOutputFormat* format = muxer ? muxer->GetOutFormat() : nullptr;
    return format ? static_cast<uint32_t>(format->audio_codec) : 0;
}

// A hole in the sound is kept: where the output would close it up, and for
// sound alone from a line of pieces (a piece without sound leaves a hole
// that an output of sound alone, which keeps no times, would close up), it
// is written as silence. After the sound settings are applied: whether the
// sound that ends before the pictures is padded to their end stays theirs.
void CZMConverter::KeepSoundHoles(const ZMAudioSettings* audioCfg)
{
    if (audioCfg && audioCfg->adjust)
        m_padSoundEnd = audioCfg->adjust->padDropFlag != 0;
    else if (!m_merging)
        m_padSoundEnd = CZMBase::GetAudioFilterFlag(0) != 0;
    if (m_hasAudio != 1 || !m_demuxer)
        return;
    IZMMuxer* muxer = m_chain.Muxer();
    const AVOutputFormat* format = muxer ? muxer->GetOutFormat() : nullptr;
    if (!ZMOutputKeepsSoundHoles(format) || (m_hasVideo != 1 && m_demuxer->TimesMayJump() == 1))
        ZMWriteSoundHolesAsSilence(m_chain.FirstAudioFilter());
    ZMStartAfterUnmarkedDelay(m_chain.FirstAudioFilter(), format, m_chain.AudioEncoder());
}

// The demultiplexer for in (still images first with ZM_PIPE_IMAGE) with the
// chosen streams, and a decoder for each stream the flags ask for and the
// input has. 0 when the input is not recognised.
uint32_t CZMConverter::OpenInput(IZMStream* in, const ZMStreamSelection* streamCfg, IZMDemuxer** demuxer,
                                 IZMVideoDecoder** videoDecoder, IZMAudioDecoder** audioDecoder) const
{
    IZMDemuxer* d = nullptr;
    if (m_flags & ZM_PIPE_IMAGE)
        d = CZMBase::NewImageDemuxer(in);
    if (!d)
        d = CZMBase::NewDemuxer(in);
    if (!d)
        return 0;
    if (streamCfg) {
        if (streamCfg->programIndex >= 0)
            d->SetProgrIndex(static_cast<uint32_t>(streamCfg->programIndex));
        d->SetVideoIndex(streamCfg->videoIndex);
        d->SetAudioIndex(streamCfg->audioIndex);
    }
    *demuxer = d;
    if ((m_flags & ZM_PIPE_VIDEO) && d->HasVideo() == 1)
        *videoDecoder = CZMBase::NewVideoDecoder(d->GetVideoCodec(), ZMThreading::Throughput);
    if ((m_flags & ZM_PIPE_AUDIO) && d->HasAudio() == 1)
        *audioDecoder = CZMBase::NewAudioDecoder(d->GetAudioCodec());
    return 1;
}

// Which subtitles the input gives. Subtitle files, closed captions and
// the input's own subtitles are decoded and blended by stages this
// converter does not build yet; their packets are read and let go.
void CZMConverter::SelectSubtitles(const ZMStreamSelection* streamCfg, const ZMVideoSettings* videoCfg)
{
    m_subtitlesOn = m_captionsOn = 0;
    if (m_hasVideo != 1 || !m_demuxer) {
        m_chain.ReleaseSubtitles();
        return;
    }
    if (streamCfg) {
        const CZMEncodingChain::SubtitleSource source = m_chain.OpenSubtitles(m_flags, m_demuxer, streamCfg);
        m_subtitlesOn = source == CZMEncodingChain::kEmbeddedSubtitles ? 1 : 0;
        m_captionsOn = source == CZMEncodingChain::kClosedCaptions ? 1 : 0;
    } else {
        m_chain.ReleaseSubtitles();
    }
    m_chain.ApplySubtitleStyle(videoCfg);
    m_chain.ApplyWatermarkStyle(videoCfg);
}

uint32_t CZMConverter::Close()
{
    CZMAutoLock lock(m_mutex);
    const uint32_t result = Stop();
    m_runAnswer = 0;
    ZMDrop(m_worker);
    m_videoStage.Shutdown();
    m_audioStage.Shutdown();
    m_chain.Close();
    m_preview.Release();
    ZMDrop(m_demuxer);
    ZMDrop(m_videoDecoder);
    ZMDrop(m_audioDecoder);
    m_inputCount.reset();
    m_countSource.reset();
    m_backlog.Close();
    ZMDrop(m_event);
    m_hasVideo = m_hasAudio = 0;
    m_padSoundEnd = false;
    m_subtitlesOn = m_captionsOn = 0;
    m_duration = 0;
    m_splitStart = m_splitEnd = 0;
    m_headerFailed = false;
    m_preview.SetSource(0, 0, 0);
    m_inputFailed = m_inputSourceFailed = false;
    m_rate = m_scale = m_rateFlag = 0;
    m_rateGiven = false;
    return result;
}

uint32_t CZMConverter::PrepareRun()
{
    IZMMuxer* muxer = m_chain.Muxer();
    if (!m_worker || m_worker->GetStatus() == ZM_THREAD_STOPPED)
        m_runAnswer = 0; // a new run, or none if this start fails
    if ((!m_demuxer && !m_merging) || !muxer)
        return 0;
    ClearToldLoss();
    if (!m_worker) {
        // A header that failed once leaves the output unusable until the next Open.
        if (m_headerFailed)
            return 0;
        m_runStarted = true;
        m_headerOk = muxer->WriteHeader() == 1;
        if (!m_headerOk) {
            m_headerFailed = true;
            return 0;
        }
        StartCount();
        m_worker = CZMBase::NewThread(LoopThunk, InitThunk, ExitThunk, this, 2);
        return m_worker ? 1 : 0;
    }
    if (m_worker->GetStatus() == ZM_THREAD_STOPPED) {
        // A merger's tasks are gone with its run: it is opened anew instead.
        if (m_merging || ResetMuxerDemuxer() != 1)
            return 0;
        m_runStarted = true;
        m_headerOk = muxer->WriteHeader() == 1;
        if (!m_headerOk)
            return 0;
    }
    return 1;
}

uint32_t CZMConverter::Start()
{
    CZMAutoLock lock(m_mutex);
    if (PrepareRun() != 1)
        return 0;
    return m_worker->Start();
}

uint32_t CZMConverter::Pause()
{
    CZMAutoLock lock(m_mutex);
    if (PrepareRun() != 1)
        return 0;
    return m_worker->Pause();
}

void CZMConverter::ClearRun()
{
    m_pendingVideo = m_pendingAudio = nullptr;
    m_videoInEnd = m_audioInEnd = false;
    m_videoEnded = m_audioEnded = false;
    m_inputEnded = false;
    m_audioTime = 0;
    m_outClock.Reset();
    m_runStarted = m_headerOk = m_writeFailed = m_reachedEnd = false;
    {
        std::lock_guard<std::mutex> write(m_writeLock);
        m_videoWritten = false;
    }
    m_videoStage.ClearFailure();
    m_audioStage.ClearFailure();
    m_newTask = false;
    m_timeOffset = 0;
    CZMAutoLock lock(m_timeMutex);
    m_progress = 0;
    m_taskFinished = false;
}

uint32_t CZMConverter::ResetMuxerDemuxer()
{
    IZMMuxer* muxer = m_chain.Muxer();
    if (IZMDemuxer* subtitles = m_chain.SubtitleDemuxer())
        subtitles->Reopen();
    uint32_t r = m_demuxer->Reopen();
    if (r != 1)
        return r;
    m_decode.StartLine(m_demuxer);
    r = muxer->Reopen();
    if (r != 1)
        return r;
    return m_chain.AttachStreams();
}

void* CZMConverter::ReadPacket()
{
    return m_demuxer->GetPacket();
}

uint64_t CZMConverter::GetDuration()
{
    CZMAutoLock lock(m_mutex);
    if (!m_demuxer)
        return 0;
    const uint64_t end = m_splitEnd != 0 ? m_splitEnd : m_duration.load();
    return end > m_splitStart ? end - m_splitStart : 0;
}

uint64_t CZMConverter::GetConvertTime()
{
    CZMAutoLock lock(m_mutex);
    if (!m_worker)
        return 0;
    CZMAutoLock time(m_timeMutex);
    return m_progress;
}

uint32_t CZMConverter::IsCompleted()
{
    CZMAutoLock lock(m_mutex);
    if (!m_worker || m_worker->GetStatus() != ZM_THREAD_RUNNING)
        return 0;
    return m_worker->IsCompleted() == 1 ? 1 : 0;
}

uint32_t CZMConverter::HasVideo()
{
    CZMAutoLock lock(m_mutex);
    return m_hasVideo;
}

uint32_t CZMConverter::HasAudio()
{
    CZMAutoLock lock(m_mutex);
    return m_hasAudio;
}

uint32_t CZMConverter::SetSplitTime(uint64_t start, uint64_t length)
{
    CZMAutoLock lock(m_mutex);
    if (m_worker || !m_demuxer)
        return 0;
    // A range on the line: a jump the opening's samples missed is mapped
    // before the range is checked against the length, so it keeps what
    // playing shows.
    CZMLineKnowledge* line = m_demuxer->Line();
    if ((start != 0 || length != 0) && line && line->KnowTo(ZM_NOTIME))
        m_duration = m_demuxer->GetDuration();
    if (start >= m_duration)
        return 0;
    m_splitStart = start;
    const uint64_t duration = m_duration;
    m_splitEnd = length == 0 ? 0 : std::min(start + std::min(length, duration), duration);
    return 1;
}

uint32_t CZMConverter::SetVideoView(void* view)
{
    CZMAutoLock lock(m_mutex);
    if (m_hasVideo != 1)
        return 0;
    return ZMRunCommand(m_worker, [&] { return m_preview.SetView(view); });
}

uint32_t CZMConverter::SetVideoMaxShowRate(uint32_t fps)
{
    CZMAutoLock lock(m_mutex);
    if (m_hasVideo != 1)
        return 0;
    return ZMRunCommand(m_worker, [&] { return m_preview.SetMaxRate(fps); });
}

uint32_t CZMConverter::SetVideoFrameHandle(ZMFrameCallback fn, void* user)
{
    CZMAutoLock lock(m_mutex);
    if (m_hasVideo != 1)
        return 0;
    return ZMRunCommand(m_worker, [&] { return m_preview.SetFrameHandle(fn, user); });
}

uint32_t CZMConverter::SetAudioFrameHandle(ZMFrameCallback, void*)
{
    CZMAutoLock lock(m_mutex);
    return m_hasAudio == 1 ? 1 : 0; // there is no audio preview
}

uint32_t CZMConverter::ShowVideoFrame()
{
    CZMAutoLock lock(m_mutex);
    if (m_hasVideo != 1 || !m_preview.Renderer())
        return 0;
    if (m_worker && m_worker->GetStatus() == ZM_THREAD_RUNNING) {
        if (m_worker->IsCompleted() == 1)
            return ShowCommand();
        return 1; // the running steps show their frames
    }
    if (Pause() != 1)
        return 0;
    return ZMRunCommand(m_worker, [this] { return ShowCommand(); });
}

// ---------------------------------------------------------------- worker side

uint32_t CZMConverterThunks::Loop(CZMConverter* c) { return c->ThreadLoop(); }
uint32_t CZMConverterThunks::Init(CZMConverter* c)
{
    c->InitCommand();
    return 1;
}
uint32_t CZMConverterThunks::Exit(CZMConverter* c)
{
    c->UninitCommand();
    return 1;
}

namespace {
uint32_t LoopThunk(void* user) { return CZMConverterThunks::Loop(static_cast<CZMConverter*>(user)); }
uint32_t InitThunk(void* user) { return CZMConverterThunks::Init(static_cast<CZMConverter*>(user)); }
uint32_t ExitThunk(void* user) { return CZMConverterThunks::Exit(static_cast<CZMConverter*>(user)); }
} // namespace

uint32_t CZMConverter::ThreadLoop()
{
    if (m_merging)
        return MergeStep();
    // The line met a jump where the samples at open saw none: the file is
    // mapped now, so the length and the progress follow the pieces.
    CZMLineKnowledge* line = m_demuxer ? m_demuxer->Line() : nullptr;
    if (line && line->TakeReaderJumps(m_decode.Line().Jumps() > 0))
        m_duration = m_demuxer->GetDuration();
    if (m_hasVideo == 1 && m_hasAudio == 1)
        return VideoAudioLoop();
    if (m_hasVideo == 1)
        return SingleLoop(true);
    if (m_hasAudio == 1)
        return SingleLoop(false);
    return 0;
}

uint32_t CZMConverter::InitCommand()
{
    if (m_hasVideo == 1 && m_videoEffect)
        m_videoEffect->Init(0, 0);
    if (m_hasAudio == 1 && m_audioEffect)
        m_audioEffect->Init(0, 0);
    if (m_merging) {
        SetTaskFinished(true); // idle until the first task
        m_newTask = true;
        return 1;
    }
    StartAtSplit();
    m_preview.ResetTime(m_splitStart);
    m_chain.ResetFilterTimes(m_splitStart);
    return 1;
}

// The demultiplexers seek to the split start, the line starts in the piece
// they land in, and the first picture is the one on screen there (the pick).
void CZMConverter::StartAtSplit()
{
    if (m_splitStart != 0 && m_demuxer && m_demuxer->CanSeek() == 1) {
        m_demuxer->Seek(m_splitStart);
        if (IZMDemuxer* subtitles = m_chain.SubtitleDemuxer())
            subtitles->Seek(m_splitStart);
    }
    m_decode.StartLine(m_demuxer);
    m_decode.StopPick();
    if (m_splitStart != 0 && m_videoDecoder)
        m_decode.StartPick(m_splitStart, m_videoDecoder, m_duration);
}

uint32_t CZMConverter::UninitCommand()
{
    if (m_hasVideo == 1 && !m_videoEnded)
        FinishEncoder(true);
    if (m_hasAudio == 1 && !m_audioEnded)
        FinishEncoder(false);
    if (m_videoEffect)
        m_videoEffect->Uninit();
    if (m_audioEffect)
        m_audioEffect->Uninit();
    return 1;
}

bool CZMConverter::WriteVideo(void* pkt)
{
    std::lock_guard<std::mutex> lock(m_writeLock);
    const bool ok = m_chain.Muxer()->WriteVideoPacket(pkt) == 1;
    CZMBase::FreePacket(pkt);
    m_videoWritten = m_videoWritten || ok;
    return ok;
}

bool CZMConverter::VideoWritten()
{
    std::lock_guard<std::mutex> lock(m_writeLock);
    return m_videoWritten;
}

bool CZMConverter::WriteAudio(void* pkt)
{
    std::lock_guard<std::mutex> lock(m_writeLock);
    const bool ok = m_chain.Muxer()->WriteAudioPacket(pkt) == 1;
    CZMBase::FreePacket(pkt);
    return ok;
}

void CZMConverter::FinishEncoder(bool video)
{
    (video ? m_videoStage : m_audioStage).Finish();
}

bool CZMConverter::WriteFailed()
{
    if (m_videoStage.Failed() || m_audioStage.Failed())
        m_writeFailed = true;
    return m_writeFailed;
}

void CZMConverter::Progress(uint64_t rel)
{
    const uint64_t end = m_splitEnd != 0 ? m_splitEnd : m_duration.load();
    const uint64_t length = end > m_splitStart ? end - m_splitStart : 0;
    if (length != 0)
        rel = std::min(rel, length);
    CZMAutoLock lock(m_timeMutex);
    if (rel > m_progress)
        m_progress = rel;
}

void CZMConverter::EncodeVideo(void* frame)
{
    const uint64_t t = CZMBase::GetFrameTime(frame);
    const uint64_t rel = Relative(t);
    uint64_t out = t == ZM_NOTIME ? ZM_NOTIME : rel + m_timeOffset;
    if (!m_outClock.Place(frame, t, &out))
        return;
    if (out != ZM_NOTIME && out != t)
        CZMBase::SetFrameTime(frame, out);
    m_outClock.NotePictureEnd(rel);
    const CZMOutputClock::Submit submit = [this](void* f) { return m_videoStage.Submit(f); };
    if (m_chain.ConstantRateVideo() && !m_outClock.HoldOverGap(submit))
        m_writeFailed = true;
    m_preview.Render(frame);
    if (!m_videoStage.Submit(frame))
        m_writeFailed = true;
    if (m_chain.ConstantRateVideo())
        m_outClock.Hold(frame);
}

// The ticks after the last picture placed, as far as the split range goes.
void CZMConverter::ShowLastTicks()
{
    const uint64_t limit = m_splitEnd != 0 ? m_splitEnd - m_splitStart + m_timeOffset : ZM_NOTIME;
    if (!m_outClock.ShowLastTicks(limit, [this](void* f) { return m_videoStage.Submit(f); }))
        m_writeFailed = true;
}

void CZMConverter::EncodeAudio(void* frame)
{
    const uint64_t rel = Relative(CZMBase::GetFrameTime(frame));
    if (m_splitStart != 0 || m_timeOffset != 0)
        CZMBase::SetFrameTime(frame, rel + m_timeOffset);
    if (!m_audioStage.Submit(frame))
        m_writeFailed = true;
    m_audioTime = rel;
    Progress(rel);
}

// Fills the audio that ended early up to rel (output time), encoding each
// padding frame before the picture at that time.
void CZMConverter::PadAudioTo(uint64_t rel)
{
    IZMAudioFilter* f = m_chain.FirstAudioFilter();
    if (!f)
        return;
    // 0: only what the resampler still holds, where the settings leave the
    // sound's end as it is (its holes may be padded all the same).
    f->SetAppendTime(m_padSoundEnd ? rel + m_splitStart : 0);
    while (void* a = m_chain.ProcessAudioFrame(nullptr)) {
        EncodeAudio(a);
        if (WriteFailed())
            return;
    }
}

void CZMConverter::PadVideoTo(uint64_t rel)
{
    IZMVideoFilter* f = m_chain.FirstVideoFilter();
    if (!f)
        return;
    f->SetAppendTime(rel + m_splitStart);
    while (void* v = m_chain.ProcessVideoFrame(nullptr)) {
        EncodeVideo(v);
        if (WriteFailed())
            return;
    }
}

// The next processed frame a stage still holds, then what the decoder still
// holds; null when neither gives one.
void* CZMConverter::NextVideoFrame(bool decodeNull)
{
    if (void* f = m_chain.ProcessVideoFrame(nullptr))
        return f;
    if (!decodeNull || !m_videoDecoder)
        return nullptr;
    while (void* d = m_decode.Decode(m_videoDecoder, nullptr))
        if (void* f = m_chain.ProcessVideoFrame(d))
            return f;
    return nullptr;
}

void* CZMConverter::NextAudioFrame(bool decodeNull)
{
    if (void* f = m_chain.ProcessAudioFrame(nullptr))
        return f;
    if (!decodeNull || !m_audioDecoder)
        return nullptr;
    while (void* d = m_decode.Decode(m_audioDecoder, nullptr))
        if (void* f = m_chain.ProcessAudioFrame(d))
            return f;
    return nullptr;
}

uint32_t CZMConverter::VideoAudioLoop()
{
    // 1. A picture waits: encode it once the audio has caught up with it, when
    //    no more audio will come, or when the packets kept for it reach their bound.
    if (m_pendingVideo && !m_videoEnded) {
        const uint64_t t = CZMBase::GetFrameTime(m_pendingVideo);
        if (BeforeSplit(t)) {
            m_pendingVideo = nullptr;
            return 1;
        }
        if (AfterSplit(t)) {
            m_pendingVideo = nullptr;
            m_videoInEnd = true;
            return 1;
        }
        const uint64_t rel = Relative(t);
        if (rel < m_audioTime + 1000 || m_audioInEnd || m_backlog.OverBound(true)) {
            if (m_audioInEnd && !m_pendingAudio)
                PadAudioTo(rel);
            void* frame = m_pendingVideo;
            m_pendingVideo = nullptr;
            EncodeVideo(frame);
            if (m_audioInEnd)
                Progress(rel);
            return WriteFailed() ? 0 : 1;
        }
    }
    // 2. Sound waits: encode it while the picture is ahead, when no more
    //    pictures will come, or when the packets kept for it reach their bound.
    if (m_pendingAudio && !m_audioEnded) {
        const uint64_t t = CZMBase::GetFrameTime(m_pendingAudio);
        if (BeforeSplit(t)) {
            m_pendingAudio = nullptr;
            return 1;
        }
        if (AfterSplit(t)) {
            m_pendingAudio = nullptr;
            m_audioInEnd = true;
            return 1;
        }
        if (m_pendingVideo || m_videoInEnd || m_backlog.OverBound(false)) {
            if (m_videoInEnd && !m_pendingVideo)
                PadVideoTo(Relative(t));
            void* frame = m_pendingAudio;
            m_pendingAudio = nullptr;
            EncodeAudio(frame);
            return WriteFailed() ? 0 : 1;
        }
    }
    // 3. A packet the encoder threads could not write ends the run.
    if (WriteFailed())
        return 0;
    // 4. Frames the stages and decoders still hold.
    bool got = false;
    if (!m_pendingVideo && !m_videoInEnd) {
        m_pendingVideo = NextVideoFrame(true);
        got = m_pendingVideo != nullptr;
    }
    if (!m_pendingAudio && !m_audioInEnd) {
        m_pendingAudio = NextAudioFrame(true);
        got = got || m_pendingAudio != nullptr;
    }
    if (got)
        return 1;
    // 5. Read: the kept packets first, when they are wanted.
    if (!m_videoInEnd || !m_audioInEnd) {
        void* pkt = nullptr;
        if (!m_pendingVideo)
            pkt = m_backlog.Take(true);
        if (!pkt && !m_pendingAudio)
            pkt = m_backlog.Take(false);
        if (!pkt && !m_inputEnded) {
            pkt = ReadPacket();
            if (!pkt)
                m_inputEnded = true;
        }
        if (pkt) {
            if (m_demuxer->IsVideoPacket(pkt) == 1) {
                if (m_videoInEnd) {
                    CZMBase::FreePacket(pkt);
                } else if (!m_pendingVideo) {
                    void* d = m_decode.Decode(m_videoDecoder, pkt);
                    if (m_captionsOn == 1)
                        m_chain.DecodeSubtitle(pkt);
                    CZMBase::FreePacket(pkt);
                    if (d)
                        m_pendingVideo = m_chain.ProcessVideoFrame(d);
                } else {
                    m_backlog.Put(pkt, true);
                }
            } else if (m_demuxer->IsAudioPacket(pkt) == 1) {
                if (m_audioInEnd) {
                    CZMBase::FreePacket(pkt);
                } else if (!m_pendingAudio) {
                    void* d = m_decode.Decode(m_audioDecoder, pkt);
                    CZMBase::FreePacket(pkt);
                    if (d)
                        m_pendingAudio = m_chain.ProcessAudioFrame(d);
                } else {
                    m_backlog.Put(pkt, false);
                }
            } else {
                if (m_subtitlesOn == 1 && m_demuxer->IsSubtlPacket(pkt) == 1)
                    m_chain.DecodeSubtitle(pkt);
                CZMBase::FreePacket(pkt);
            }
            return 1;
        }
        // 6. End of input: what the decoders still hold, then each stream is over.
        if (!m_pendingVideo && !m_videoInEnd) {
            while (void* d = m_decode.Flush(m_videoDecoder))
                if ((m_pendingVideo = m_chain.ProcessVideoFrame(d)) != nullptr)
                    return 1;
            m_videoInEnd = true;
        }
        if (!m_pendingAudio && !m_audioInEnd) {
            while (void* d = m_decode.Flush(m_audioDecoder))
                if ((m_pendingAudio = m_chain.ProcessAudioFrame(d)) != nullptr)
                    return 1;
            m_audioInEnd = true;
        }
        return 1;
    }
    if (m_pendingVideo || m_pendingAudio)
        return 1;
    // 7. Both streams are over: sound that ended early reaches the end of the
    //    last picture, then the encoders are drained, one packet per step.
    if (!m_videoEnded) {
        const uint64_t picturesEnd = m_outClock.PicturesEnd();
        if (!m_audioEnded && picturesEnd != ZM_NOTIME && picturesEnd > m_audioTime) {
            PadAudioTo(picturesEnd);
            m_outClock.ForgetEnd();
            return WriteFailed() ? 0 : 1;
        }
        if (m_merging)
            return EndTask();
        ShowLastTicks();
        FinishEncoder(true);
        m_videoEnded = true;
        return WriteFailed() ? 0 : 1;
    }
    if (!m_audioEnded) {
        FinishEncoder(false);
        m_audioEnded = true;
        if (WriteFailed())
            return 0;
    }
    m_reachedEnd = true;
    return 0;
}

// One stream only: encode what is pending, else drain, decode or read.
uint32_t CZMConverter::SingleLoop(bool video)
{
    void*& pending = video ? m_pendingVideo : m_pendingAudio;
    bool& inEnd = video ? m_videoInEnd : m_audioInEnd;
    bool& ended = video ? m_videoEnded : m_audioEnded;
    if (pending) {
        const uint64_t t = CZMBase::GetFrameTime(pending);
        void* frame = pending;
        pending = nullptr;
        if (BeforeSplit(t))
            return 1;
        if (AfterSplit(t)) {
            inEnd = true;
            return 1;
        }
        if (video) {
            EncodeVideo(frame);
            Progress(Relative(t));
        } else {
            EncodeAudio(frame);
        }
        return WriteFailed() ? 0 : 1;
    }
    if (!inEnd) {
        if (WriteFailed())
            return 0;
        pending = video ? NextVideoFrame(true) : NextAudioFrame(true);
        if (pending)
            return 1;
        if (void* pkt = ReadPacket()) {
            if (video && m_demuxer->IsVideoPacket(pkt) == 1) {
                void* d = m_decode.Decode(m_videoDecoder, pkt);
                if (m_captionsOn == 1)
                    m_chain.DecodeSubtitle(pkt);
                if (d)
                    pending = m_chain.ProcessVideoFrame(d);
            } else if (video && m_subtitlesOn == 1 && m_demuxer->IsSubtlPacket(pkt) == 1) {
                m_chain.DecodeSubtitle(pkt);
            } else if (!video && m_demuxer->IsAudioPacket(pkt) == 1) {
                void* d = m_decode.Decode(m_audioDecoder, pkt);
                if (d)
                    pending = m_chain.ProcessAudioFrame(d);
            }
            CZMBase::FreePacket(pkt);
            return 1;
        }
        if (video) {
            while (void* d = m_decode.Flush(m_videoDecoder))
                if ((pending = m_chain.ProcessVideoFrame(d)) != nullptr)
                    return 1;
        } else {
            while (void* d = m_decode.Flush(m_audioDecoder))
                if ((pending = m_chain.ProcessAudioFrame(d)) != nullptr)
                    return 1;
        }
        inEnd = true;
        return 1;
    }
    if (m_merging)
        return EndTask();
    if (video)
        ShowLastTicks();
    FinishEncoder(video);
    ended = true;
    if (WriteFailed())
        return 0;
    m_reachedEnd = true;
    return 0;
}

// One picture for the preview while the conversion is not running.
uint32_t CZMConverter::ShowCommand()
{
    if (m_hasVideo != 1 || !m_preview.Renderer() || !m_demuxer || !m_videoDecoder)
        return 0;
    void* frame = m_pendingVideo;
    if (!frame || (m_videoEffect && m_videoEffect->IsChanged() == 1)) {
        if (void* changed = m_chain.GetVideoChangedFrame()) {
            if (m_pendingVideo)
                m_pendingVideo = changed;
            frame = changed;
        }
    }
    while (!frame || BeforeSplit(CZMBase::GetFrameTime(frame))) {
        if (frame == m_pendingVideo)
            m_pendingVideo = nullptr;
        frame = NextVideoFrame(true);
        if (frame) {
            m_pendingVideo = frame;
            continue;
        }
        void* pkt = m_backlog.Take(true);
        if (!pkt && !m_inputEnded) {
            // Sound read on the way is kept for the conversion; past the
            // bound, the search stops rather than let any go.
            if (m_backlog.OverBound(false))
                return 1;
            pkt = ReadPacket();
            if (!pkt)
                m_inputEnded = true;
        }
        if (pkt) {
            if (m_demuxer->IsVideoPacket(pkt) == 1) {
                void* d = m_decode.Decode(m_videoDecoder, pkt);
                if (m_captionsOn == 1)
                    m_chain.DecodeSubtitle(pkt);
                CZMBase::FreePacket(pkt);
                if (d && (frame = m_chain.ProcessVideoFrame(d)) != nullptr)
                    m_pendingVideo = frame;
            } else if (m_demuxer->IsAudioPacket(pkt) == 1 && m_hasAudio == 1 && !m_audioInEnd) {
                m_backlog.Put(pkt, false);
            } else {
                if (m_subtitlesOn == 1 && m_demuxer->IsSubtlPacket(pkt) == 1)
                    m_chain.DecodeSubtitle(pkt);
                CZMBase::FreePacket(pkt);
            }
            continue;
        }
        while (void* d = m_decode.Flush(m_videoDecoder))
            if ((frame = m_chain.ProcessVideoFrame(d)) != nullptr)
                break;
        if (frame) {
            m_pendingVideo = frame;
            continue;
        }
        frame = m_chain.GetVideoChangedFrame();
        if (!frame)
            return 1;
        break;
    }
    const uint64_t t = CZMBase::GetFrameTime(frame);
    const bool shift = m_splitStart != 0 || m_timeOffset != 0;
    if (shift)
        CZMBase::SetFrameTime(frame, Relative(t) + m_timeOffset);
    m_preview.DirectRender(frame);
    if (shift)
        CZMBase::SetFrameTime(frame, t);
    return 1;
}
