// Audio filter: pass-through, volume rules, delay, gap-free time stamping,
// resampling against libswresample, and the final drain.
#include "filter/izmaudiofilter.h"
#include "filter/zmaudiofilter.h"
#include "test_frames.h"

#include "base/zmclock.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using mediatest::MakeAudio;

namespace {

// Holds one reference and releases it at scope end, so a test that leaves early through an ASSERT
// macro still gives the filter back. A frame returned by Run is not freed by the tests: it is
// either the input itself or a frame of the filter's, read before the next Run.
struct FilterRef {
    IZMAudioFilter* f = CZMBase::NewAudioFilter();
    ~FilterRef() { f->Release(); }
    IZMAudioFilter* operator->() { return f; }
    AVFrame* Run(AVFrame* in) { return static_cast<AVFrame*>(f->ProcessFrame(in)); }
};

// Reads by value index within plane 0, not by sample: in packed stereo, sample n has its channels
// at 2n and 2n + 1. The memcpy avoids reading the byte buffer through an int16_t pointer.
int16_t S16At(const AVFrame* f, int i) { int16_t v; memcpy(&v, f->data[0] + 2 * i, 2); return v; }

// With time stamping off and no setting changed, no stage has work, and pointer equality proves
// that no copy was made. Later tests use the same identity to tell a pass-through from a processed
// frame.
TEST(AudioFilter, UntouchedFrameComesBackAsTheSamePointer)
{
    FilterRef f;
    f->SetPadDropFlag(0);
    ZMFramePtr in = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 1024, 0);
    EXPECT_EQ(f.Run(in.get()), in.get());
    EXPECT_EQ(f->SetFilterArguments("volume=2"), 0u);
}

