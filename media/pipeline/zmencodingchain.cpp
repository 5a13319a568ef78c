/*
 * Builds and drives the way from a raw picture or sound frame to what the encoders take, for one
 * output container. OpenOutput comes first, as OpenVideo and OpenAudio take the container's format
 * from the multiplexer; the watermark needs the size that OpenVideo leaves behind. Without an
 * effect one filter converts straight to the encoder's format; with one, a first filter feeds the
 * effect BGRA pictures or S16 sound and a second follows only if the encoder wants another format.
 * The Process calls pass a frame through these stages and draw the overlays on pictures last;
 * encoding and writing are left to the caller.
 */
#include "zmencodingchain.h"

#include "base/ffmpeg_ptr.h"
#include "base/izmeffect.h"
#include "blend/izmsubtitleblender.h"
#include "blend/izmwatermarkblender.h"
#include "demux/izmdemuxer.h"
#include "codecconfig/zmcodecsettings.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "encode/izmencoder.h"
#include "encode/zmencoderselect.h"
#include "filter/izmaudiofilter.h"
#include "filter/izmvideofilter.h"
#include "mux/izmmuxer.h"
#include "zmpipeline.h"

namespace {

// The settings context from encoder selection, freed on every path.
struct EncCodec {
    // Owned here to the end of OpenVideo or OpenAudio: both go on reading the context after the
    // encoder has been made from it.
    AVCodecContext* ctx = nullptr;
    ~EncCodec()
    {
        // Stays null when no encoder could be chosen.
        if (ctx)
            CZMBase::FreeEncCodec(ctx);
    }
};

} // namespace

uint32_t CZMEncodingChain::OpenOutput(uint32_t flags, IZMStream* out, const char* formatName)
{
    // The old multiplexer goes before the arguments are checked, so a refused call leaves none and
    // OpenVideo and OpenAudio then answer 0.
    ZMDrop(m_muxer);
    if (!out || !formatName)
        return 0;
    if (flags & ZM_PIPE_IMAGE)
        m_muxer = CZMBase::NewImageMuxer(out, formatName);
    // Reached without the image flag, and also when the image multiplexer would not take this
    // format name.
    if (!m_muxer)
        m_muxer = CZMBase::NewMuxer(out, formatName);
    return m_muxer ? 1 : 0;
}

