// The engine's AMR encoders: the mode taken for a requested bit rate, one
// 20 ms frame per packet on the input's time line, the last frame padded
// with silence, and what they refuse.
#include "output_util.h"

#include "base/zmstreamparams.h"
#include "codecconfig/izmcodecconfig.h"
#include "encode/zmamraudioencoder.h"
#include "encode/zmencoderselect.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

using namespace outtest;

namespace {

struct ContextDeleter {
    void operator()(AVCodecContext* c) const { CZMBase::FreeEncCodec(c); }
};
using Settings = std::unique_ptr<AVCodecContext, ContextDeleter>;

struct PacketDeleter {
    void operator()(AVPacket* p) const { CZMBase::FreePacket(p); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// Settings for a 44.1 kHz stereo source into a 3GP file.
Settings AmrSettings(AVCodecID codec, const std::function<void(IZMCodecConfig*)>& configure = {})
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetAudioFormat(codec);
    if (configure)
        configure(cfg.get());
    ZMAudioSourceFacts src;
    src.sampleFmt = AV_SAMPLE_FMT_FLTP;
    src.sampleRate = 44100;
    src.channels = 2;
    return Settings(ZMSelectAudioEncoder(src, av_guess_format("3gp", nullptr, nullptr), cfg->GetAudioConfig()));
}

// Bytes of one frame in storage format, header byte included, by mode.
const int kNbFrameBytes[] = {13, 14, 16, 18, 20, 21, 27, 32};
const int kWbFrameBytes[] = {18, 24, 33, 37, 41, 47, 51, 59, 61};

int FrameBytes(AVCodecID codec, int mode)
{
    return codec == AV_CODEC_ID_AMR_NB ? kNbFrameBytes[mode] : kWbFrameBytes[mode];
}

std::vector<Packet> EncodeAll(IZMAudioEncoder* enc, void* frame)
{
    std::vector<Packet> out;
    for (void* p = enc->Encode(frame); p; p = enc->Encode(nullptr))
        out.emplace_back(static_cast<AVPacket*>(p));
    return out;
}

} // namespace

// The bit rate asked (kbit/s, or a quality 0..100) picks the nearest mode.
TEST(AmrEncoder, TakesTheModeNearestTheAskedBitRate)
{
    const struct {
        AVCodecID codec;
        int kbps;    // 0: none
        int quality; // 0: none
        int64_t bitRate;
        int mode;
    } cases[] = {
        // Without either, rate x channels: 8000 and 16000 bit/s.
        {AV_CODEC_ID_AMR_NB, 0, 0, 7950, 5},
        {AV_CODEC_ID_AMR_NB, 1, 0, 4750, 0},
        {AV_CODEC_ID_AMR_NB, 5, 0, 5150, 1},
        {AV_CODEC_ID_AMR_NB, 7, 0, 6700, 3},
        {AV_CODEC_ID_AMR_NB, 10, 0, 10200, 6},
        {AV_CODEC_ID_AMR_NB, 12, 0, 12200, 7},
        {AV_CODEC_ID_AMR_NB, 64, 0, 12200, 7},
        {AV_CODEC_ID_AMR_NB, 0, 50, 7400, 4},
        {AV_CODEC_ID_AMR_NB, 0, 100, 12200, 7},
        {AV_CODEC_ID_AMR_WB, 0, 0, 15850, 4},
        {AV_CODEC_ID_AMR_WB, 6, 0, 6600, 0},
        {AV_CODEC_ID_AMR_WB, 9, 0, 8850, 1},
        {AV_CODEC_ID_AMR_WB, 13, 0, 12650, 2},
        {AV_CODEC_ID_AMR_WB, 20, 0, 19850, 6},
        {AV_CODEC_ID_AMR_WB, 23, 0, 23050, 7},
        {AV_CODEC_ID_AMR_WB, 24, 0, 23850, 8},
        {AV_CODEC_ID_AMR_WB, 0, 40, 14250, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << avcodec_get_name(c.codec) << " " << c.kbps << " kbit/s, quality "
                                        << c.quality);
        Settings s = AmrSettings(c.codec, [&](IZMCodecConfig* cfg) {
            if (c.kbps)
                cfg->SetAudioBitRate(static_cast<uint32_t>(c.kbps));
            if (c.quality)
                cfg->SetAudioQuality(static_cast<uint32_t>(c.quality));
        });
        ASSERT_TRUE(s);
        EXPECT_EQ(s->codec_id, c.codec);
        EXPECT_EQ(s->bit_rate, c.bitRate);
        EXPECT_EQ(s->sample_rate, c.codec == AV_CODEC_ID_AMR_NB ? 8000 : 16000);
        EXPECT_EQ(s->ch_layout.nb_channels, 1);
        EXPECT_EQ(s->sample_fmt, AV_SAMPLE_FMT_S16);

        CZMRef<IZMAudioEncoder> enc(CZMBase::NewAudioEncoder(s.get()));
        ASSERT_TRUE(enc);
        const ZMStreamParams* params = enc->GetCodec();
        ASSERT_TRUE(params && params->IsValid());
        EXPECT_EQ(params->codecpar->bit_rate, c.bitRate);

        // The coded frames say the mode: the header byte and the size.
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        ZMFramePtr f = MakeAudioFrame(AV_SAMPLE_FMT_S16, s->sample_rate, mono, s->sample_rate / 10, 0);
        std::vector<Packet> packets = EncodeAll(enc.get(), f.get());
        ASSERT_EQ(packets.size(), 5u);
        for (const Packet& p : packets) {
            EXPECT_EQ((p->data[0] >> 3) & 0x0F, c.mode);
            EXPECT_EQ(p->size, FrameBytes(c.codec, c.mode));
        }
    }
}

class AmrStream : public ::testing::TestWithParam<AVCodecID> {};

// Frames of a length that never matches the codec's: every 20 ms leaves as
// one packet timed from the input, and the drain pads the rest with silence.
TEST_P(AmrStream, OnePacketPerFrameOnTheInputTimeLine)
{
    const AVCodecID codec = GetParam();
    Settings s = AmrSettings(codec);
    ASSERT_TRUE(s);
    CZMRef<IZMAudioEncoder> enc(CZMBase::NewAudioEncoder(s.get()));
    ASSERT_TRUE(enc);
    const int rate = s->sample_rate;
    const int frame = codec == AV_CODEC_ID_AMR_NB ? 160 : 320;

    const ZMStreamParams* params = enc->GetCodec();
    ASSERT_TRUE(params && params->IsValid());
    const AVCodecParameters* par = params->codecpar.get();
    EXPECT_EQ(par->codec_type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(par->codec_id, codec);
    EXPECT_EQ(par->sample_rate, rate);
    EXPECT_EQ(par->ch_layout.nb_channels, 1);
    EXPECT_EQ(par->frame_size, frame);

    // Three frames of 1000 samples from 1 s on: whole frames come out while
    // feeding, the 3000 - 3000 / frame x frame samples left at the drain.
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const int64_t start = rate; // 1 s in samples
    std::vector<Packet> packets;
    for (int i = 0; i < 3; ++i) {
        ZMFramePtr f = MakeAudioFrame(AV_SAMPLE_FMT_S16, rate, mono, 1000, start + i * 1000);
        for (Packet& p : EncodeAll(enc.get(), f.get()))
            packets.push_back(std::move(p));
    }
    const size_t whole = 3000 / frame;
    EXPECT_EQ(packets.size(), whole);
    for (void* p = enc->Flush(); p; p = enc->Flush())
        packets.emplace_back(static_cast<AVPacket*>(p));
    ASSERT_EQ(packets.size(), whole + 1) << "the short last frame was not padded and encoded";
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i]->pts, 1000000 + int64_t(i) * 20000);
        EXPECT_EQ(packets[i]->dts, packets[i]->pts);
        EXPECT_EQ(packets[i]->duration, 20000);
        EXPECT_TRUE(packets[i]->flags & AV_PKT_FLAG_KEY);
    }
    EXPECT_EQ(enc->Flush(), nullptr);
}

