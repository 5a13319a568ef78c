// Encoders used for a second run: Reset leaves nothing of the first run
// inside the codec (lookahead, B-frames, AAC delay, libvpx references), and
// pictures or samples given after a drain without a Reset start a fresh run
// instead of vanishing.
#include "output_util.h"

#include "codecconfig/izmcodecconfig.h"
#include "encode/izmencoder.h"
#include "encode/zmencoderselect.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace outtest;

namespace {

struct ContextDeleter {
    void operator()(AVCodecContext* c) const { CZMBase::FreeEncCodec(c); }
};
using Settings = std::unique_ptr<AVCodecContext, ContextDeleter>;

// Where the first run's times start: far beyond anything the second run makes.
constexpr int64_t kFirstRunUs = 100 * 1000000LL;
constexpr int kFrames = 8;

struct Seen {
    int packets = 0;
    bool firstKey = false;
    std::vector<int64_t> times; // pts and dts of every packet, µs
};

void Keep(void* raw, Seen& seen)
{
    auto* p = static_cast<AVPacket*>(raw);
    if (seen.packets++ == 0)
        seen.firstKey = (p->flags & AV_PKT_FLAG_KEY) != 0;
    seen.times.push_back(p->pts);
    seen.times.push_back(p->dts);
    CZMBase::FreePacket(p);
}

// One encoder behind the calls the pipelines make; video and audio encoders
// share the shape but not an interface.
struct Subject {
    std::function<void*(void*)> encode;
    std::function<void*()> flush;
    std::function<uint32_t()> reset;
    // Input number i (0-based) of a run whose first input is at startUs.
    std::function<ZMFramePtr(int i, int64_t startUs)> input;
    std::function<void()> release;
};

Seen Feed(Subject& s, int64_t startUs, bool drain)
{
    Seen seen;
    for (int i = 0; i < kFrames; ++i) {
        ZMFramePtr f = s.input(i, startUs);
        for (void* p = s.encode(f.get()); p; p = s.encode(nullptr))
            Keep(p, seen);
    }
    if (drain)
        for (void* p = s.flush(); p; p = s.flush())
            Keep(p, seen);
    return seen;
}

template <class Enc>
Subject Wrap(Enc* enc, std::function<ZMFramePtr(int, int64_t)> input)
{
    Subject s;
    s.encode = [enc](void* f) { return enc->Encode(f); };
    s.flush = [enc]() { return enc->Flush(); };
    s.reset = [enc]() { return enc->Reset(); };
    s.input = std::move(input);
    s.release = [enc]() { enc->Release(); };
    return s;
}

Subject VideoSubject(uint32_t codec, const char* format, uint32_t kbps)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(codec);
    if (kbps)
        cfg->SetVideoBitRate(kbps);
    ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, 160, 120, 25, 1, 0, 0};
    Settings settings(ZMSelectVideoEncoder(src, av_guess_format(format, nullptr, nullptr), cfg->GetVideoConfig()));
    IZMVideoEncoder* enc = settings ? CZMBase::NewVideoEncoder(settings.get()) : nullptr;
    if (!enc)
        return Subject();
    return Wrap(enc, [](int i, int64_t start) { return MakeVideoFrame(160, 120, i, start + int64_t(i) * 40000); });
}

Subject AudioSubject(uint32_t codec, uint32_t kbps)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetAudioFormat(codec);
    cfg->SetAudioBitRate(kbps);
    ZMAudioSourceFacts src;
    src.sampleFmt = AV_SAMPLE_FMT_S16;
    src.sampleRate = 44100;
    src.channels = 2;
    Settings settings(ZMSelectAudioEncoder(src, nullptr, cfg->GetAudioConfig()));
    IZMAudioEncoder* enc = settings ? CZMBase::NewAudioEncoder(settings.get()) : nullptr;
    if (!enc)
        return Subject();
    const AVSampleFormat fmt = settings->sample_fmt;
    const int rate = settings->sample_rate;
    AVChannelLayout layout{};
    av_channel_layout_copy(&layout, &settings->ch_layout);
    // Frames of 1000 samples: the encoder's frame size never matches.
    return Wrap(enc, [fmt, rate, layout](int i, int64_t start) {
        return MakeAudioFrame(fmt, rate, layout, 1000, av_rescale(start, rate, 1000000) + int64_t(i) * 1000);
    });
}

struct RestartCase {
    const char* name;
    std::function<Subject()> make;
    bool holdsInput; // the codec keeps input back before giving packets
    bool video;
};