// Volume is a percentage, 100 meaning unchanged, and results are clipped to the format's range.
// Unsigned 8-bit audio scales around its midpoint 128: 0 at 50 % is -128 / 2 + 128 = 64, 255 at
// 300 % is 127 * 3 + 128 = 509 and clips to 255, and volume 0 gives 128, which is silence.
// Floating-point samples clip at 1.0 and -1.0, so 0.8 at 200 % ends at 1.0.
TEST(AudioFilter, VolumeRulesPerFormat)
{
    struct Case {
        AVSampleFormat format;
        // A double holds all 8, 16 and 32-bit integers exactly, so one column can serve the
        // integer formats and the floating-point ones without rounding the limits.
        double sample;
        uint32_t volume;
        double expected;
    } cases[] = {
        {AV_SAMPLE_FMT_S16, 20000, 200, 32767},
        {AV_SAMPLE_FMT_S16, -20000, 200, -32768},
        {AV_SAMPLE_FMT_S16, 1001, 50, 500},       // truncated toward zero
        {AV_SAMPLE_FMT_S16, -1001, 50, -500},
        {AV_SAMPLE_FMT_S16, 12345, 0, 0},
        {AV_SAMPLE_FMT_U8, 0, 50, 64},
        {AV_SAMPLE_FMT_U8, 255, 300, 255},
        {AV_SAMPLE_FMT_U8, 200, 0, 128},
        {AV_SAMPLE_FMT_S32, 2000000000, 200, 2147483647},
        {AV_SAMPLE_FMT_S32, -2000000000, 150, -2147483648.0},
        {AV_SAMPLE_FMT_FLT, 0.8, 200, 1.0},
        {AV_SAMPLE_FMT_FLT, -0.25, 50, -0.125},
        {AV_SAMPLE_FMT_DBL, -0.75, 200, -1.0},
        {AV_SAMPLE_FMT_S16P, 20000, 200, 32767},
        {AV_SAMPLE_FMT_FLTP, 0.5, 150, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(av_get_sample_fmt_name(c.format) + std::string(" volume ") + std::to_string(c.volume));
        FilterRef f;
        f->SetPadDropFlag(0);
        f->SetVolume(c.volume);
        ZMFramePtr in = MakeAudio(c.format, 44100, 2, 16, 0);
        const int planes = av_sample_fmt_is_planar(c.format) ? 2 : 1;
        // Packed stereo keeps both channels in one plane, 16 * 2 = 32 values; planar stereo has
        // two planes of 16.
        const int perPlane = planes == 2 ? 16 : 32;
        for (int p = 0; p < planes; ++p)
            for (int i = 0; i < perPlane; ++i) {
                uint8_t* d = in->extended_data[p];
                // Planar formats are mapped to their packed equivalent, so S16P and FLTP share the
                // S16 and FLT branches; the plane loop already accounts for the layout.
                switch (av_get_packed_sample_fmt(c.format)) {
                case AV_SAMPLE_FMT_U8: d[i] = static_cast<uint8_t>(c.sample); break;
                case AV_SAMPLE_FMT_S16: { int16_t v = static_cast<int16_t>(c.sample); memcpy(d + 2 * i, &v, 2); break; }
                case AV_SAMPLE_FMT_S32: { int32_t v = static_cast<int32_t>(c.sample); memcpy(d + 4 * i, &v, 4); break; }
                case AV_SAMPLE_FMT_FLT: { float v = static_cast<float>(c.sample); memcpy(d + 4 * i, &v, 4); break; }
                default: { double v = c.sample; memcpy(d + 8 * i, &v, 8); break; }
                }
            }
        // Four bytes cover at least the first value of the formats up to 32 bits wide, enough to
        // notice scaling done in place.
        std::vector<uint8_t> before(in->data[0], in->data[0] + 4);
        AVFrame* out = f.Run(in.get());
        ASSERT_NE(out, nullptr);
        EXPECT_NE(out, in.get()) << "the caller's samples are not written";
        EXPECT_EQ(0, memcmp(before.data(), in->data[0], 4));
        EXPECT_EQ(out->nb_samples, 16);
        for (int p = 0; p < planes; ++p)
            for (int i = 0; i < perPlane; ++i) {
                const uint8_t* d = out->extended_data[p];
                double got = 0;
                switch (av_get_packed_sample_fmt(c.format)) {
                case AV_SAMPLE_FMT_U8: got = d[i]; break;
                case AV_SAMPLE_FMT_S16: { int16_t v; memcpy(&v, d + 2 * i, 2); got = v; break; }
                case AV_SAMPLE_FMT_S32: { int32_t v; memcpy(&v, d + 4 * i, 4); got = v; break; }
                case AV_SAMPLE_FMT_FLT: { float v; memcpy(&v, d + 4 * i, 4); got = v; break; }
                default: { double v; memcpy(&v, d + 8 * i, 8); got = v; break; }
                }
                // The tolerance absorbs float rounding, such as 0.8 stored as a float. It is far
                // below 1, so integer results still have to match exactly.
                ASSERT_NEAR(got, c.expected, 1e-6) << "plane " << p << " sample " << i;
            }
    }
}

TEST(AudioFilter, DelayShiftsTimeAndDropsWhatWouldTurnNegative)
{
    // The boundary is zero: 1000 - 1000 = 0 is still a valid time and is kept, while 1000 - 1001 =
    // -1 cannot be expressed as an unsigned frame time, so the frame is dropped and Run returns
    // null.
    struct Case { int64_t delay; int64_t time; bool kept; int64_t expected; } cases[] = {
        {500000, 1000, true, 501000},
        {-1000, 1000, true, 0},
        {-1001, 1000, false, 0},
    };
    for (const Case& c : cases) {
        FilterRef f;
        f->SetPadDropFlag(0);
        f->SetDelay(c.delay);
        ZMFramePtr in = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 1, 64, c.time);
        // A marker value shows that the delayed frame still carries the input's samples and not
        // just its new time.
        int16_t v = 777;
        memcpy(in->data[0], &v, 2);
        AVFrame* out = f.Run(in.get());
        EXPECT_EQ(out != nullptr, c.kept) << c.delay;
        if (out) {
            EXPECT_EQ(static_cast<int64_t>(CZMBase::GetFrameTime(out)), c.expected);
            EXPECT_EQ(S16At(out, 0), 777);
            EXPECT_EQ(static_cast<int64_t>(CZMBase::GetFrameTime(in.get())), c.time) << "input untouched";
        }
    }
}

