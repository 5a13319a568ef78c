/*
 * Converts audio frames to the requested format, volume and timing and, while m_padDrop is set,
 * makes their times contiguous by dropping samples or inserting silence. ProcessFrame runs the
 * stages in order: DoResample, DoVolume and DoDelay write into m_work when they change something,
 * and DoTimePadDrop builds its result in m_pad. Its timeline is a count of samples handed out
 * since m_start. A null frame drains: long gaps come out in pieces, so callers repeat it until
 * null returns, because a new input frame discards the rest. A returned m_work or m_pad is reused
 * by later calls.
 */
#include "filter/zmaudiofilter.h"

#include "filter/zmframeutil.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
constexpr int64_t kSilenceChunk = 1024;
constexpr uint64_t kTolerance = 16000;

// A usable copy of a frame's layout: an unspecified order becomes the
// default layout for its channel count.
void LayoutOf(const AVFrame* f, AVChannelLayout* out)
{
    // A channel count of zero or less is raised to 1, giving mono instead of an empty layout. The
    // caller owns the copy and must uninit it.
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
        av_channel_layout_default(out, std::max(1, f->ch_layout.nb_channels));
    else
        av_channel_layout_copy(out, &f->ch_layout);
}

int Planes(int format, int channels)
{
    return av_sample_fmt_is_planar(static_cast<AVSampleFormat>(format)) ? channels : 1;
}

// Bytes one sample (of every channel) takes in one plane.
int64_t UnitBytes(int format, int channels)
{
    // For 16-bit stereo this gives 4 bytes when interleaved, but 2 when planar, because each plane
    // then carries a single channel.
    const int bps = av_get_bytes_per_sample(static_cast<AVSampleFormat>(format));
    return av_sample_fmt_is_planar(static_cast<AVSampleFormat>(format)) ? bps : int64_t(bps) * channels;
}

int64_t SamplesOf(uint64_t us, int rate)
{
    // 20000 us at 48000 Hz gives 960 samples; av_rescale rounds to nearest and avoids overflow in
    // the intermediate product.
    return av_rescale(static_cast<int64_t>(us), rate, 1000000);
}

template <class T>
T Clamp(int64_t v, int64_t lo, int64_t hi)
{
    // The limits are applied in 64 bits, before the cast can wrap an out-of-range value.
    return static_cast<T>(std::min(hi, std::max(lo, v)));
}

template <class T>
void ScaleFloat(const T* src, T* dst, int64_t n, uint32_t v)
{
    for (int64_t i = 0; i < n; ++i) {
        const T s = src[i] * static_cast<T>(v) / static_cast<T>(100);
        // Float samples have a nominal range of -1 to 1, so amplified peaks are cut there.
        dst[i] = std::min<T>(1, std::max<T>(-1, s));
    }
}

// Scales n samples of one plane; false for formats without a rule.
bool ScalePlane(int format, const uint8_t* src, uint8_t* dst, int64_t n, uint32_t volume)
{
    // The cap keeps the 32-bit case inside int64_t: the largest product is about 2^31 * 2^31 =
    // 2^62.
    const int64_t v = std::min<uint32_t>(volume, 0x7FFFFFFFu);
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format))) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned 8-bit sound is centred on 128, so the offset is removed before scaling. At 150
        // percent, 200 becomes 72 * 150 / 100 + 128 = 236, while 228 would reach 278 and is held
        // at 255.
        for (int64_t i = 0; i < n; ++i)
            dst[i] = static_cast<uint8_t>(Clamp<int>((int64_t(src[i]) - 128) * v / 100, -128, 127) + 128);
        return true;
    case AV_SAMPLE_FMT_S16: {
        // Each sample is read before its slot is written, so src and dst may be the same buffer,
        // as they are when DoVolume works on m_work in place. At 200 percent, 20000 becomes 40000
        // and is held at 32767.
        for (int64_t i = 0; i < n; ++i) {
            int16_t s;
            memcpy(&s, src + 2 * i, 2);
            const int16_t r = Clamp<int16_t>(int64_t(s) * v / 100, INT16_MIN, INT16_MAX);
            memcpy(dst + 2 * i, &r, 2);
        }
        return true;
    }
    case AV_SAMPLE_FMT_S32: {
        for (int64_t i = 0; i < n; ++i) {
            int32_t s;
            memcpy(&s, src + 4 * i, 4);
            const int32_t r = Clamp<int32_t>(int64_t(s) * v / 100, INT32_MIN, INT32_MAX);
            memcpy(dst + 4 * i, &r, 4);
        }
        return true;
    }
    case AV_SAMPLE_FMT_FLT:
        ScaleFloat(reinterpret_cast<const float*>(src), reinterpret_cast<float*>(dst), n, volume);
        return true;
    case AV_SAMPLE_FMT_DBL:
        ScaleFloat(reinterpret_cast<const double*>(src), reinterpret_cast<double*>(dst), n, volume);
        return true;
    default:
        return false;
    }
}
} // namespace

