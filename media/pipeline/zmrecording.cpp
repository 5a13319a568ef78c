/*
 * Turns the caller's pictures and sound into encoded packets in a muxer. Take references or copies
 * a frame into a slot, and Record sends it through the chain's filters, previews pictures and,
 * when asked, encodes. The order is Open, WriteHeader, Record, Finish, with Reopen before the next
 * header. A failed packet write does not stop a run; it is remembered and turns up in Finish's
 * result. Nothing here locks: CZMRecorder may call Take while its worker is in Record, so Take is
 * const and reads only the defaults set by Open.
 */
#include "zmrecording.h"

#include "base/ffmpeg_ptr.h"
#include "base/izmeffect.h"
#include "base/zmstreamparams.h"
#include "encode/izmencoder.h"
#include "filter/izmaudiofilter.h"
#include "filter/izmvideofilter.h"
#include "mux/izmmuxer.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <cstdlib>

namespace {

// The planes of a caller's picture of format fmt at w x h. NV12 and NV21
// given with plane 0 only carry their chroma right after the luma. false
// when a plane the format needs is missing or a line is shorter than the
// width needs, so nothing past the caller's lines is ever read.
bool PicturePlanes(const AVFrame* src, int fmt, int w, int h, uint8_t* data[4], int lines[4])
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(fmt));
    // Hardware frames carry surface handles instead of pixels, and bitstream formats do not keep
    // pixels on byte boundaries, so a plane copy suits neither.
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) || w <= 0 || h <= 0)
        return false;
    int need[4] = {};
    if (av_image_fill_linesizes(need, static_cast<AVPixelFormat>(fmt), w) < 0)
        return false;
    for (int i = 0; i < 4; ++i) {
        data[i] = src->data[i];
        lines[i] = src->linesize[i];
    }
    if ((fmt == AV_PIX_FMT_NV12 || fmt == AV_PIX_FMT_NV21) && data[0] && !data[1] && lines[0] > 0) {
        // At 1280 x 720 with lines of 1280 bytes the chroma starts 921600 bytes in. The product is
        // taken in size_t so that it cannot overflow an int.
        data[1] = data[0] + static_cast<size_t>(h) * static_cast<size_t>(lines[0]);
        lines[1] = lines[0];
    }
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(fmt));
    if (planes <= 0)
        return false;
    // A negative line size means a picture stored bottom-up, so only its magnitude counts: RGB24
    // at width 640 needs 1920 bytes either way.
    for (int i = 0; i < planes; ++i)
        if (!data[i] || std::abs(lines[i]) < need[i])
            return false;
    // A palette picture's colours are the second plane.
    return !(d->flags & AV_PIX_FMT_FLAG_PAL) || data[1];
}

} // namespace

uint32_t CZMRecording::Open(uint32_t flags, IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                            ZMAudioSettings* audioCfg, IZMVideoEffect* videoEffect, IZMAudioEffect* audioEffect)
{
    Close();
    if (m_chain.OpenOutput(flags, out, formatName) != 1)
        return 0;
    // No source decoder: the settings alone shape the encoders.
    if ((flags & ZM_PIPE_VIDEO) && videoCfg && m_chain.OpenVideo(nullptr, videoCfg, false, videoEffect) == 1)
        m_hasVideo = 1;
    if ((flags & ZM_PIPE_AUDIO) && audioCfg && m_chain.OpenAudio(nullptr, audioCfg, audioEffect) == 1)
        m_hasAudio = 1;
    // A stream that could not be opened is left out without failing the call, so callers have to
    // ask which streams exist. Losing both is an error.
    if (m_hasVideo != 1 && m_hasAudio != 1) {
        Close();
        return 0;
    }
    if (m_hasVideo == 1 && m_chain.OpenWatermark(flags) == 1)
        m_chain.ApplyWatermarkStyle(videoCfg);
    // Size, sample rate and channel layout are kept as defaults for frames that leave their own
    // unset; TakeVideo and TakeAudio fall back on them.
    m_width = static_cast<int>(m_chain.OutWidth());
    m_height = static_cast<int>(m_chain.OutHeight());
    if (m_hasAudio == 1) {
        const AVCodecParameters* par = m_chain.AudioEncoder()->GetCodec()->codecpar.get();
        m_sampleRate = par->sample_rate;
        if (av_channel_layout_copy(&m_layout, &par->ch_layout) < 0) {
            Close();
            return 0;
        }
    }
    m_preview.SetSource(m_chain.OutFormat(), m_chain.OutWidth(), m_chain.OutHeight());
    return 1;
}

