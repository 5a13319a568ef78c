/*
 * Keeps decoded sound end to end by comparing each frame's time with m_end, where the last kept
 * frame stopped. Fit trims an early frame in place, has Padded build a silence-led copy for a
 * short gap, and passes other frames unchanged. Without Reset, a new run's first frame would be
 * measured against the old end.
 */
#include "zmsoundjoin.h"

#include "base/zmbase.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <climits>

namespace {

// Less than this before or after the end is the stamps' own rounding (a
// 90 kHz clock, a millisecond one in FLV): nothing is cut or padded.
constexpr int64_t kRounding = 1500;

int64_t Length(const AVFrame* f)
{
    return f->sample_rate > 0 ? av_rescale(f->nb_samples, 1000000, f->sample_rate) : 0;
}

} // namespace

void CZMSoundJoin::Reset()
{
    m_any = false;
    m_end = 0;
}

void* CZMSoundJoin::Padded(const AVFrame* f, int samples)
{
    if (samples <= 0 || f->nb_samples > INT_MAX - samples)
        return nullptr;
    if (!m_padded)
        m_padded = ZMMakeFrame();
    if (!m_padded)
        return nullptr;
    // Drops the previous call's buffer, so a pointer returned then no longer holds its samples.
    av_frame_unref(m_padded.get());
    AVFrame* out = m_padded.get();
    out->format = f->format;
    out->sample_rate = f->sample_rate;
    out->nb_samples = samples + f->nb_samples;
    if (av_channel_layout_copy(&out->ch_layout, &f->ch_layout) < 0 || av_frame_copy_props(out, f) < 0 ||
        av_frame_get_buffer(out, 0) < 0) {
        av_frame_unref(out);
        return nullptr;
    }
    const AVSampleFormat format = static_cast<AVSampleFormat>(f->format);
    const int channels = f->ch_layout.nb_channels;
    av_samples_set_silence(out->extended_data, 0, samples, channels, format);
    av_samples_copy(out->extended_data, f->extended_data, samples, 0, f->nb_samples, channels, format);
    // The copied properties brought f's own time, but the silence starts earlier, at m_end.
    CZMBase::SetFrameTime(out, static_cast<uint64_t>(m_end));
    return out;
}

void* CZMSoundJoin::Fit(void* frame)
{
    AVFrame* f = static_cast<AVFrame*>(frame);
    if (!f)
        return nullptr;
    const uint64_t stamp = CZMBase::GetFrameTime(f);
    // Passed through without moving m_end, as its place or length cannot be told.
    if (stamp == ZM_NOTIME || f->sample_rate <= 0 || f->nb_samples <= 0)
        return f;
    const int64_t t = static_cast<int64_t>(stamp);
    void* out = f;
    if (m_any && t + kRounding < m_end) {
        // At 48 kHz, a frame 21000 µs early loses 1008 samples; of 1024, 16 remain, stamped 21000
        // µs later.
        const int64_t cut = av_rescale(m_end - t, f->sample_rate, 1000000);
        // m_end stays, so the next frame is measured against the same end.
        if (cut >= f->nb_samples)
            return nullptr;
        // Other references may share these samples, which are about to be shifted.
        if (av_frame_make_writable(f) < 0)
            return f;
        av_samples_copy(f->extended_data, f->extended_data, 0, static_cast<int>(cut),
                        f->nb_samples - static_cast<int>(cut), f->ch_layout.nb_channels,
                        static_cast<AVSampleFormat>(f->format));
        f->nb_samples -= static_cast<int>(cut);
        CZMBase::SetFrameTime(f, static_cast<uint64_t>(t + av_rescale(cut, 1000000, f->sample_rate)));
    } else if (m_any && t > m_end + kRounding && t < m_end + kHoleFrom) {
        // If padding fails, the frame goes on unpadded and the gap stays.
        if (void* padded = Padded(f, static_cast<int>(av_rescale(t - m_end, f->sample_rate, 1000000))))
            out = padded;
    }
    AVFrame* kept = static_cast<AVFrame*>(out);
    m_any = true;
    m_end = static_cast<int64_t>(CZMBase::GetFrameTime(kept)) + Length(kept);
    return out;
}