// One 1024-sample frame at 44.1 kHz sets the time base; the second arrives
// off its slot by `offset` microseconds.
TEST(AudioFilter, PadAndDropAroundTheNextTime)
{
    // Sample counts follow from the offset: 20000 us * 44100 / 1000000 = 882, added as silence
    // when the frame is late and cut from its front when it is early. Within the tolerance the
    // length stays at 1024 and the time alone is corrected.
    struct Case {
        int64_t offset;
        int expectedSamples; // 0 = dropped
        int leadingSilence;
        int skipped;
    } cases[] = {
        {0, 1024, 0, 0},
        {10000, 1024, 0, 0},     // inside the 16 ms tolerance: length kept
        {-10000, 1024, 0, 0},
        {20000, 1024 + 882, 882, 0},
        {-20000, 1024 - 882, 0, 882},
        {-30000, 0, 0, 0},       // wholly before the next time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        FilterRef f;
        f->SetPadDropFlag(1);
        ZMFramePtr first = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 1, 1024, 0);
        // The first frame needs no correction whatever its time, so it comes back as the same
        // pointer and defines where the following one should start.
        ASSERT_EQ(f.Run(first.get()), first.get());
        const int64_t next = static_cast<int64_t>(f->GetNextTime());
        // 1024 samples at 44100 Hz last 23219.95 us, rounded to 23220.
        EXPECT_EQ(next, 23220);
        // The dropped case uses 300 samples, about 6803 us, so a frame starting 30000 us early
        // ends well before the next time and has nothing left to keep.
        ZMFramePtr second = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 1, c.offset == -30000 ? 300 : 1024, next + c.offset);
        for (int i = 0; i < second->nb_samples; ++i) {
            // A ramp starting at 1 lets a value tell its own position and never looks like
            // silence. After 882 skipped samples the first survivor must be 883, and the last
            // value is 1024 as long as nothing is cut from the end.
            const int16_t v = static_cast<int16_t>(i + 1);
            memcpy(second->data[0] + 2 * i, &v, 2);
        }
        AVFrame* out = f.Run(second.get());
        if (c.expectedSamples == 0) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->nb_samples, c.expectedSamples);
        // The output sits on the expected slot in all kept cases, also when the input was 10000 us
        // off and no sample was added or removed.
        EXPECT_EQ(static_cast<int64_t>(CZMBase::GetFrameTime(out)), next);
        for (int i = 0; i < c.leadingSilence; ++i)
            ASSERT_EQ(S16At(out, i), 0) << i;
        EXPECT_EQ(S16At(out, c.leadingSilence), c.skipped + 1);
        EXPECT_EQ(S16At(out, out->nb_samples - 1), 1024);
    }
}

// Silence is handed out in pieces no longer than the 1024-sample input, and the real samples wait
// until the gap is filled. A gap of 4410 plus 1024 real samples is 5434, so four full chunks leave
// 1338: the last 314 silent samples followed by the held frame.
TEST(AudioFilter, LongGapComesOutAsSilentChunksThenTheHeldSamples)
{
    FilterRef f;
    f->SetPadDropFlag(1);
    ZMFramePtr first = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 1024, 0);
    f.Run(first.get());
    const int64_t next = static_cast<int64_t>(f->GetNextTime());
    ZMFramePtr late = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 1024, next + 100000);
    for (int i = 0; i < 2048; ++i) {
        const int16_t v = 5;
        memcpy(late->data[0] + 2 * i, &v, 2);
    }
    const int gap = 4410; // 100 ms
    std::vector<int> sizes;
    std::vector<int64_t> times;
    int64_t total = 0;
    int nonSilent = 0;
    // The late frame goes in once; null input then pulls what the filter still owes until it
    // returns null.
    for (AVFrame* out = f.Run(late.get()); out; out = f.Run(nullptr)) {
        sizes.push_back(out->nb_samples);
        times.push_back(static_cast<int64_t>(CZMBase::GetFrameTime(out)));
        for (int i = 0; i < out->nb_samples * 2; ++i)
            nonSilent += S16At(out, i) != 0;
        total += out->nb_samples;
        // Stops the test if the filter never runs dry; five outputs are expected.
        ASSERT_LT(sizes.size(), 20u);
    }
    EXPECT_EQ((std::vector<int>{1024, 1024, 1024, 1024, gap + 1024 - 4 * 1024}), sizes);
    EXPECT_EQ(total, gap + 1024);
    // Counted in values, not samples: 1024 stereo samples of value 5 give 2048 non-zero values.
    EXPECT_EQ(nonSilent, 2048) << "the held samples come last, once";
    // Starts at 1024 because the first frame, returned before the loop, already advanced the
    // stream. Times are derived from the running total and not by adding rounded chunk lengths, so
    // rounding errors cannot build up.
    int64_t count = 1024;
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(times[i], av_rescale(count, 1000000, 44100)) << i;
        count += sizes[i];
    }
}