void CZMRecording::Close()
{
    m_chain.Close();
    m_preview.Release();
    m_preview.SetSource(0, 0, 0);
    m_hasVideo = m_hasAudio = 0;
    m_width = m_height = m_sampleRate = 0;
    // Leaves a channel count of 0, which makes TakeAudio refuse a frame that brings no layout of
    // its own.
    av_channel_layout_uninit(&m_layout);
    ClearLast();
    m_savedVideoTime = m_savedAudioTime = 0;
    m_runStarted = m_headerOk = m_headerFailed = m_writeFailed = false;
}

uint32_t CZMRecording::WriteHeader()
{
    IZMMuxer* muxer = m_chain.Muxer();
    // A failed header blocks further attempts on the same output. The flag outlasts Finish, and
    // only Reopen or Close clears it.
    if (!muxer || m_headerFailed)
        return 0;
    // Set before the outcome is known, so that Finish reports 0 for a run whose header failed.
    m_runStarted = true;
    m_writeFailed = false;
    m_headerOk = muxer->WriteHeader() == 1;
    m_headerFailed = !m_headerOk;
    return m_headerOk ? 1 : 0;
}

uint32_t CZMRecording::Reopen()
{
    IZMMuxer* muxer = m_chain.Muxer();
    if (!muxer || muxer->Reopen() != 1)
        return 0;
    m_headerFailed = false;
    // The reopened output gets its streams attached again here; the caller writes the header
    // afterwards.
    return m_chain.AttachStreams();
}

void CZMRecording::WritePackets(void* pkt, bool video)
{
    IZMMuxer* muxer = m_chain.Muxer();
    // One frame can yield several packets, and Encode(nullptr) asks for the next without new
    // input. A failed write is only noted, so the remaining packets are still fetched and freed.
    while (pkt) {
        if ((video ? muxer->WriteVideoPacket(pkt) : muxer->WriteAudioPacket(pkt)) != 1)
            m_writeFailed = true;
        CZMBase::FreePacket(pkt);
        pkt = video ? m_chain.VideoEncoder()->Encode(nullptr) : m_chain.AudioEncoder()->Encode(nullptr);
    }
}

uint32_t CZMRecording::Finish()
{
    uint32_t result = 1;
    // Without a started run there is nothing to complete: the result stays 1 and only the resets
    // below are done.
    if (m_runStarted) {
        IZMMuxer* muxer = m_chain.Muxer();
        // Packets held back in the encoders may only follow a header. m_headerOk also implies a
        // muxer, since WriteHeader sets it only after finding one.
        if (m_headerOk) {
            if (IZMVideoEncoder* e = m_chain.VideoEncoder())
                while (void* pkt = e->Flush()) {
                    if (muxer->WriteVideoPacket(pkt) != 1)
                        m_writeFailed = true;
                    CZMBase::FreePacket(pkt);
                }
            if (IZMAudioEncoder* e = m_chain.AudioEncoder())
                while (void* pkt = e->Flush()) {
                    if (muxer->WriteAudioPacket(pkt) != 1)
                        m_writeFailed = true;
                    CZMBase::FreePacket(pkt);
                }
        }
        // The trailer is written even after a failed packet, but the result is still 0 then.
        const bool trailer = m_headerOk && muxer->WriteTrailer() == 1;
        result = m_headerOk && !m_writeFailed && trailer ? 1 : 0;
        if (!result)
            CZMBase::DebugLog("recorder: the output is incomplete\r\n");
    }
    // Drained encoders start the next run afresh.
    m_chain.ResetStages();
    m_preview.Reset();
    m_preview.ResetTime(ZM_NOTIME);
    ClearLast();
    m_savedVideoTime = m_savedAudioTime = 0;
    m_runStarted = m_headerOk = m_writeFailed = false;
    return result;
}

