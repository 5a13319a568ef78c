/*
 * Drops a set length of sound, then lets the rest through. Start takes the length in microseconds;
 * Cut turns it into samples at the first usable frame's rate, swallows whole frames, and copies
 * what remains of the frame the cut ends in.
 */
#include "zmsoundheadcut.h"

#include "base/zmbase.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

void CZMSoundHeadCut::Start(int64_t us)
{
    m_leftUs = us > 0 ? us : 0;
    m_leftSamples = -1;
    m_rest.reset();
}

bool CZMSoundHeadCut::Cut(const AVFrame* frame, const AVFrame** out)
{
    *out = frame;
    if (!frame || m_leftUs == 0 || frame->sample_rate <= 0)
        return true;
    if (m_leftSamples < 0)
        m_leftSamples = av_rescale(m_leftUs, frame->sample_rate, 1000000);
    const int64_t n = frame->nb_samples;
    // With 1500 samples to cut and frames of 1024, the first frame goes whole and leaves 476; the
    // second loses those and comes out as a copy of its last 548.
    if (m_leftSamples >= n) {
        m_leftSamples -= n;
        if (m_leftSamples == 0)
            m_leftUs = 0;
        *out = nullptr;
        return true;
    }
    const int64_t cut = m_leftSamples;
    m_leftSamples = 0;
    m_leftUs = 0;
    if (cut == 0)
        return true;
    *out = nullptr;
    m_rest = ZMMakeFrame();
    if (!m_rest)
        return false;
    m_rest->format = frame->format;
    m_rest->sample_rate = frame->sample_rate;
    m_rest->nb_samples = static_cast<int>(n - cut);
    if (av_channel_layout_copy(&m_rest->ch_layout, &frame->ch_layout) < 0 || av_frame_get_buffer(m_rest.get(), 0) < 0 ||
        av_frame_copy_props(m_rest.get(), frame) < 0) {
        m_rest.reset();
        return false;
    }
    av_samples_copy(m_rest->extended_data, frame->extended_data, 0, static_cast<int>(cut), m_rest->nb_samples,
                    frame->ch_layout.nb_channels, static_cast<AVSampleFormat>(frame->format));
    // The copy starts later by what was cut: 476 samples at 48000 Hz move its time on by 9917 µs.
    const uint64_t t = CZMBase::GetFrameTime(const_cast<AVFrame*>(frame));
    if (t != ZM_NOTIME)
        CZMBase::SetFrameTime(m_rest.get(), t + static_cast<uint64_t>(av_rescale(cut, 1000000, frame->sample_rate)));
    *out = m_rest.get();
    return true;
}