IZMAudioFilter* CZMAudioFilter::NewInstance()
{
    // With nothrow, a failed allocation yields null instead of an exception, so the result has to
    // be checked.
    return new (std::nothrow) CZMAudioFilter();
}

IZMAudioFilter* CZMBase::NewAudioFilter()
{
    return CZMAudioFilter::NewInstance();
}

// The flag comes from the global setting once, here; Reset leaves it alone, so only SetPadDropFlag
// changes it afterwards.
CZMAudioFilter::CZMAudioFilter() : m_padDrop(CZMBase::GetAudioFilterFlag(0)) {}

CZMAudioFilter::~CZMAudioFilter()
{
    // The key layouts are plain FFmpeg structs without a destructor, and Reset is what uninits
    // them.
    Reset();
}

// Returns everything except m_padDrop to its initial state, including the requested format, volume
// and delay, which must be set again afterwards.
uint32_t CZMAudioFilter::Reset()
{
    ZMFreeFrame(m_work);
    ZMFreeFrame(m_pad);
    m_padStart.clear();
    m_swr.reset();
    m_format = -1;
    m_sampleRate = m_channels = m_layout = 0;
    m_volume = 100;
    m_delay = 0;
    m_pending = m_held = m_outCount = 0;
    m_start = m_next = 0;
    m_resetTime = ZM_NOTIME;
    m_startChosen = false;
    m_append = 0;
    m_keyInFormat = m_keyOutFormat = -1;
    m_keyInRate = m_keyOutRate = 0;
    av_channel_layout_uninit(&m_keyInLayout);
    av_channel_layout_uninit(&m_keyOutLayout);
    m_flushArmed = false;
    m_resampleEnd = ZM_NOTIME;
    return 1;
}

// Restarts only the timeline: the requested formats, volume and delay stay. With m_outCount back
// at 0, DoTimePadDrop starts the output at the given time, or at the first frame's own time when
// it is ZM_NOTIME.
uint32_t CZMAudioFilter::ResetTime(uint64_t time)
{
    m_pending = m_held = m_outCount = 0;
    m_start = m_next = 0;
    m_append = 0;
    m_flushArmed = false;
    m_startChosen = false;
    m_resetTime = time;
    return 1;
}

uint64_t CZMAudioFilter::GetNextTime() { return static_cast<uint64_t>(m_next); }
uint32_t CZMAudioFilter::SetFormat(uint32_t format) { m_format = static_cast<int>(format); return 1; }
uint32_t CZMAudioFilter::SetSampleRate(uint32_t rate) { m_sampleRate = rate; return 1; }

// A non-zero channel count and a non-zero layout replace each other, so the latest request wins.
// Zero withdraws only the channel request and leaves a layout in force.
uint32_t CZMAudioFilter::SetChannels(uint32_t channels)
{
    m_channels = channels;
    if (channels != 0)
        m_layout = 0;
    return 1;
}

uint32_t CZMAudioFilter::SetChannelLayout(uint64_t layout)
{
    m_layout = static_cast<uint32_t>(layout);
    if (m_layout != 0)
        m_channels = 0;
    return 1;
}

uint32_t CZMAudioFilter::SetVolume(uint32_t percent) { m_volume = percent; return 1; }
uint32_t CZMAudioFilter::SetDelay(int64_t us) { m_delay = us; return 1; }

uint32_t CZMAudioFilter::SetPadDropFlag(uint32_t flag)
{
    // A real change abandons undelivered silence and sound and restarts the count; setting the
    // same value again must not disturb a running stream.
    if (flag != m_padDrop) {
        m_pending = m_held = m_outCount = 0;
        m_startChosen = false;
    }
    m_padDrop = flag;
    return 1;
}