uint64_t CZMRecording::Stamp(void* frame, uint64_t start, uint64_t delay)
{
    uint64_t t = CZMBase::GetFrameTime(frame);
    // An untimed frame gets the wall-clock time since the start; a start later than now gives 0
    // instead of wrapping round. With start 5000 and now 5300 the time is 300: a delay of 100
    // makes it 200, a delay of 400 gives ZM_NOTIME.
    if (t == ZM_NOTIME) {
        const uint64_t now = CZMBase::MDate();
        t = now > start ? now - start : 0;
    }
    return t < delay ? ZM_NOTIME : t - delay;
}

uint32_t CZMRecording::TakeVideo(AVFrame* slot, const AVFrame* src, uint64_t time) const
{
    av_frame_unref(slot);
    const int w = src->width > 0 ? src->width : m_width;
    const int h = src->height > 0 ? src->height : m_height;
    uint8_t* data[4];
    int lines[4];
    if (!PicturePlanes(src, src->format, w, h, data, lines))
        return 0;
    // A reference-counted frame with its own size is shared without copying pixels, so the caller
    // must not overwrite them afterwards. Other frames are copied, because their memory may be
    // gone once the write returns.
    if (src->buf[0] && src->width > 0 && src->height > 0) {
        if (av_frame_ref(slot, src) < 0)
            return 0;
    } else {
        // av_frame_get_buffer works out the allocation from these three fields, so they come
        // first.
        slot->format = src->format;
        slot->width = w;
        slot->height = h;
        if (av_frame_get_buffer(slot, 0) < 0) {
            av_frame_unref(slot);
            return 0;
        }
        av_image_copy(slot->data, slot->linesize, const_cast<const uint8_t**>(data), lines,
                      static_cast<AVPixelFormat>(src->format), w, h);
        if (av_frame_copy_props(slot, src) < 0) {
            av_frame_unref(slot);
            return 0;
        }
    }
    // Comes last because av_frame_ref and av_frame_copy_props both bring along the caller's own
    // timestamp.
    CZMBase::SetFrameTime(slot, time);
    return 1;
}

uint32_t CZMRecording::TakeAudio(AVFrame* slot, const AVFrame* src, uint64_t time) const
{
    av_frame_unref(slot);
    const AVSampleFormat fmt = static_cast<AVSampleFormat>(src->format);
    if (av_get_bytes_per_sample(fmt) <= 0 || src->nb_samples <= 0)
        return 0;
    const bool ownLayout = src->ch_layout.nb_channels > 0;
    const AVChannelLayout& layout = ownLayout ? src->ch_layout : m_layout;
    const int channels = layout.nb_channels;
    const int rate = src->sample_rate > 0 ? src->sample_rate : m_sampleRate;
    if (channels <= 0 || rate <= 0)
        return 0;
    // Planar sound has a plane per channel: each must be there.
    uint8_t* const* planes = src->extended_data ? src->extended_data : src->data;
    const int count = av_sample_fmt_is_planar(fmt) ? channels : 1;
    // The data array holds only AV_NUM_DATA_POINTERS pointers, so planar sound with more channels
    // must come with a separate extended_data; otherwise the loop below would read past the array.
    // Interleaved sound has a count of 1 and passes.
    if (count > AV_NUM_DATA_POINTERS && planes == src->data)
        return 0;
    for (int i = 0; i < count; ++i)
        if (!planes[i])
            return 0;
    // The same choice as in TakeVideo: share counted buffers, copy the rest.
    if (src->buf[0]) {
        if (av_frame_ref(slot, src) < 0)
            return 0;
    } else {
        slot->format = fmt;
        slot->nb_samples = src->nb_samples;
        if (av_channel_layout_copy(&slot->ch_layout, &layout) < 0 || av_frame_get_buffer(slot, 0) < 0) {
            av_frame_unref(slot);
            return 0;
        }
        av_samples_copy(slot->extended_data, planes, 0, 0, src->nb_samples, channels, fmt);
        if (av_frame_copy_props(slot, src) < 0) {
            av_frame_unref(slot);
            return 0;
        }
    }
    // Set after both branches, since each of them copies the caller's rate, which may be 0.
    slot->sample_rate = rate;
    // A shared frame without a layout still lacks one here; for a copied frame this merely repeats
    // the assignment.
    if (!ownLayout && av_channel_layout_copy(&slot->ch_layout, &layout) < 0) {
        av_frame_unref(slot);
        return 0;
    }
    CZMBase::SetFrameTime(slot, time);
    return 1;
}