TEST(AudioFilter, OutputTimesFollowTheSampleCountWhateverTheInputTimes)
{
    FilterRef f;
    f->SetPadDropFlag(1);
    // All offsets stay inside the 16 ms tolerance, so none may change a frame's length. The first
    // is 0, which puts the time base at exactly 2000000.
    const int64_t jitter[] = {0, 5000, -3000, 12000, -15000, 0, 7000};
    int64_t count = 0;
    for (int i = 0; i < 7; ++i) {
        // 1000 samples at 48000 Hz last 20833.33 us, so the nominal times are rounded from the
        // index: 0, 20833, 41667. The third frame arrives at 2038667 with its jitter but has to
        // leave at 2041667.
        const int64_t nominal = av_rescale(int64_t(i) * 1000, 1000000, 48000);
        ZMFramePtr in = MakeAudio(AV_SAMPLE_FMT_FLTP, 48000, 2, 1000, 2000000 + nominal + jitter[i]);
        AVFrame* out = f.Run(in.get());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(static_cast<int64_t>(CZMBase::GetFrameTime(out)),
                  2000000 + jitter[0] + av_rescale(count, 1000000, 48000));
        count += out->nb_samples;
    }
}

// The base given here replaces the one the first frame would set. 800 samples at 8000 Hz last 100
// ms, so the frame at 500000 ends at 600000, before the base, and is dropped. The frame at 1050000
// starts 50 ms late and gains 8000 * 0.05 = 400 silent samples, moving its start back to 1000000.
TEST(AudioFilter, ResetTimeStartsTheBaseAtTheGivenTime)
{
    FilterRef f;
    f->SetPadDropFlag(1);
    f->ResetTime(1000000);
    ZMFramePtr before = MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 800, 500000);
    EXPECT_EQ(f.Run(before.get()), nullptr);
    ZMFramePtr after = MakeAudio(AV_SAMPLE_FMT_S16, 8000, 1, 800, 1050000);
    AVFrame* out = f.Run(after.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(CZMBase::GetFrameTime(out), 1000000u);
    EXPECT_EQ(out->nb_samples, 800 + 400) << "50 ms of silence in front";
}

TEST(AudioFilter, AppendTimePadsTheEndWithSilence)
{
    FilterRef f;
    f->SetPadDropFlag(1);
    ZMFramePtr in = MakeAudio(AV_SAMPLE_FMT_S16, 48000, 2, 960, 0);
    f.Run(in.get());
    // The append time is an absolute end on the output timeline, not an extra length. One second
    // at 48000 Hz is 48000 samples and 960 are already out, so 47040 remain to be added. It is set
    // before the drain, since the null calls that follow produce the silence.
    f->SetAppendTime(1000000);
    int64_t added = 0;
    for (AVFrame* out = f.Run(nullptr); out; out = f.Run(nullptr))
        added += out->nb_samples;
    EXPECT_EQ(added, 48000 - 960);
    EXPECT_EQ(f->GetNextTime(), 1000000u);
}