uint32_t CZMAudioFilter::SetAppendTime(uint64_t us)
{
    // Pipelines set it only when their input has ended, whatever the end time
    // (0 included): the next drain is the final one and first hands out what
    // the resampler still holds. Mid-stream drains cannot flush it without
    // breaking the sound, so this is the one place the tail can come out.
    m_append = us;
    m_flushArmed = true;
    return 1;
}

// Arguments are ignored, and 0 tells the caller so where the other setters return 1.
uint32_t CZMAudioFilter::SetFilterArguments(const char*) { return 0; }

bool CZMAudioFilter::PrepareWork(const AVFrame* in, int format, const AVChannelLayout& layout, int64_t n)
{
    const int channels = layout.nb_channels;
    int lineSize = 0;
    // The limit is half of INT_MAX because the allocation below asks for 2 * n samples as an int.
    // The size call also yields the line size that the reuse test needs.
    if (n < 0 || n > INT_MAX / 2 ||
        av_samples_get_buffer_size(&lineSize, channels, static_cast<int>(n), static_cast<AVSampleFormat>(format), 0) < 0)
        return false;
    // The buffer is reused only if it is large enough and nobody else holds a reference; otherwise
    // a frame kept by a consumer would change under it.
    if (!m_work || !m_work->buf[0] || m_work->format != format || m_work->ch_layout.nb_channels != channels ||
        m_work->linesize[0] < lineSize || !av_frame_is_writable(m_work.get())) {
        // Twice the need is allocated so that slightly longer frames later on still fit. The
        // minimum of 1 is there because ZMAllocSamples refuses a capacity of 0.
        if (!ZMAllocSamples(m_work, format, layout, static_cast<int>(std::max<int64_t>(2 * n, 1)))) {
            ZMFreeFrame(m_work);
            return false;
        }
    }
    ZMCopyFrameProps(m_work.get(), in);
    m_work->format = format;
    m_work->sample_rate = in->sample_rate;
    av_channel_layout_copy(&m_work->ch_layout, &layout);
    m_work->nb_samples = static_cast<int>(n);
    return true;
}

