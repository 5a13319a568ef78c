// Opening a source: the demuxer, the picture and sound chains built for it,
// and their release when the source goes or another programme is chosen.
#include "zmplayer.h"

#include "zmplayerinternal.h"

#include "blend/izmwatermarkblender.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "filter/izmaudiofilter.h"
#include "filter/izmvideofilter.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>

// ---------------------------------------------------------------- opening

uint32_t CZMPlayer::Open(IZMStream* stream)
{
    return OpenWith(stream, 0, 0, 0, 0);
}

// Zero for any of the four keeps what the decoder reports for it. Each is settled on its own, so a
// caller may fix the rate and leave the size open.
uint32_t CZMPlayer::OpenEx(IZMStream* stream, uint32_t width, uint32_t height, uint32_t sampleRate,
                           uint32_t channels)
{
    return OpenWith(stream, width, height, sampleRate, channels);
}

// The order matters: the old source goes first, the demuxer must exist before the chains ask it
// for codecs, and the backlog is opened only once it is known that both streams are there.
uint32_t CZMPlayer::OpenWith(IZMStream* stream, uint32_t width, uint32_t height, uint32_t rate,
                             uint32_t channels)
{
    Lock lock(this);
    if (OnWorker())
        return 0; // the chain in use cannot be replaced from inside it
    // Runs before the null check, so a null stream still closes what was open and then returns 0.
    Close();
    if (!stream)
        return 0;
    if (m_flags & ZM_PIPE_IMAGE)
        m_demuxer = CZMBase::NewImageDemuxer(stream);
    // Also reached when the image demuxer gave nothing, so a source that is no image still gets
    // the general one.
    if (!m_demuxer)
        m_demuxer = CZMBase::NewDemuxerSettlingLater(stream);
    if (!m_demuxer)
        return 0;
    InitVideo(width, height);
    InitAudio(rate, channels);
    // Both Init calls return 1 even when they built nothing; only the stream states tell whether
    // there is something to play. One stream is enough.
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
    // A large TS's walk may still run: the seek and the reading start
    // meanwhile, and the line and the length are taken once it is settled.
    m_walkPending = m_demuxer->WalkPending();
    if (!m_walkPending)
        m_duration = m_demuxer->GetDuration();
    m_decode.StartLine(m_demuxer);
    // The sizes as asked for, zeros included: SettleOpenWalk may have to build the sound chain
    // later from the same request.
    m_reqWidth = width;
    m_reqHeight = height;
    m_reqRate = rate;
    m_reqChannels = channels;
    return 1;
}

// The loop calls this before the first frame goes out, or at the end if there was none;
// AwaitOpenWalk forces it earlier. A second call returns at once.
void CZMPlayer::SettleOpenWalk()
{
    if (!m_walkPending || !m_demuxer)
        return;
    // Cleared first, because KnownLine gives no line while it is set.
    m_walkPending = false;
    const bool stands = m_demuxer->SettleWalk();
    m_duration = m_demuxer->GetDuration();
    if (stands)
        return;
    // Sound may turn up only through the walk. There are then two streams, so the backlog is
    // needed now; if it cannot be opened, the sound chain goes again and the pictures play on
    // alone.
    if (!m_audio.Present() && m_demuxer->HasAudio() == 1) {
        InitAudio(m_reqRate, m_reqChannels);
        if (m_video.Present() && m_audio.Present() &&
            m_backlog.Open(kVideoBacklogBytes, kAudioBacklogBytes) != 1)
            ReleaseAudioChain();
    }
    // Played from the start, the reading goes on: the decoding's line lays
    // the pieces met as playing through does.
    if (m_seekPending)
        SeekCommand(m_seekAsked, m_fastSeek); // as asked: the line may run past the file's own length
}

// Goes through the worker so that the settling falls between two loop turns and never beside a
// read from the demuxer.
void CZMPlayer::AwaitOpenWalk()
{
    if (m_walkPending)
        RunCommand([&] {
            // The loop may have settled the walk between the test above and this turn; the check
            // inside makes that harmless.
            SettleOpenWalk();
            return 1u;
        });
}