// The order is settings, filters, encoder, then the multiplexer's stream. Members that describe
// the output (effect, format, size) are set only after the stream is accepted.
uint32_t CZMEncodingChain::OpenVideo(IZMVideoDecoder* source, const ZMVideoSettings* cfg, bool rateFromFlag,
                                     IZMVideoEffect* effect)
{
    if (!m_muxer)
        return 0;
    EncCodec enc;
    enc.ctx = CZMBase::GetVideoEncCodec(source, m_muxer->GetOutFormat(), cfg);
    if (!enc.ctx)
        return 0;
    AVCodecContext* ctx = enc.ctx;
    const ZMVideoAdvancedConfig* adjust = cfg ? cfg->adjust.get() : nullptr;

    // The filter stamps the source's aspect; a padded picture has square pixels.
    const AVRational aspect = ctx->sample_aspect_ratio;
    // The copy in `aspect` is taken first, as the filter still needs the source's value. In the
    // encoder 0:1 means not stated: 1:1 becomes 0:1, while 16:15 stays unless the picture is
    // padded.
    if ((adjust && adjust->pad == 1) || aspect.num == aspect.den)
        ctx->sample_aspect_ratio = AVRational{0, 1};

    // Both halves must be given; a time base with a zero in it counts as no rate chosen.
    const bool cfgRate = cfg && cfg->timeBaseNum != 0 && cfg->timeBaseDen != 0;
    const uint32_t flag = adjust ? adjust->frameRateFlag : CZMBase::GetVideoFilterFlag(0);
    m_constantRate = ZMConstantRateVideo(ctx->codec_id);
    const bool useRate = cfgRate || (rateFromFlag && flag == 1);
    // A time base is the length of one tick, so the rate is its inverse: 1001/30000 gives the
    // filter 30000 over 1001, about 29.97 pictures a second. Without a chosen rate the filter gets
    // 0 over 0.
    const uint32_t rateNum = useRate ? static_cast<uint32_t>(ctx->time_base.den) : 0;
    const uint32_t rateDen = useRate ? static_cast<uint32_t>(ctx->time_base.num) : 0;
    const uint32_t width = static_cast<uint32_t>(ctx->width);
    const uint32_t height = static_cast<uint32_t>(ctx->height);

    // Filters before the encoder: a container stream cannot be taken back,
    // so nothing may fail once the multiplexer has been given one.
    auto shape = [&](IZMVideoFilter* f, uint32_t format) {
        // Used on the first filter only, which does all the scaling and rate work; the one after
        // an effect changes nothing but the pixel format.
        f->SetFormat(format);
        f->SetSize(width, height);
        f->SetFrameRate(rateNum, rateDen);
        f->SetAspectRatio(static_cast<uint32_t>(aspect.num), static_cast<uint32_t>(aspect.den));
    };
    bool filtersMade;
    if (!effect) {
        m_videoFilter = MakeVideoFilter();
        if (m_videoFilter)
            shape(m_videoFilter, static_cast<uint32_t>(ctx->pix_fmt));
        filtersMade = m_videoFilter != nullptr;
    } else {
        // The effect is handed BGRA at the final size, so what it draws is not scaled afterwards.
        m_preVideoFilter = MakeVideoFilter();
        if (m_preVideoFilter)
            shape(m_preVideoFilter, AV_PIX_FMT_BGRA);
        if (ctx->pix_fmt != AV_PIX_FMT_BGRA) {
            m_videoFilter = MakeVideoFilter();
            if (m_videoFilter)
                m_videoFilter->SetFormat(static_cast<uint32_t>(ctx->pix_fmt));
        }
        // A missing second filter is a failure only when one was needed: an encoder that takes
        // BGRA itself gets the effect's picture directly.
        filtersMade = m_preVideoFilter && (m_videoFilter || ctx->pix_fmt == AV_PIX_FMT_BGRA);
    }
    if (filtersMade)
        m_videoEncoder = CZMBase::NewVideoEncoder(ctx);
    // The multiplexer is asked only once an encoder exists, and nothing after this can fail. On
    // refusal the filters go too, so that FirstVideoFilter does not offer a stage of a chain that
    // was never set up.
    if (!m_videoEncoder || m_muxer->SetVideoCodec(m_videoEncoder->GetCodec()) != 1) {
        ZMDrop(m_preVideoFilter);
        ZMDrop(m_videoFilter);
        ZMDrop(m_videoEncoder);
        // Was set from the codec before the outcome was known; without video it must not tell
        // anyone to fill gaps.
        m_constantRate = false;
        return 0;
    }
    // Waits until the filters are sure to stay, and goes to the first of them, before the effect
    // sees the picture.
    AdjustVideo(adjust);
    m_videoEffect = effect;
    // Kept because the context is freed on return; OpenWatermark builds its blender for this size.
    m_outFormat = static_cast<uint32_t>(ctx->pix_fmt);
    m_outWidth = width;
    m_outHeight = height;
    return 1;
}

uint32_t CZMEncodingChain::OpenAudio(IZMAudioDecoder* source, const ZMAudioSettings* cfg, IZMAudioEffect* effect)
{
    if (!m_muxer)
        return 0;
    EncCodec enc;
    enc.ctx = CZMBase::GetAudioEncCodec(source, m_muxer->GetOutFormat(), cfg);
    if (!enc.ctx)
        return 0;
    AVCodecContext* ctx = enc.ctx;
    const uint32_t rate = static_cast<uint32_t>(ctx->sample_rate);
    const uint32_t channels = static_cast<uint32_t>(ctx->ch_layout.nb_channels);
    // Only a native-order layout has a valid mask, for example 3 for front left and right. For
    // other orders the union holds something else, so the filter gets 0 and has the channel count
    // alone to go by.
    const uint64_t layout = ctx->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? ctx->ch_layout.u.mask : 0;
    // Filters before the encoder, as for video: the stream is added last.
    auto shape = [&](IZMAudioFilter* f, uint32_t format) {
        f->SetFormat(format);
        f->SetSampleRate(rate);
        f->SetChannels(channels);
        f->SetChannelLayout(layout);
    };
    bool filtersMade;
    if (!effect) {
        m_audioFilter = MakeAudioFilter();
        if (m_audioFilter)
            shape(m_audioFilter, static_cast<uint32_t>(ctx->sample_fmt));
        filtersMade = m_audioFilter != nullptr;
    } else {
        // Same plan as for video, with S16 as the effect's format: rate, channels and layout are
        // settled before the effect, and a second filter changes only the sample format.
        m_preAudioFilter = MakeAudioFilter();
        if (m_preAudioFilter)
            shape(m_preAudioFilter, AV_SAMPLE_FMT_S16);
        if (ctx->sample_fmt != AV_SAMPLE_FMT_S16) {
            m_audioFilter = MakeAudioFilter();
            if (m_audioFilter)
                m_audioFilter->SetFormat(static_cast<uint32_t>(ctx->sample_fmt));
        }
        filtersMade = m_preAudioFilter && (m_audioFilter || ctx->sample_fmt == AV_SAMPLE_FMT_S16);
    }
    if (filtersMade)
        m_audioEncoder = CZMBase::NewAudioEncoder(ctx);
    // As for video, the stream is the last thing that can fail, so on 0 the container has no sound
    // stream from this call.
    if (!m_audioEncoder || m_muxer->SetAudioCodec(m_audioEncoder->GetCodec()) != 1) {
        ZMDrop(m_preAudioFilter);
        ZMDrop(m_audioFilter);
        ZMDrop(m_audioEncoder);
        return 0;
    }
    AdjustAudio(cfg ? cfg->adjust.get() : nullptr);
    m_audioEffect = effect;
    return 1;
}