// Converts the whole tone with libswresample directly (flushed at the end).
std::vector<float> ReferenceResample(const std::vector<int16_t>& stereo, int frames, int inRate, int outRate)
{
    SwrContext* s = nullptr;
    AVChannelLayout st = AV_CHANNEL_LAYOUT_STEREO;
    swr_alloc_set_opts2(&s, &st, AV_SAMPLE_FMT_FLT, outRate, &st, AV_SAMPLE_FMT_S16, inRate, 0, nullptr);
    swr_init(s);
    std::vector<float> out;
    // Counted in floats, two per stereo sample. There is room for twice the whole input plus 4096
    // samples, more than one block can yield at the 44100 to 48000 ratio used here.
    std::vector<float> buf(2 * (frames * 2 + 4096));
    const int per = 1024;
    for (int i = 0; i < frames; i += per) {
        const int n = std::min(per, frames - i);
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(stereo.data() + 2 * i)};
        uint8_t* o[1] = {reinterpret_cast<uint8_t*>(buf.data())};
        // swr_convert takes and returns counts per channel, hence the division of the buffer size
        // by 2 here and the factor 2 when the floats are copied.
        const int got = swr_convert(s, o, static_cast<int>(buf.size() / 2), in, n);
        out.insert(out.end(), buf.begin(), buf.begin() + 2 * got);
    }
    uint8_t* o[1] = {reinterpret_cast<uint8_t*>(buf.data())};
    // Null input makes libswresample flush the samples its filter holds back; without this call
    // the reference would end short of the full second.
    const int got = swr_convert(s, o, static_cast<int>(buf.size() / 2), nullptr, 0);
    out.insert(out.end(), buf.begin(), buf.begin() + 2 * std::max(got, 0));
    swr_free(&s);
    return out;
}

// The final drain (the one after SetAppendTime, whatever the end time) hands
// out what the resampler still holds, so the whole stream comes out exactly
// as libswresample makes it, time padding on or off.
TEST(AudioFilter, ResamplesLikeLibswresampleAndFlushesTheTail)
{
    // The input is exactly one second, so the complete output has to be 48000 samples.
    const int inRate = 44100, outRate = 48000, frames = 44100;
    std::vector<int16_t> tone(2 * frames);
    for (int i = 0; i < frames; ++i)
        tone[2 * i] = tone[2 * i + 1] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 440 * i / inRate));
    const std::vector<float> expected = ReferenceResample(tone, frames, inRate, outRate);

    // An append time of 1000000 is just where the flushed stream ends, and 0 lies before it.
    // Neither may add silence or suppress the tail, whichever way the pad/drop flag is set.
    struct Case { uint64_t appendTime; uint32_t padDrop; } cases[] = {
        {1000000, 0}, {0, 0}, {0, 1}, {1000000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("append " + std::to_string(c.appendTime) + " pad/drop " + std::to_string(c.padDrop));
        FilterRef f;
        f->SetPadDropFlag(c.padDrop);
        f->SetFormat(AV_SAMPLE_FMT_FLT);
        f->SetSampleRate(outRate);
        std::vector<float> got;
        for (int i = 0; i < frames; i += 1024) {
            const int n = std::min(1024, frames - i);
            // Block times are computed from the sample index, so they stay within rounding of the
            // true time. With time stamping on, no block strays far enough to be padded or cut.
            ZMFramePtr in = MakeAudio(AV_SAMPLE_FMT_S16, inRate, 2, n, av_rescale(i, 1000000, inRate));
            memcpy(in->data[0], tone.data() + 2 * i, 4 * n);
            // One input may yield several outputs, so the filter is emptied before the next block.
            // These null calls must not flush the resampler, because more input follows.
            for (AVFrame* out = f.Run(in.get()); out; out = f.Run(nullptr)) {
                ASSERT_EQ(out->sample_rate, outRate);
                ASSERT_EQ(out->format, AV_SAMPLE_FMT_FLT);
                const float* p = reinterpret_cast<const float*>(out->data[0]);
                got.insert(got.end(), p, p + 2 * out->nb_samples);
            }
        }
        // Marks what had come out while the stream was still open; the size must grow after
        // SetAppendTime, which shows that it is this call that lets the tail go.
        const size_t beforeFlush = got.size();
        f->SetAppendTime(c.appendTime);
        for (AVFrame* out = f.Run(nullptr); out; out = f.Run(nullptr)) {
            const float* p = reinterpret_cast<const float*>(out->data[0]);
            got.insert(got.end(), p, p + 2 * out->nb_samples);
            ASSERT_LT(got.size(), 4 * expected.size());
        }
        EXPECT_GT(got.size(), beforeFlush) << "the tail held by the resampler comes out";
        ASSERT_EQ(got.size(), expected.size());
        // Exact equality of bytes, with no tolerance: the filter may not alter, split wrongly or
        // reorder what the resampler delivers.
        EXPECT_EQ(0, memcmp(got.data(), expected.data(), got.size() * sizeof(float)));
        EXPECT_EQ(static_cast<int64_t>(got.size() / 2), 48000);
        EXPECT_EQ(f.Run(nullptr), nullptr) << "flushed once";
    }
}