// What the libraries cannot take is refused, never handed to another
// encoder; a refused frame leaves the encoder usable.
TEST_P(AmrStream, RefusesWhatItCannotTake)
{
    const AVCodecID codec = GetParam();
    Settings s = AmrSettings(codec);
    ASSERT_TRUE(s);
    const int rate = s->sample_rate;
    CZMRef<IZMAudioEncoder> enc(CZMBase::NewAudioEncoder(s.get()));
    ASSERT_TRUE(enc);

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const struct {
        const char* what;
        AVSampleFormat fmt;
        int rate;
        const AVChannelLayout* layout;
    } frames[] = {
        {"44.1 kHz", AV_SAMPLE_FMT_S16, 44100, &mono},
        {"stereo", AV_SAMPLE_FMT_S16, rate, &stereo},
        {"float", AV_SAMPLE_FMT_FLT, rate, &mono},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        ZMFramePtr in = MakeAudioFrame(f.fmt, f.rate, *f.layout, 4000, 0);
        EXPECT_TRUE(EncodeAll(enc.get(), in.get()).empty());
    }
    ZMFramePtr good = MakeAudioFrame(AV_SAMPLE_FMT_S16, rate, mono, rate / 50, 0);
    EXPECT_EQ(EncodeAll(enc.get(), good.get()).size(), 1u) << "refused samples were kept";

    // Settings of another rate or more channels do not open at all.
    for (const auto& change : std::vector<std::function<void(AVCodecContext*)>>{
             [](AVCodecContext* c) { c->sample_rate = 44100; },
             [](AVCodecContext* c) { av_channel_layout_uninit(&c->ch_layout); c->ch_layout = AV_CHANNEL_LAYOUT_STEREO; },
             [](AVCodecContext* c) { c->sample_fmt = AV_SAMPLE_FMT_FLTP; }}) {
        Settings bad = AmrSettings(codec);
        ASSERT_TRUE(bad);
        change(bad.get());
        EXPECT_EQ(CZMBase::NewAudioEncoder(bad.get()), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AmrStream, ::testing::Values(AV_CODEC_ID_AMR_NB, AV_CODEC_ID_AMR_WB),
                         [](const ::testing::TestParamInfo<AVCodecID>& i) {
                             return std::string(i.param == AV_CODEC_ID_AMR_NB ? "nb" : "wb");
                         });