// Goes to one filter only: on both, a rotation of 90 would turn the picture by 180. With null
// settings the filter keeps the values it has.
void CZMEncodingChain::AdjustVideo(const ZMVideoAdvancedConfig* adjust)
{
    IZMVideoFilter* f = FirstVideoFilter();
    if (!adjust || !f)
        return;
    f->SetResizeFlag(adjust->resizeFlag);
    f->SetFrameRateFlag(adjust->frameRateFlag);
    f->SetDeinterlaceFlag(adjust->deinterlaceFlag);
    f->SetBrightness(adjust->brightness);
    f->SetRotate(adjust->rotation);
    f->SetMirror(adjust->mirror);
    f->SetPadAndColor(adjust->pad, adjust->padColor);
    // Mode 1 reads the floating-point fields, any other value the integer ones; the set not chosen
    // is ignored.
    if (adjust->cropMode == 1)
        f->SetCropf(adjust->cropXf, adjust->cropYf, adjust->cropWidthf, adjust->cropHeightf);
    else
        f->SetCrop(adjust->cropX, adjust->cropY, adjust->cropWidth, adjust->cropHeight);
}

void CZMEncodingChain::AdjustAudio(const ZMAudioAdvancedConfig* adjust)
{
    IZMAudioFilter* f = FirstAudioFilter();
    if (!adjust || !f)
        return;
    f->SetPadDropFlag(adjust->padDropFlag);
    f->SetVolume(adjust->volume);
    f->SetDelay(adjust->delay);
}

IZMVideoFilter* CZMEncodingChain::MakeVideoFilter()
{
    return CZMBase::NewVideoFilter();
}

IZMAudioFilter* CZMEncodingChain::MakeAudioFilter()
{
    return CZMBase::NewAudioFilter();
}

// A kind without an encoder is passed over, so 1 also comes back when there is nothing to attach.
// Video goes first; if the sound is then refused, the video stream has already been given.
uint32_t CZMEncodingChain::AttachStreams()
{
    if (!m_muxer)
        return 0;
    if (m_videoEncoder && m_muxer->SetVideoCodec(m_videoEncoder->GetCodec()) != 1)
        return 0;
    if (m_audioEncoder && m_muxer->SetAudioCodec(m_audioEncoder->GetCodec()) != 1)
        return 0;
    return 1;
}

// Also run by the destructor, so it must bear being called on a chain already closed. The effects
// belong to the pipeline and are only forgotten.
void CZMEncodingChain::Close()
{
    ReleaseOverlays();
    ZMDrop(m_videoEncoder);
    ZMDrop(m_audioEncoder);
    ZMDrop(m_preVideoFilter);
    ZMDrop(m_videoFilter);
    ZMDrop(m_preAudioFilter);
    ZMDrop(m_audioFilter);
    ZMDrop(m_muxer);
    m_videoEffect = nullptr;
    m_audioEffect = nullptr;
    m_outFormat = m_outWidth = m_outHeight = 0;
    m_constantRate = false;
}

