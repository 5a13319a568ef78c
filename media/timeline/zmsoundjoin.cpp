#include "zmsoundjoin.h"

#include "base/zmbase.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace {

// Less than this before the end is the stamps' own rounding (a 90 kHz clock,
// a millisecond one in FLV): nothing is cut.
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

bool CZMSoundJoin::Fit(void* frame)
{
    AVFrame* f = static_cast<AVFrame*>(frame);
    if (!f)
        return true;
    const uint64_t stamp = CZMBase::GetFrameTime(f);
    if (stamp == ZM_NOTIME || f->sample_rate <= 0 || f->nb_samples <= 0)
        return true;
    const int64_t t = static_cast<int64_t>(stamp);
    if (m_any && t + kRounding < m_end) {
        const int64_t cut = av_rescale(m_end - t, f->sample_rate, 1000000);
        if (cut >= f->nb_samples)
            return false;
        if (av_frame_make_writable(f) < 0)
            return true;
        av_samples_copy(f->extended_data, f->extended_data, 0, static_cast<int>(cut),
                        f->nb_samples - static_cast<int>(cut), f->ch_layout.nb_channels,
                        static_cast<AVSampleFormat>(f->format));
        f->nb_samples -= static_cast<int>(cut);
        CZMBase::SetFrameTime(f, static_cast<uint64_t>(t + av_rescale(cut, 1000000, f->sample_rate)));
    }
    m_any = true;
    m_end = static_cast<int64_t>(CZMBase::GetFrameTime(f)) + Length(f);
    return true;
}