void PrintTo(const RestartCase& c, std::ostream* os)
{
    *os << c.name;
}

const RestartCase kCases[] = {
    // x264 with lookahead and B-frames keeps several pictures.
    {"h264", [] { return VideoSubject(AV_CODEC_ID_H264, "matroska", 200); }, true, true},
    // libvpx keeps reference pictures: a new run must start with a key frame.
    {"vp8", [] { return VideoSubject(AV_CODEC_ID_VP8, "webm", 0); }, false, true},
    // The AAC encoder keeps a frame of samples for its delay.
    {"aac", [] { return AudioSubject(AV_CODEC_ID_AAC, 96); }, true, false},
    {"mp2", [] { return AudioSubject(AV_CODEC_ID_MP2, 128); }, false, false},
    // The AMR coders keep filter memories of the speech before.
    {"amr_nb", [] { return AudioSubject(AV_CODEC_ID_AMR_NB, 12); }, false, false},
    {"amr_wb", [] { return AudioSubject(AV_CODEC_ID_AMR_WB, 24); }, false, false},
};

class EncoderRestartTest : public ::testing::TestWithParam<RestartCase> {
protected:
    void SetUp() override
    {
        subject = GetParam().make();
        if (!subject.encode)
            FAIL() << "encoder did not open";
    }
    void TearDown() override
    {
        if (subject.release)
            subject.release();
    }
    // Packets a run of kFrames inputs should give at least.
    int Expected() const { return GetParam().video ? kFrames : kFrames * 1000 / 1152; }
    Subject subject;
};

TEST_P(EncoderRestartTest, ResetWithoutDrainLeavesNothingOfTheOldRun)
{
    const Seen first = Feed(subject, kFirstRunUs, false);
    if (GetParam().holdsInput) {
        ASSERT_LT(first.packets, kFrames) << "the codec kept nothing back: the case tests nothing";
    }
    ASSERT_EQ(subject.reset(), 1u);

    const Seen second = Feed(subject, 0, true);
    EXPECT_GE(second.packets, Expected());
    if (GetParam().video) {
        EXPECT_EQ(second.packets, kFrames);
        EXPECT_TRUE(second.firstKey);
    }
    for (int64_t t : second.times)
        EXPECT_LT(t, kFirstRunUs / 2) << "a packet of the first run came out after Reset";
}

TEST_P(EncoderRestartTest, InputAfterADrainStartsAFreshRun)
{
    const Seen first = Feed(subject, 0, true);
    EXPECT_GE(first.packets, Expected());
    // No Reset: the next inputs must still be encoded.
    const Seen second = Feed(subject, kFirstRunUs, true);
    EXPECT_GE(second.packets, Expected());
    if (GetParam().video) {
        EXPECT_EQ(second.packets, kFrames);
        EXPECT_TRUE(second.firstKey);
    }
    for (int64_t t : second.times)
        EXPECT_GT(t, kFirstRunUs / 2) << "the second run gave a packet of the first";
    // Reset after that drain still gives a working encoder.
    ASSERT_EQ(subject.reset(), 1u);
    EXPECT_GE(Feed(subject, 0, true).packets, Expected());
}

TEST_P(EncoderRestartTest, DrainedPacketsNotYetTakenComeBeforeTheNextRun)
{
    Seen first = Feed(subject, 0, false);
    // The drain starts, one packet is taken (a codec that keeps nothing back
    // has none), and the next run's input comes at once, without a Reset.
    if (void* p = subject.flush())
        Keep(p, first);
    const Seen next = Feed(subject, kFirstRunUs, true);

    // In order: the rest of the first run, then the second run.
    int firstRest = 0;
    bool secondBegun = false;
    for (size_t i = 0; i < next.times.size(); i += 2) { // presentation times
        if (next.times[i] > kFirstRunUs / 2) {
            secondBegun = true;
            continue;
        }
        EXPECT_FALSE(secondBegun) << "a packet of the first run came after one of the second";
        ++firstRest;
    }
    if (GetParam().holdsInput) {
        EXPECT_GT(firstRest, 0) << "the drain left nothing to keep: the case tests nothing";
    }
    const int secondCount = next.packets - firstRest;
    if (GetParam().video) {
        EXPECT_EQ(first.packets + firstRest, kFrames);
        EXPECT_EQ(secondCount, kFrames);
    } else {
        EXPECT_GE(first.packets + firstRest, Expected());
        EXPECT_GE(secondCount, Expected());
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, EncoderRestartTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RestartCase>& i) { return std::string(i.param.name); });

} // namespace
