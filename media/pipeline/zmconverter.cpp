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
    if (OpenInput(in, streamCfg, &m_demuxer, &m_videoDecoder, &m_audioDecoder, &m_soundPlace) != 1)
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
    m_soundFromFirstTick = ZMSoundStartsWithFirstTick(format);
    m_unmarkedSoundDelay = ZMUnmarkedSoundDelay(format, m_chain.AudioEncoder());
}

// The demultiplexer for in (still images first with ZM_PIPE_IMAGE) with the
// chosen streams, and a decoder for each stream the flags ask for and the
// input has. 0 when the input is not recognised.
uint32_t CZMConverter::OpenInput(IZMStream* in, const ZMStreamSelection* streamCfg, IZMDemuxer** demuxer,
                                 IZMVideoDecoder** videoDecoder, IZMAudioDecoder** audioDecoder, int* soundPlace) const
{
    if (soundPlace)
        *soundPlace = 0;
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
        if (d->SetAudioIndex(streamCfg->audioIndex) == 1 && soundPlace)
            *soundPlace = static_cast<int>(streamCfg->audioIndex);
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
    m_soundHeadChosen = false;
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
    // A range on the line, mapped at open: it keeps what playing shows.
    if (start >= m_duration)
        return 0;
    m_splitStart = start;
    const uint64_t duration = m_duration;
    m_splitEnd = length == 0 ? 0 : std::min(start + std::min(length, duration), duration);
    return 1;
}

// ------------------- worker side (its steps: zmconverterworker.cpp)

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