// A new input rate builds a new resampler: what follows the change comes out
// as a fresh libswresample context makes it from that rate.
TEST(AudioFilter, ResamplerIsRebuiltWhenTheInputRateChanges)
{
    FilterRef f;
    f->SetPadDropFlag(0);
    f->SetFormat(AV_SAMPLE_FMT_FLT);
    f->SetSampleRate(48000);
    const int rates[] = {44100, 22050, 32000};
    int64_t time = 0;
    for (int rate : rates) {
        SCOPED_TRACE(rate);
        const int n = 2048;
        std::vector<int16_t> tone(2 * n);
        for (int i = 0; i < n; ++i)
            tone[2 * i] = tone[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 300 * i / rate));
        ZMFramePtr in = MakeAudio(AV_SAMPLE_FMT_S16, rate, 2, n, time);
        memcpy(in->data[0], tone.data(), 4 * n);
        AVFrame* out = f.Run(in.get());
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->sample_rate, 48000);

        SwrContext* s = nullptr;
        AVChannelLayout st = AV_CHANNEL_LAYOUT_STEREO;
        swr_alloc_set_opts2(&s, &st, AV_SAMPLE_FMT_FLT, 48000, &st, AV_SAMPLE_FMT_S16, rate, 0, nullptr);
        ASSERT_EQ(swr_init(s), 0);
        // The largest ratio is 48000 / 22050, about 2.18, so three times the input plus 256
        // samples is enough.
        std::vector<float> ref(2 * (n * 3 + 256));
        const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(tone.data())};
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(ref.data())};
        // The reference is not flushed, because the filter has not been told that the stream ends
        // and also holds its tail back.
        const int refCount = swr_convert(s, dst, static_cast<int>(ref.size() / 2), src, n);
        swr_free(&s);
        ASSERT_EQ(out->nb_samples, refCount);
        EXPECT_EQ(0, memcmp(out->data[0], ref.data(), sizeof(float) * 2 * refCount));
        time += av_rescale(n, 1000000, rate);
    }
}

// Changing the pad/drop flag starts a new time base and forgets the silence
// still owed; setting the value it already has changes nothing.
TEST(AudioFilter, PadDropFlagChangedMidStream)
{
    // Both flag sequences end with the flag on, so the difference in outcome comes from the change
    // through 0 and not from the final value.
    struct Case { std::vector<uint32_t> flags; bool silenceStillOwed; } cases[] = {
        {{1}, true},
        {{0, 1}, false},
    };
    for (const Case& c : cases) {
        FilterRef f;
        f->SetPadDropFlag(1);
        ZMFramePtr first = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 1024, 0);
        ASSERT_NE(f.Run(first.get()), nullptr);
        // 100 ms late means 4410 silent samples are due. After the first chunk of 1024, another
        // 3386 and the 1024 held real samples are outstanding.
        ZMFramePtr late = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 1024, f->GetNextTime() + 100000);
        AVFrame* out = f.Run(late.get());
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->nb_samples, 1024) << "the first chunk of silence";
        for (uint32_t flag : c.flags)
            f->SetPadDropFlag(flag);
        // Null here means that the held real samples were discarded along with the silence.
        AVFrame* drained = f.Run(nullptr);
        EXPECT_EQ(drained != nullptr, c.silenceStillOwed);
        if (c.silenceStillOwed)
            continue;
        // The next frame sets the time base, whatever its time.
        ZMFramePtr later = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 1024, 9000000);
        out = f.Run(later.get());
        // With a leftover time base, a frame this late would have been padded; the same pointer
        // shows that it was taken as the first of a new stream.
        ASSERT_EQ(out, later.get());
        EXPECT_EQ(CZMBase::GetFrameTime(out), 9000000u);
        EXPECT_EQ(f->GetNextTime(), 9000000u + static_cast<uint64_t>(av_rescale(1024, 1000000, 44100)));
    }
}