AVFrame* CZMAudioFilter::DoResample(AVFrame* in)
{
    if (!in)
        return nullptr;
    const int C = in->ch_layout.nb_channels;
    const bool nativeIn = in->ch_layout.order == AV_CHANNEL_ORDER_NATIVE;
    // -1 and 0 mean that nothing was requested for that property. When every request is already
    // met, the caller's own frame goes on to the next stage, not a copy.
    if ((m_format == -1 || m_format == in->format) &&
        (m_sampleRate == 0 || m_sampleRate == static_cast<uint32_t>(in->sample_rate)) &&
        (m_layout == 0 || (nativeIn && in->ch_layout.u.mask == m_layout)) &&
        (m_channels == 0 || m_channels == static_cast<uint32_t>(C)))
        return in;
    if (in->sample_rate <= 0 || C <= 0)
        return nullptr;

    const int outFormat = m_format != -1 ? m_format : in->format;
    const int outRate = m_sampleRate != 0 ? static_cast<int>(m_sampleRate) : in->sample_rate;
    AVChannelLayout inLayout{}, outLayout{};
    LayoutOf(in, &inLayout);
    // A layout mask takes precedence, then a differing channel count with its default layout.
    // Otherwise the input's layout is kept, so a change of rate or format alone does not remap
    // channels.
    if (m_layout != 0)
        av_channel_layout_from_mask(&outLayout, m_layout);
    else if (m_channels != 0 && m_channels != static_cast<uint32_t>(C))
        av_channel_layout_default(&outLayout, static_cast<int>(m_channels));
    else
        av_channel_layout_copy(&outLayout, &inLayout);

    // The resampler is kept between frames because it carries filter history across their border.
    // It is rebuilt only when one of the properties it was built for changes.
    if (m_swr && (m_keyInFormat != in->format || m_keyOutFormat != outFormat ||
                  m_keyInRate != static_cast<uint32_t>(in->sample_rate) ||
                  m_keyOutRate != static_cast<uint32_t>(outRate) ||
                  av_channel_layout_compare(&m_keyInLayout, &inLayout) != 0 ||
                  av_channel_layout_compare(&m_keyOutLayout, &outLayout) != 0))
        m_swr.reset();
    if (!m_swr) {
        SwrContext* s = nullptr;
        if (swr_alloc_set_opts2(&s, &outLayout, static_cast<AVSampleFormat>(outFormat), outRate, &inLayout,
                                static_cast<AVSampleFormat>(in->format), in->sample_rate, 0, nullptr) < 0 ||
            swr_init(s) < 0) {
            // swr_free copes with both failures: a null context from the allocation and an
            // allocated one that did not initialise.
            swr_free(&s);
            av_channel_layout_uninit(&inLayout);
            av_channel_layout_uninit(&outLayout);
            return nullptr;
        }
        m_swr.reset(s);
        m_keyInFormat = in->format;
        m_keyOutFormat = outFormat;
        m_keyInRate = static_cast<uint32_t>(in->sample_rate);
        m_keyOutRate = static_cast<uint32_t>(outRate);
        av_channel_layout_copy(&m_keyInLayout, &inLayout);
        av_channel_layout_copy(&m_keyOutLayout, &outLayout);
    }

    // Room for everything this call can produce, in 64 bits: what the input
    // gives at the new rate plus what the resampler still holds.
    const int64_t fromInput =
        av_rescale_rnd(in->nb_samples, outRate, in->sample_rate, AV_ROUND_UP) + 16;
    const int64_t bound = swr_get_out_samples(m_swr.get(), in->nb_samples);
    // Taking the larger value also covers a negative error code from swr_get_out_samples. For 1024
    // samples from 44100 to 48000 Hz, fromInput is 1115 + 16 = 1131.
    const int64_t M = std::max(fromInput, bound);
    AVFrame* result = nullptr;
    if (M <= INT_MAX / 2 && PrepareWork(in, outFormat, outLayout, M)) {
        // PrepareWork has stamped the input's rate, which no longer describes these samples.
        m_work->sample_rate = outRate;
        const int n = swr_convert(m_swr.get(), m_work->extended_data, static_cast<int>(M),
                                  const_cast<const uint8_t**>(in->extended_data), in->nb_samples);
        if (n > 0) {
            m_work->nb_samples = n;
            const uint64_t t = CZMBase::GetFrameTime(in);
            // Remembers where this output ends, so that FlushResampler can stamp the tail. With t
            // = 0 and n = 1115 at 48000 Hz the end is 23229 us.
            m_resampleEnd = t == ZM_NOTIME ? ZM_NOTIME : t + static_cast<uint64_t>(av_rescale(n, 1000000, outRate));
            result = m_work.get();
        }
    }
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    return result;
}

AVFrame* CZMAudioFilter::FlushResampler()
{
    if (!m_swr)
        return nullptr;
    // The delay is asked for in output samples. The 16 extra are spare room, so a value above 16
    // below means that something is really buffered.
    const int64_t held = swr_get_delay(m_swr.get(), m_keyOutRate) + 16;
    AVFrame* result = nullptr;
    if (held > 16 && held <= INT_MAX / 2 && m_work) {
        // The properties are parked in a separate frame because PrepareWork wipes those of m_work
        // before copying, and may replace its buffer, so m_work cannot be its own source.
        ZMFramePtr holder = ZMMakeFrame();
        AVFrame* props = holder.get();
        if (props && ZMCopyFrameProps(props, m_work.get())) {
            props->sample_rate = static_cast<int>(m_keyOutRate);
            if (PrepareWork(props, m_keyOutFormat, m_keyOutLayout, held)) {
                // Null input with a count of 0 makes swr_convert give out its buffered samples.
                const int n = swr_convert(m_swr.get(), m_work->extended_data, static_cast<int>(held), nullptr, 0);
                if (n > 0) {
                    m_work->nb_samples = n;
                    CZMBase::SetFrameTime(m_work.get(), m_resampleEnd);
                    result = m_work.get();
                }
            }
        }
    }
    // Flushing ends the stream: the next frame starts a fresh resampler.
    m_swr.reset();
    m_keyInFormat = m_keyOutFormat = -1;
    m_keyInRate = m_keyOutRate = 0;
    av_channel_layout_uninit(&m_keyInLayout);
    av_channel_layout_uninit(&m_keyOutLayout);
    return result;
}