// Returns 1 on every path. The status becomes Reading only once both decoder and renderer exist.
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
    // Width and height are capped separately, and the basic size carries the full value only where
    // the cap applied. With a limit of 1000, a width of 1500 gives 1000 shown and 1500 basic; a
    // width of 800 gives 800 and 0.
    const uint32_t showWidth = std::min(width, ZM_PREVIEW_MAX_WIDTH);
    const uint32_t showHeight = std::min(height, ZM_PREVIEW_MAX_HEIGHT);
    const uint32_t basicWidth = width > ZM_PREVIEW_MAX_WIDTH ? width : 0;
    const uint32_t basicHeight = height > ZM_PREVIEW_MAX_HEIGHT ? height : 0;

    // The effect works on BGRA pictures already scaled to the shown size. Without this filter
    // ProcessVideoFrame leaves the effect out, so the format stays the decoder's.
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
    // The renderer may settle on another format than the one asked for. Behind an effect filter,
    // the second filter then converts the format only, as the size is already right.
    if (m_videoRenderer->GetFormat() != format) {
        format = m_videoRenderer->GetFormat();
        if (!m_videoFilter)
            m_videoFilter = CZMBase::NewVideoFilter();
        if (m_videoFilter)
            m_videoFilter->SetFormat(format);
    }
    // With no effect stage, one filter does both the format and the scaling.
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
    // The decoder's layout holds only for its own channel count: 6 decoded and 2 asked for gives
    // layout 0.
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
    // Only the output is narrowed: with 6 channels the effect filter above keeps all 6, while the
    // renderer below is opened with 2.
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
    // Without an effect stage this filter takes the decoded sound directly, so it needs the rate,
    // channels and layout as well as the format.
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
    // On a line of pieces a piece without sound leaves a hole in it: played
    // as silence, so the sound clock keeps to the line.
    if (m_demuxer->TimesMayJump() == 1 || m_demuxer->HasPieces() == 1) {
        // The stage that decoded sound enters first, as in ProcessAudioFrame, so the effect and
        // the later filter already get the line with its holes filled.
        if (IZMAudioFilter* first = m_effectAudioFilter ? m_effectAudioFilter : m_audioFilter) {
            first->SetPadDropFlag(1);
            // The line starts at 0 whichever piece the sound begins in: a
            // first piece without sound is a hole too.
            first->ResetTime(0);
        }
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
    // Both flags describe the decoder just dropped; a new one has been told to skip nothing, and
    // its threading is chosen afresh at the next seek.
    m_skipToTarget = false;
    m_threadsChosen = false;
    // This picture came out of the filter dropped above and must not outlive it.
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

// With keepDemuxer the source stays open and only what was built on it goes.
void CZMPlayer::ReleaseAll(bool keepDemuxer)
{
    // The worker goes first: its loop uses everything released below, the step event included.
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

// Resets plain state only and releases no object; the chains are ReleaseAll's part.
void CZMPlayer::ResetMembers()
{
    m_video = ZMPlayStream{};
    m_audio = ZMPlayStream{};
    m_hasVideo = m_hasAudio = 0;
    m_origPicture = nullptr;
    m_pictureShown = false;
    m_inputEnded = false;
    // No picture shown yet: ShowStep then shows the first one at once when sound is the clock, and
    // sees no step back in time.
    m_lastShown = ZM_NOTIME;
    m_endReached = m_seekPending = m_fastSeek = 0;
    m_walkPending = false;
    m_seekTarget = m_duration = m_clockAnchor = m_pauseTime = m_lastAudioTime = m_soundFrom = 0;
    m_positionFloor = 0;
    m_nextWait = 0;
    m_stepCount = 0;
    m_speed = 100;
    m_audioRate = 0;
    // Counted up, not zeroed: ShowPicture compares it after each render call and leaves the frames
    // alone if it changed.
    ++m_epoch;
}