// A null from any stage ends the call there. Passed on, it would ask the next stage for what it
// holds instead of meaning that no picture is ready yet.
void* CZMEncodingChain::ProcessVideoFrame(void* frame)
{
    void* f = frame;
    if (m_preVideoFilter) {
        f = m_preVideoFilter->ProcessFrame(f);
        if (!f)
            return nullptr;
    }
    if (m_videoEffect) {
        f = m_videoEffect->ProcessFrame(f);
        if (!f)
            return nullptr;
    }
    if (m_videoFilter) {
        f = m_videoFilter->ProcessFrame(f);
        if (!f)
            return nullptr;
    }
    return m_overlays.Blend(f);
}

// The video path without overlays; here too null means no sound came out of this call.
void* CZMEncodingChain::ProcessAudioFrame(void* frame)
{
    void* f = frame;
    if (m_preAudioFilter) {
        f = m_preAudioFilter->ProcessFrame(f);
        if (!f)
            return nullptr;
    }
    if (m_audioEffect) {
        f = m_audioEffect->ProcessFrame(f);
        if (!f)
            return nullptr;
    }
    if (m_audioFilter)
        f = m_audioFilter->ProcessFrame(f);
    return f;
}

// Gives a picture again after a setting changed, without a new input frame. The filter before the
// effect is not asked.
void* CZMEncodingChain::GetVideoChangedFrame()
{
    void* f = nullptr;
    // An effect with no filter behind it is the last stage and is asked whether or not it reports
    // a change. With a filter behind it, an unchanged effect is passed over and the filter answers
    // for its own changes.
    if (m_videoEffect && (!m_videoFilter || m_videoEffect->IsChanged() == 1)) {
        f = m_videoEffect->GetChangedFrame();
        // The effect's picture is still BGRA and has to be brought to the encoder's format.
        if (f && m_videoFilter)
            f = m_videoFilter->ProcessFrame(f);
    } else if (m_videoFilter) {
        f = m_videoFilter->GetChangedFrame();
    }
    return f ? m_overlays.Blend(f) : nullptr;
}

void CZMEncodingChain::ResetFilterTimes(uint64_t time)
{
    ResetVideoFilterTimes(time);
    ResetAudioFilterTimes(time);
}

// Both filters of the chain get the same time, so that the one after the effect does not keep
// counting from the old one.
void CZMEncodingChain::ResetVideoFilterTimes(uint64_t time)
{
    if (m_preVideoFilter)
        m_preVideoFilter->ResetTime(time);
    if (m_videoFilter)
        m_videoFilter->ResetTime(time);
}

void CZMEncodingChain::ResetAudioFilterTimes(uint64_t time)
{
    if (m_preAudioFilter)
        m_preAudioFilter->ResetTime(time);
    if (m_audioFilter)
        m_audioFilter->ResetTime(time);
}

// Readies the chain for another run without rebuilding it; multiplexer and effects are not
// touched. The encoders are reset on the caller's thread, so an encode stage that drives them must
// be idle first (Finish or Discard).
void CZMEncodingChain::ResetStages()
{
    m_overlays.Reset();
    if (m_videoEncoder)
        m_videoEncoder->Reset();
    if (m_audioEncoder)
        m_audioEncoder->Reset();
    ResetFilterTimes(ZM_NOTIME);
}

uint32_t CZMEncodingChain::OpenWatermark(uint32_t flags)
{
    // Without an encoder the output size is still 0 by 0. Switching the flag off also removes a
    // watermark opened earlier.
    if (!(flags & ZM_PIPE_WATERMARK) || !m_videoEncoder) {
        m_overlays.ReleaseWatermark();
        return 0;
    }
    return m_overlays.OpenWatermark(m_outWidth, m_outHeight) ? 1 : 0;
}

CZMEncodingChain::SubtitleSource CZMEncodingChain::OpenSubtitles(uint32_t flags, IZMDemuxer* input,
                                                                 const ZMStreamSelection* streams)
{
    // Done before the arguments are looked at, so a call with no input still ends the previous
    // source.
    m_overlays.ReleaseSubtitles();
    if (!input || !streams)
        return kNoSubtitles;
    if (IZMStream* file = streams->subtitleStream.get()) {
        // The input's own track is off before the file is tried; a file that fails therefore does
        // not fall back to it.
        input->SetSubtlIndex(static_cast<uint32_t>(-1));
        if ((flags & ZM_PIPE_SUBTITLE_FILE) && !m_overlays.OpenSubtitleFile(file))
            CZMBase::DebugLog("subtitle file cannot be read: converting without subtitles\r\n");
        // The answer is what the feed really holds, which can be less than what was asked for.
        return m_overlays.Source();
    }
    if (streams->closedCaption == 1) {
        input->SetSubtlIndex(static_cast<uint32_t>(-1));
        // Captions travel inside the video packets, so their decoder is made from the video
        // stream's codec.
        if ((flags & ZM_PIPE_CLOSED_CAPTION) && input->GetVideoCodec())
            m_overlays.OpenCaptions(input->GetVideoCodec());
        return m_overlays.Source();
    }
    // The track is selected first, since the two questions below are about the selected one.
    input->SetSubtlIndex(static_cast<uint32_t>(streams->subtitleIndex));
    if ((flags & ZM_PIPE_SUBTITLE) && input->HasSubtl() == 1)
        m_overlays.OpenSubtitleTrack(input->GetSubtlCodec());
    return m_overlays.Source();
}

