// Sound frames across a join, through the decode stage's cut and padding:
// each sample carries its own place on the line (its value counts samples
// from 1; silence is 0), so a case checks that every sample kept lands where
// it belongs, that the kept sound runs on without an overlap, and without a
// gap but where a piece has no sound, that a short gap is held as silence
// and that nothing is cut where the sound does not overlap.
#include "base/ffmpeg_ptr.h"
#include "base/zmbase.h"
#include "timeline/zmsoundjoin.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kFrameSamples = 1024;

struct SoundRun {
    int64_t firstSample; // the place on the line (in samples) of its first
    int frames;          // of kFrameSamples each
};

struct Case {
    const char* name;
    int rate;
    std::vector<SoundRun> runs; // one after the other, as the decoder hands them
    int64_t cut;           // samples the later runs lose in all
    int64_t padded = 0;    // samples of silence put into gaps
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

ZMFramePtr SoundFrame(int rate, int64_t firstSample)
{
    ZMFramePtr f = ZMMakeFrame();
    f->format = AV_SAMPLE_FMT_S32;
    f->sample_rate = rate;
    f->nb_samples = kFrameSamples;
    av_channel_layout_default(&f->ch_layout, 1);
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    auto* samples = reinterpret_cast<int32_t*>(f->data[0]);
    for (int i = 0; i < kFrameSamples; ++i)
        samples[i] = static_cast<int32_t>(firstSample + i + 1);
    CZMBase::SetFrameTime(f.get(), static_cast<uint64_t>(av_rescale(firstSample, 1000000, rate)));
    return f;
}

// Pieces at 48 kHz overlap by 24 ms where each brings its encoder's delay
// and a padded last frame; sound cut from 44.1 kHz pieces can overlap by
// two frames (46 ms).
const Case kCases[] = {
    {"runs on exactly", 48000, {{0, 10}, {10 * kFrameSamples, 10}}, 0},
    {"a little past the stamps' rounding", 48000, {{0, 10}, {10 * kFrameSamples - 48, 10}}, 0},
    {"overlaps by 24 ms", 48000, {{0, 10}, {10 * kFrameSamples - 1152, 10}}, 1152},
    {"overlaps by 46 ms at 44.1 kHz", 44100, {{0, 10}, {10 * kFrameSamples - 2048, 10}}, 2048},
    {"overlaps by less than a frame, at three joins", 48000,
     {{0, 5}, {5 * kFrameSamples - 300, 5}, {10 * kFrameSamples - 600, 5}, {15 * kFrameSamples - 900, 5}},
     900},
    {"ends two frames short", 48000, {{0, 10}, {12 * kFrameSamples, 10}}, 0, 2 * kFrameSamples},
    {"ends 57 ms short, then at 44.1 kHz", 44100, {{0, 10}, {10 * kFrameSamples + 2514, 10}}, 0, 2514},
    {"leaves a hole of half a second: a piece without sound", 48000, {{0, 10}, {10 * kFrameSamples + 24000, 10}},
     0},
};

class SoundJoinCut : public ::testing::TestWithParam<Case> {};

TEST_P(SoundJoinCut, EverySampleKeptLandsInItsPlace)
{
    const Case& c = GetParam();
    CZMSoundJoin join;
    join.Reset();
    int64_t given = 0, kept = 0, silence = 0;
    int64_t end = -1; // where the sound kept so far ends (samples)
    for (const SoundRun& run : c.runs) {
        for (int n = 0; n < run.frames; ++n) {
            ZMFramePtr f = SoundFrame(c.rate, run.firstSample + int64_t(n) * kFrameSamples);
            ASSERT_TRUE(f);
            given += f->nb_samples;
            auto* out = static_cast<AVFrame*>(join.Fit(f.get()));
            if (!out)
                continue;
            const int64_t at = av_rescale(int64_t(CZMBase::GetFrameTime(out)), c.rate, 1000000);
            const auto* samples = reinterpret_cast<const int32_t*>(out->data[0]);
            int first = 0;
            while (first < out->nb_samples && samples[first] == 0)
                ++first;
            ASSERT_LT(first, out->nb_samples) << "nothing but silence";
            silence += first;
            // Its first sample is the one its time says, to a sample's
            // rounding, after the silence before it.
            EXPECT_NEAR(double(samples[first] - 1), double(at + first), 1.0) << "a frame kept at sample " << at;
            for (int i = first + 1; i < out->nb_samples; ++i)
                ASSERT_EQ(samples[i], samples[first] + i - first);
            if (end >= 0 && c.padded > 0) {
                EXPECT_NEAR(double(at), double(end), 0.0015 * c.rate) << "a gap in the sound";
            }
            // Less than the stamps' own rounding (1.5 ms) is not cut.
            if (end >= 0 && samples[first] - 1 <= end + 1) {
                EXPECT_NEAR(double(samples[first] - 1), double(end), 0.0015 * c.rate)
                    << "the sound kept overlaps the sound before";
            }
            end = at + out->nb_samples;
            kept += out->nb_samples - first;
        }
    }
    EXPECT_NEAR(double(given - kept), double(c.cut), 1.0);
    EXPECT_NEAR(double(silence), double(c.padded), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Joins, SoundJoinCut, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