bool CZMAudioFilter::PrepareWorkLike(const AVFrame* in)
{
    AVChannelLayout layout{};
    LayoutOf(in, &layout);
    const bool ok = PrepareWork(in, in->format, layout, in->nb_samples);
    av_channel_layout_uninit(&layout);
    return ok;
}

AVFrame* CZMAudioFilter::DoVolume(AVFrame* in)
{
    if (!in)
        return nullptr;
    // At 100 percent nothing is touched or copied.
    if (m_volume == 100)
        return in;
    const AVSampleFormat packed = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(in->format));
    const bool known = packed == AV_SAMPLE_FMT_U8 || packed == AV_SAMPLE_FMT_S16 || packed == AV_SAMPLE_FMT_S32 ||
                       packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
    // Formats without a scaling rule pass at their original level, but muting works for them too,
    // since av_samples_set_silence knows each format's silent value.
    if (m_volume != 0 && !known)
        return in;
    AVFrame* out = in;
    // A frame that is not m_work belongs to the caller, so the result goes into m_work and the
    // input stays unchanged. Without a buffer the sound goes on unscaled instead of being lost.
    if (in != m_work.get()) {
        if (!PrepareWorkLike(in))
            return in;
        out = m_work.get();
    }
    const int C = out->ch_layout.nb_channels;
    if (m_volume == 0) {
        av_samples_set_silence(out->extended_data, 0, out->nb_samples, C, static_cast<AVSampleFormat>(out->format));
        return out;
    }
    if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(in->format))) {
        for (int ch = 0; ch < C; ++ch) {
            const uint8_t* src = in->extended_data[ch] ? in->extended_data[ch] : in->data[ch];
            ScalePlane(in->format, src, out->extended_data[ch], in->nb_samples, m_volume);
        }
    } else {
        // Interleaved data sits in one plane, so the count covers all channels: 1024 stereo
        // samples are 2048 values.
        ScalePlane(in->format, in->data[0], out->data[0], int64_t(in->nb_samples) * C, m_volume);
    }
    return out;
}

AVFrame* CZMAudioFilter::DoDelay(AVFrame* in)
{
    if (!in)
        return nullptr;
    if (m_delay == 0)
        return in;
    AVFrame* out = in;
    // Changing the time writes to the frame, so a caller's frame is copied first, samples
    // included.
    if (in != m_work.get()) {
        if (!PrepareWorkLike(in))
            return in;
        out = m_work.get();
        av_samples_copy(out->extended_data, in->extended_data, 0, 0, in->nb_samples, out->ch_layout.nb_channels,
                        static_cast<AVSampleFormat>(in->format));
    }
    // The sum is signed so that a negative delay can be detected: 10000 us with a delay of -30000
    // gives -20000, and the frame is dropped.
    const int64_t t = static_cast<int64_t>(CZMBase::GetFrameTime(out)) + m_delay;
    if (t < 0)
        return nullptr;
    CZMBase::SetFrameTime(out, static_cast<uint64_t>(t));
    return out;
}

// Tells whether m_pad can be refilled in place. It must own a buffer, match in format and
// channels, have no other holder and offer enough bytes per plane.
bool CZMAudioFilter::PadFits(int format, int channels, int64_t samples) const
{
    if (!m_pad || !m_pad->buf[0] || m_padStart.empty() || m_pad->format != format ||
        m_pad->ch_layout.nb_channels != channels || !av_frame_is_writable(m_pad.get()))
        return false;
    int lineSize = 0;
    if (samples > INT_MAX ||
        av_samples_get_buffer_size(&lineSize, channels, static_cast<int>(samples), static_cast<AVSampleFormat>(format), 0) < 0)
        return false;
    // linesize still describes the whole allocation, because SetPadOffset moves only the plane
    // pointers.
    return m_pad->linesize[0] >= lineSize;
}

