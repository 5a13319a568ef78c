// Sound frames across a join, through the decode stage's cut: each sample
// carries its own place on the line (its value counts samples from 0), so a
// case checks that every sample kept lands where it belongs, that the kept
// sound runs on without a hole or an overlap, and that nothing is cut where
// the sound does not overlap.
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
        samples[i] = static_cast<int32_t>(firstSample + i);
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
    {"leaves a hole", 48000, {{0, 10}, {12 * kFrameSamples, 10}}, 0},
};

class SoundJoinCut : public ::testing::TestWithParam<Case> {};

TEST_P(SoundJoinCut, EverySampleKeptLandsInItsPlace)
{
    const Case& c = GetParam();
    CZMSoundJoin join;
    join.Reset();
    int64_t given = 0, kept = 0;
    int64_t end = -1; // where the sound kept so far ends (samples)
    for (const SoundRun& run : c.runs) {
        for (int n = 0; n < run.frames; ++n) {
            ZMFramePtr f = SoundFrame(c.rate, run.firstSample + int64_t(n) * kFrameSamples);
            ASSERT_TRUE(f);
            given += f->nb_samples;
            if (!join.Fit(f.get()))
                continue;
            const int64_t at = av_rescale(int64_t(CZMBase::GetFrameTime(f.get())), c.rate, 1000000);
            const auto* samples = reinterpret_cast<const int32_t*>(f->data[0]);
            // Its first sample is the one its time says, to a sample's rounding.
            EXPECT_NEAR(double(samples[0]), double(at), 1.0) << "a frame kept at sample " << at;
            for (int i = 1; i < f->nb_samples; ++i)
                ASSERT_EQ(samples[i], samples[0] + i);
            // Less than the stamps' own rounding (1.5 ms) is not cut.
            if (end >= 0 && samples[0] <= end + 1) {
                EXPECT_NEAR(double(samples[0]), double(end), 0.0015 * c.rate)
                    << "the sound kept overlaps the sound before";
            }
            end = samples[0] + f->nb_samples;
            kept += f->nb_samples;
        }
    }
    EXPECT_NEAR(double(given - kept), double(c.cut), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Joins, SoundJoinCut, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