// Reset puts every setting back (the frame passes untouched again) and drops
// the time base, but keeps the pad/drop flag.
TEST(AudioFilter, ResetRestoresTheSettingsButKeepsThePadDropFlag)
{
    // The settings cover format, rate, channels, volume and delay, so any one surviving Reset
    // would make the later frame differ from its input.
    FilterRef f;
    f->SetPadDropFlag(1);
    f->SetFormat(AV_SAMPLE_FMT_FLT);
    f->SetSampleRate(48000);
    f->SetChannels(1);
    f->SetVolume(50);
    f->SetDelay(20000);
    ZMFramePtr a = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 1024, 0);
    AVFrame* out = f.Run(a.get());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->format, AV_SAMPLE_FMT_FLT);
    EXPECT_EQ(f->Reset(), 1u);
    // The next time reads 0 until another frame sets a base.
    EXPECT_EQ(f->GetNextTime(), 0u);
    ZMFramePtr b = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 1024, 5000000);
    const int16_t v = 1234;
    memcpy(b->data[0], &v, 2);
    out = f.Run(b.get());
    ASSERT_EQ(out, b.get()) << "no conversion, volume or delay left";
    EXPECT_EQ(S16At(out, 0), 1234);
    EXPECT_EQ(CZMBase::GetFrameTime(out), 5000000u) << "a new time base";
    // The flag is still on: a frame 20 ms late gains 882 silent samples.
    ZMFramePtr c = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 1024, f->GetNextTime() + 20000);
    out = f.Run(c.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->nb_samples, 1024 + 882);
}

// 65535 * 192000 is 12582720000, beyond 32 bits, so the output size has to be computed in 64 bits.
// The result is about 285322 samples.
TEST(AudioFilter, LongFrameToAHighRateDoesNotOverflowTheSampleCount)
{
    FilterRef f;
    f->SetPadDropFlag(0);
    f->SetSampleRate(192000);
    ZMFramePtr in = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 65535, 0);
    AVFrame* out = f.Run(in.get());
    ASSERT_NE(out, nullptr);
    const int64_t expected = av_rescale(65535, 192000, 44100);
    // The bounds are loose because the resampler keeps some samples back without a flush, which
    // makes the frame a little shorter than the exact ratio.
    EXPECT_LE(out->nb_samples, expected + 16);
    EXPECT_GE(out->nb_samples, expected - 256);
}

TEST(AudioFilter, ChannelTargetsBuildTheLayout)
{
    // A zero means that the setter is not called, so a target is given either as a channel count
    // or as a layout mask, never both.
    struct Case { uint32_t channels; uint64_t layout; int expectedChannels; } cases[] = {
        {1, 0, 1},
        {0, AV_CH_LAYOUT_STEREO, 2},
        {6, 0, 6},
    };
    for (const Case& c : cases) {
        FilterRef f;
        f->SetPadDropFlag(0);
        if (c.channels)
            f->SetChannels(c.channels);
        if (c.layout)
            f->SetChannelLayout(c.layout);
        // The input's channel count is chosen to differ from the target, mono for the stereo case
        // and stereo for the others, so a conversion has to take place. The rate is unchanged,
        // which is why 1024 samples must come out.
        ZMFramePtr in = MakeAudio(AV_SAMPLE_FMT_S16, 44100, c.expectedChannels == 2 ? 1 : 2, 1024, 0);
        AVFrame* out = f.Run(in.get());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->ch_layout.nb_channels, c.expectedChannels);
        EXPECT_EQ(out->nb_samples, 1024);
    }
}