bool CZMAudioFilter::AllocPad(int format, const AVChannelLayout& layout, int64_t samples)
{
    m_padStart.clear();
    // ZMAllocSamples unrefs the frame and so clears its rate, which Output needs to advance m_next
    // during a drain.
    const int rate = m_pad ? m_pad->sample_rate : 0;
    if (samples > INT_MAX || !ZMAllocSamples(m_pad, format, layout, static_cast<int>(samples))) {
        ZMFreeFrame(m_pad);
        return false;
    }
    m_pad->sample_rate = rate;
    const int planes = Planes(format, layout.nb_channels);
    for (int p = 0; p < planes; ++p)
        m_padStart.push_back(m_pad->extended_data[p]);
    // Only the first kSilenceChunk samples are silenced. DoTimePadDrop copies sound in behind
    // them, so this head can serve again for each later gap.
    av_samples_set_silence(m_pad->extended_data, 0, static_cast<int>(kSilenceChunk), layout.nb_channels,
                           static_cast<AVSampleFormat>(format));
    return true;
}

void CZMAudioFilter::SetPadOffset(int64_t samples)
{
    // Offsets count from the pointers saved in m_padStart, not from the current ones, so repeated
    // calls do not add up.
    const int64_t bytes = samples * UnitBytes(m_pad->format, m_pad->ch_layout.nb_channels);
    for (size_t p = 0; p < m_padStart.size(); ++p) {
        m_pad->extended_data[p] = m_padStart[p] + bytes;
        if (p < AV_NUM_DATA_POINTERS)
            m_pad->data[p] = m_padStart[p] + bytes;
    }
}

AVFrame* CZMAudioFilter::Output(AVFrame* f)
{
    // The first output creates m_pad as a bare description of the stream, without a buffer. A
    // later drain can then append silence even if no frame ever needed padding.
    if (!m_pad) {
        m_pad = ZMMakeFrame();
        if (m_pad) {
            ZMCopyFrameProps(m_pad.get(), f);
            m_pad->format = f->format;
            m_pad->sample_rate = f->sample_rate;
            av_channel_layout_copy(&m_pad->ch_layout, &f->ch_layout);
        }
    }
    CZMBase::SetFrameTime(f, static_cast<uint64_t>(m_next));
    m_outCount += f->nb_samples;
    // The time is derived from the total count so that rounding does not build up: a hundred
    // frames of 1024 samples at 44100 Hz end at 2321995 us, whereas adding a rounded 23220 each
    // time would give 2322000.
    if (f->sample_rate > 0)
        m_next = m_start + av_rescale(m_outCount, 1000000, f->sample_rate);
    return f;
}