// Needs the blender OpenSubtitles made; called earlier, or without a style block, it changes
// nothing.
void CZMEncodingChain::ApplySubtitleStyle(const ZMVideoSettings* cfg)
{
    const ZMSubtitleStyle* st = cfg && cfg->overlay ? cfg->overlay->subtitle.get() : nullptr;
    IZMSubtitleBlender* b = m_overlays.SubtitleBlender();
    if (!b || !st)
        return;
    b->SetAlpha(st->alpha);
    b->SetScale(st->scaleX, st->scaleY);
    b->SetDelay(st->delay);
    b->SetTextFont(st->fontName.get());
    // A file recorded as a font may since have gone or changed: the text is
    // then drawn with the font already chosen, and the log says so.
    if (b->SetTextFontFile(st->fontFile.get()) != 1 && st->fontFile.get())
        CZMBase::DebugLog("subtitle font file cannot be used: the text keeps its font by name or the default\r\n");
    b->SetTextSize(st->size);
    b->SetTextBold(st->bold);
    b->SetTextItalic(st->italic);
    b->SetTextUnderline(st->underline);
    b->SetTextStrikeout(st->strikeout);
    b->SetTextColor(st->textColor);
    b->SetTextShadowColor(st->shadowColor);
    b->SetTextOutlineColor(st->outlineColor);
    b->SetTextShadowOffset(st->shadowOffset);
    b->SetTextOutlineSize(st->outlineSize);
}

// Needs OpenWatermark first. Text and image are separate blocks: either may be missing, and its
// part of the blender is then left as it was.
void CZMEncodingChain::ApplyWatermarkStyle(const ZMVideoSettings* cfg)
{
    const ZMOverlayConfig* overlay = cfg ? cfg->overlay.get() : nullptr;
    IZMWatermarkBlender* watermark = m_overlays.Watermark();
    if (!watermark || !overlay)
        return;
    if (const ZMTextWatermark* t = overlay->text.get()) {
        watermark->SetText(t->text.get());
        watermark->SetTextLayerTopmost(t->topmost);
        watermark->SetTextPosition(t->x, t->y);
        // Position and layer belong to the watermark, while the look of the letters belongs to its
        // text blender, which may not exist.
        if (IZMSubtitleBlender2* b = watermark->GetTextBlender()) {
            b->SetAlpha(t->alpha);
            b->SetScale(t->scaleX, t->scaleY);
            b->SetTextFont(t->fontName.get());
            // Having no font file recorded is normal and is not logged; only a named file that
            // fails is.
            if (b->SetTextFontFile(t->fontFile.get()) != 1 && t->fontFile.get())
                CZMBase::DebugLog(
                    "watermark font file cannot be used: the text keeps its font by name or the default\r\n");
            b->SetTextSize(t->size);
            b->SetTextBold(t->bold);
            b->SetTextItalic(t->italic);
            b->SetTextUnderline(t->underline);
            b->SetTextStrikeout(t->strikeout);
            b->SetTextColor(t->textColor);
            b->SetTextShadowColor(t->shadowColor);
            b->SetTextOutlineColor(t->outlineColor);
            b->SetTextShadowOffset(t->shadowOffset);
            b->SetTextOutlineSize(t->outlineSize);
        }
    }
    if (const ZMImageWatermark* w = overlay->image.get()) {
        watermark->SetImage(w->image.get());
        watermark->SetCImage(w->cropImage.get());
        watermark->SetImageAlpha(w->alpha);
        watermark->SetImageScale(w->scaleX, w->scaleY);
        watermark->SetImagePosition(w->x, w->y);
    }
}