// More planes than an AVFrame has data pointers: the pad stage moves every
// plane, the extended ones included.
TEST(AudioFilter, PadsPlanarAudioWithManyChannels)
{
    FilterRef f;
    f->SetPadDropFlag(1);
    // AVFrame has eight entries in data, so planes 8 and 9 are reachable through extended_data
    // alone.
    const int channels = 10;
    ZMFramePtr first = MakeAudio(AV_SAMPLE_FMT_FLTP, 48000, channels, 480, 0);
    ASSERT_NE(f.Run(first.get()), nullptr);
    // The first 480 samples end at 10000 us; arriving 20000 us after that calls for 960 silent
    // samples.
    ZMFramePtr late = MakeAudio(AV_SAMPLE_FMT_FLTP, 48000, channels, 480, 10000 + 20000);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < 480; ++i)
            reinterpret_cast<float*>(late->extended_data[ch])[i] = 0.5f;
    AVFrame* out = f.Run(late.get());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->nb_samples, 480 + 960);
    for (int ch = 0; ch < channels; ++ch) {
        const float* p = reinterpret_cast<const float*>(out->extended_data[ch]);
        // Checks both sides of the seam and the end: 959 is the last silent sample, 960 the first
        // real one and 1439 the last.
        EXPECT_EQ(p[959], 0.0f) << ch;
        EXPECT_EQ(p[960], 0.5f) << ch;
        EXPECT_EQ(p[1439], 0.5f) << ch;
    }
    // Silence to an append time in the same layout.
    f->SetAppendTime(100000);
    int64_t added = 0;
    for (AVFrame* o = f.Run(nullptr); o; o = f.Run(nullptr)) {
        ASSERT_EQ(o->ch_layout.nb_channels, channels);
        added += o->nb_samples;
    }
    // 100 ms at 48000 Hz is 4800 samples in total, of which 480 and 1440 are already out, leaving
    // 2880.
    EXPECT_EQ(added, 4800 - 480 - 1440);
}

} // namespace

namespace {

// The filter's own frames copy the input's properties: nothing is shared with
// the caller's frame (freed before the next call) and nothing piles up.
TEST(AudioFilter, OutputsOwnTheirPropertiesAndOutliveTheInput)
{
    // Each entry gives one stage work to do, so the ownership of its output is tested separately.
    // Lambdas without captures convert to the plain function pointer.
    struct Case {
        const char* name;
        void (*setup)(IZMAudioFilter*);
        int64_t lateBy; // microseconds each frame arrives after its slot
    } cases[] = {
        {"resample", [](IZMAudioFilter* f) { f->SetSampleRate(48000); }, 0},
        {"volume", [](IZMAudioFilter* f) { f->SetVolume(50); }, 0},
        {"delay", [](IZMAudioFilter* f) { f->SetDelay(5000); }, 0},
        {"late frames padded", [](IZMAudioFilter* f) { f->SetPadDropFlag(1); }, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterRef f;
        f->SetPadDropFlag(0);
        // Runs after the flag is cleared, because the padding case turns it on again.
        c.setup(f.f);
        int64_t t = 0;
        for (uint8_t n = 1; n <= 4; ++n) {
            ZMFramePtr in = MakeAudio(AV_SAMPLE_FMT_S16, 44100, 2, 1024, t);
            // The integer division gives 23219 us per frame; lateBy is added each round, so in the
            // padding case every frame after the first is late again.
            t += 1024 * 1000000 / 44100 + c.lateBy;
            AVFrameSideData* sd = av_frame_new_side_data(in.get(), AV_FRAME_DATA_REPLAYGAIN, 16);
            ASSERT_NE(sd, nullptr);
            // Side data and metadata both carry the frame's number, so properties left over from
            // an earlier frame would be noticed.
            memset(sd->data, n, 16);
            av_dict_set_int(&in->metadata, "n", n, 0);
            AVFrame* out = f.Run(in.get());
            if (n == 1 && c.lateBy != 0)
                continue; // the first frame sets the time base and passes as it is
            ASSERT_NE(out, nullptr);
            ASSERT_NE(out, in.get()) << "a stage had work to do";
            // Frees the input before the output is examined; side data, metadata or samples
            // borrowed from it would then be read after release, which a memory checker can catch.
            in.reset();
            // Exactly one entry: if the filter reused a frame without clearing its properties, the
            // second round would show two.
            ASSERT_EQ(out->nb_side_data, 1) << "frame " << int(n);
            EXPECT_EQ(out->side_data[0]->data[0], n);
            const AVDictionaryEntry* e = av_dict_get(out->metadata, "n", nullptr, 0);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(atoi(e->value), n);
            // Volatile keeps the compiler from removing a read whose value is unused.
            volatile uint8_t touch = out->extended_data[0][0]; // still readable
            (void)touch;
            // Empties the filter before the next frame. In the padding case 30 ms is 1323 silent
            // samples, so the first output is a 1024-sample chunk and the rest has to be pulled
            // here.
            while (f.Run(nullptr)) {
            }
        }
    }
}

} // namespace