AVFrame* CZMAudioFilter::DoTimePadDrop(AVFrame* in)
{
    if (!m_padDrop)
        return in;
    if (in) {
        m_pending = m_held = 0;
        const uint64_t t = CZMBase::GetFrameTime(in);
        if (m_outCount == 0) {
            if (m_resetTime == ZM_NOTIME) {
                m_start = m_next = static_cast<int64_t>(t);
                return Output(in);
            }
            // Fixed at the first frame, which may end before it.
            if (!m_startChosen)
                m_start = static_cast<int64_t>(m_resetTime);
            m_startChosen = true;
            // Frames ending at or before the start are dropped. With a start of 1000000 us, 1024
            // samples at 48000 Hz stamped 950000 end at 971333 and are discarded.
            if (in->sample_rate <= 0 ||
                static_cast<int64_t>(t) + av_rescale(in->nb_samples, 1000000, in->sample_rate) <= m_start)
                return nullptr;
            m_next = m_start;
        }
        const uint64_t next = static_cast<uint64_t>(m_next);
        if (t == next)
            return Output(in);
        const int rate = in->sample_rate;
        const int64_t N = in->nb_samples;
        int64_t V = N;
        // V is the number of samples to hand out. Deviations up to kTolerance leave it at N, and
        // the frame is merely restamped. A frame 20000 us early at 48000 Hz loses W = 960 of its
        // 1024 samples, leaving V = 64; one equally late gets V = 1984.
        if (t + kTolerance < next) {
            const int64_t W = SamplesOf(next - t, rate);
            if (W >= N)
                return nullptr;
            V = N - W;
        } else if (t > next + kTolerance) {
            V = SamplesOf(t - next, rate) + N;
        }
        // Output rewrites the time, which is fine for m_work. A caller's frame goes through m_pad
        // instead; the exits above can pass it directly because the time written equals its own.
        if (V == N && in == m_work.get())
            return Output(in);

        const int C = in->ch_layout.nb_channels;
        if (!PadFits(in->format, C, N + kSilenceChunk)) {
            AVChannelLayout layout{};
            LayoutOf(in, &layout);
            // Room beyond the current need lets later frames of similar size reuse the buffer: N =
            // 1024 needs 2048 samples and gets 4096.
            const bool ok = AllocPad(in->format, layout, 2 * N + 2 * kSilenceChunk);
            av_channel_layout_uninit(&layout);
            if (!ok)
                return nullptr;
        } else {
            SetPadOffset(0);
        }
        ZMCopyFrameProps(m_pad.get(), in);
        m_pad->format = in->format;
        m_pad->sample_rate = in->sample_rate;
        av_channel_layout_copy(&m_pad->ch_layout, &in->ch_layout);
        // The sound starts right behind the silent head, so one contiguous range can cover the end
        // of the silence and the frame.
        av_samples_copy(m_pad->extended_data, in->extended_data, static_cast<int>(kSilenceChunk), 0,
                        static_cast<int>(N), C, static_cast<AVSampleFormat>(in->format));
        // The gap exceeds the silent head, so it is delivered in parts. With a gap of 3000 and N =
        // 1024, V is 4024: 1024 samples go out now, m_pending becomes 1976 and the sound waits in
        // m_pad as m_held.
        if (V > N + kSilenceChunk) {
            m_pad->nb_samples = static_cast<int>(kSilenceChunk);
            m_pending = V - N - kSilenceChunk;
            m_held = N;
            return Output(m_pad.get());
        }
        // Choosing the start is enough both to pad and to trim. With N = 1024, V = 1984 starts at
        // 64 and includes 960 silent samples, while V = 64 starts at 1984 and keeps only the end
        // of the sound.
        SetPadOffset(N + kSilenceChunk - V);
        m_pad->nb_samples = static_cast<int>(V);
        return Output(m_pad.get());
    }

    // Drain.
    if (m_pending == 0) {
        // Appending needs an earlier output, since m_next and the stream's description in m_pad
        // come from there.
        if (m_append == 0 || m_outCount == 0 || !m_pad)
            return nullptr;
        if (static_cast<uint64_t>(m_next) < m_append)
            m_pending = SamplesOf(m_append - static_cast<uint64_t>(m_next), m_pad->sample_rate);
        // Cleared before use so that the silence up to the end time is added once only.
        m_append = 0;
        if (m_pending == 0)
            return nullptr;
        // m_pad may still be the bare description made by Output. One chunk is enough here, as
        // m_held is 0 whenever m_pending is.
        if (!m_pad->buf[0] || m_padStart.empty()) {
            AVChannelLayout layout{};
            LayoutOf(m_pad.get(), &layout);
            const bool ok = AllocPad(m_pad->format, layout, kSilenceChunk);
            av_channel_layout_uninit(&layout);
            if (!ok) {
                m_pending = 0;
                return nullptr;
            }
        } else {
            SetPadOffset(0);
        }
    }
    if (m_pending > kSilenceChunk) {
        SetPadOffset(0);
        m_pad->nb_samples = static_cast<int>(kSilenceChunk);
        m_pending -= kSilenceChunk;
        return Output(m_pad.get());
    }
    // The last piece joins the remaining silence to the held sound. In the example of the
    // 3000-sample gap, one more full chunk leaves 952 pending, so this starts at 72 and returns
    // 952 + 1024 = 1976 samples.
    SetPadOffset(kSilenceChunk - m_pending);
    m_pad->nb_samples = static_cast<int>(m_pending + m_held);
    m_pending = m_held = 0;
    return Output(m_pad.get());
}

void* CZMAudioFilter::ProcessFrame(void* frame)
{
    AVFrame* in = static_cast<AVFrame*>(frame);
    // Silence and sound still pending from the last frame come before the resampler's tail, so the
    // flush waits until m_pending is 0.
    if (!in && m_flushArmed && m_pending == 0) {
        // The final drain: first the samples the resampler still holds.
        m_flushArmed = false;
        // The tail takes the remaining stages like any other frame. If nothing comes of it,
        // control falls through to the ordinary drain, which may append silence.
        if (AVFrame* tail = FlushResampler()) {
            if (AVFrame* out = DoTimePadDrop(DoDelay(DoVolume(tail))))
                return out;
        }
    }
    return DoTimePadDrop(DoDelay(DoVolume(DoResample(in))));
}