uint32_t CZMRecording::Take(bool video, ZMFramePtr& slot, const AVFrame* src, uint64_t time) const
{
    // The frame is made on first use and then reused. After a failure the slot can hold an empty
    // frame, so callers must go by the result, not by the pointer.
    if (!slot && !(slot = ZMMakeFrame()))
        return 0;
    return video ? TakeVideo(slot.get(), src, time) : TakeAudio(slot.get(), src, time);
}

uint64_t CZMRecording::ProcessVideo(void* frame, bool encode)
{
    uint64_t encoded = ZM_NOTIME;
    // The filters may return no frame, one or several for each input; passing null collects the
    // rest. The result is the time of the last frame handed to the encoder: 80 for frames at 0, 40
    // and 80, ZM_NOTIME if there was none.
    for (void* f = m_chain.ProcessVideoFrame(frame); f; f = m_chain.ProcessVideoFrame(nullptr)) {
        m_lastVideo = f;
        m_preview.Render(f);
        // With encode false, as during a pause, frames are still filtered and previewed but leave
        // no packets.
        if (encode && m_headerOk) {
            encoded = CZMBase::GetFrameTime(f);
            WritePackets(m_chain.VideoEncoder()->Encode(f), true);
        }
    }
    return encoded;
}

uint64_t CZMRecording::ProcessAudio(void* frame, bool encode)
{
    uint64_t encoded = ZM_NOTIME;
    for (void* f = m_chain.ProcessAudioFrame(frame); f; f = m_chain.ProcessAudioFrame(nullptr)) {
        m_lastAudio = f;
        if (encode && m_headerOk) {
            encoded = CZMBase::GetFrameTime(f);
            WritePackets(m_chain.AudioEncoder()->Encode(f), false);
        }
    }
    return encoded;
}

uint64_t CZMRecording::Record(bool video, void* frame, bool encode)
{
    if (video)
        return ProcessVideo(frame, encode);
    const uint64_t t = ProcessAudio(frame, encode);
    // With a video stream, sound does not move the recording time; ZM_NOTIME tells the caller to
    // leave it alone. In a sound-only recording the audio times count.
    return m_hasVideo == 1 ? ZM_NOTIME : t;
}

void CZMRecording::SavePausePoint()
{
    IZMVideoFilter* v = m_chain.FirstVideoFilter();
    IZMAudioFilter* a = m_chain.FirstAudioFilter();
    // Frames still waiting must be recorded before this, as PauseCommand does, or the saved point
    // would lie ahead of them. ResumeFromPause hands these times back, because frames filtered
    // during the pause go through the same filters.
    m_savedVideoTime = v ? v->GetNextTime() : 0;
    m_savedAudioTime = a ? a->GetNextTime() : 0;
}

void CZMRecording::ResumeFromPause()
{
    m_preview.ResetTime(m_savedVideoTime);
    m_chain.ResetVideoFilterTimes(m_savedVideoTime);
    m_chain.ResetAudioFilterTimes(m_savedAudioTime);
}

uint32_t CZMRecording::ShowFrame(IZMVideoEffect* effect)
{
    void* frame = m_lastVideo;
    // The chain is asked for a picture when none has been kept yet or the effect's settings
    // changed; if it has none, the kept one is drawn again.
    if (!frame || (effect && effect->IsChanged() == 1)) {
        if (void* changed = m_chain.GetVideoChangedFrame()) {
            if (m_lastVideo)
                m_lastVideo = changed;
            frame = changed;
        }
    }
    if (frame)
        m_preview.DirectRender(frame);
    // Having nothing to draw also counts as success.
    return 1;
}

void CZMRecording::ResetTimes(uint64_t time)
{
    // InitCommand passes 0 here, so that filters and preview count from the same point.
    m_chain.ResetFilterTimes(time);
    m_preview.ResetTime(time);
}
