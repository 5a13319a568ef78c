// Audio and video encoders: rebuffering into encoder frames, draining,
// reopening after a drain, and the options the encoders are opened with.
#include "output_util.h"

#include "base/zmstreamparams.h"
#include "codecconfig/izmcodecconfig.h"
#include "encode/zmaudioencoder.h"
#include "encode/zmencoderselect.h"
#include "encode/zmvideoencoder.h"

#include "ffprobe_json.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

using namespace outtest;

namespace {

// Drives the audio and video encoders directly, without a container except in the interlace test.
// A codec config goes through ZMSelectAudioEncoder or ZMSelectVideoEncoder, which gives an
// AVCodecContext of settings, and the CZMBase factory opens an encoder from those. A frame then
// goes to Encode, Encode(nullptr) is repeated until it returns null, Flush is repeated until null
// at the end, and Reset readies the encoder for another run. Packets come back as raw pointers
// that the test must free. Several tests cast the interface to the concrete class to read its
// inner state.
struct ContextDeleter {
    void operator()(AVCodecContext* c) const { CZMBase::FreeEncCodec(c); }
};
using Settings = std::unique_ptr<AVCodecContext, ContextDeleter>;

// Owns one packet handed out as void* by Encode or Flush and frees it at the end of its scope. A
// temporary such as Packet(enc->Flush()) therefore both tests for a packet and frees it within one
// expression. FreePacket is also called when the pointer is null, since a null result is the
// normal end of a loop.
struct Packet {
    explicit Packet(void* p = nullptr) : pkt(static_cast<AVPacket*>(p)) {}
    ~Packet() { CZMBase::FreePacket(pkt); }
    // A copy would free the same packet twice.
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;
    AVPacket* operator->() const { return pkt; }
    explicit operator bool() const { return pkt != nullptr; }
    AVPacket* pkt;
};

// Packets of one Encode(frame) and the Encode(nullptr) calls after it.
template <class Enc>
std::vector<AVPacket*> EncodeAll(Enc* enc, void* frame)
{
    // The packets are raw pointers, so the caller has to pass the vector to FreeAll when done.
    std::vector<AVPacket*> out;
    // The frame is given once; each null call then asks for another packet out of what the encoder
    // already holds. If the first call returns null there are no further calls, because null means
    // more input is needed.
    for (void* p = enc->Encode(frame); p; p = enc->Encode(nullptr))
        out.push_back(static_cast<AVPacket*>(p));
    return out;
}

void FreeAll(std::vector<AVPacket*>& v)
{
    for (AVPacket* p : v)
        CZMBase::FreePacket(p);
    // Cleared so that no freed pointer stays behind in the caller's vector.
    v.clear();
}

// Builds encoder settings for a 16-bit source with no container in mind. With kbps left at 0 no
// bit rate is configured and the selection decides by itself. The result is null when the
// selection gives nothing, so callers assert on it.
Settings AudioSettings(AVCodecID id, int rate, int channels, int64_t kbps = 0)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetAudioFormat(id);
    if (kbps)
        cfg->SetAudioBitRate(static_cast<uint32_t>(kbps));
    ZMAudioSourceFacts src;
    src.sampleFmt = AV_SAMPLE_FMT_S16;
    src.sampleRate = rate;
    src.channels = channels;
    return Settings(ZMSelectAudioEncoder(src, nullptr, cfg->GetAudioConfig()));
}

// A test frame of nb samples in just the format, rate and layout the settings ask for, so the
// encoder has no reason to refuse it. The parameter first is the position of the first sample on
// the time line, counted in samples and not in microseconds.
ZMFramePtr Tone(const AVCodecContext* s, int nb, int64_t first)
{
    return MakeAudioFrame(s->sample_fmt, s->sample_rate, s->ch_layout, nb, first);
}

// Follows 1024-sample frames into an encoder that takes 1152. After the first, 1024 samples wait;
// after the second, 2048 - 1152 = 896 wait; the third completes another packet from those 896 and
// 256 of its own.
TEST(AudioEncoder, CarriesLeftOverSamplesWithTheirTime)
{
    Settings s = AudioSettings(AV_CODEC_ID_MP2, 44100, 2, 128);
    ASSERT_TRUE(s);
    CZMRef<IZMAudioEncoder> enc(CZMBase::NewAudioEncoder(s.get()));
    ASSERT_TRUE(enc);
    auto* impl = static_cast<CZMAudioEncoder*>(enc.get());
    ASSERT_EQ(impl->FrameSize(), 1152);
    // Packet times count the encoder's priming samples before the input.
    const int pad = enc->GetCodec()->codecpar->initial_padding;

    ZMFramePtr f1 = Tone(s.get(), 1024, 0);
    EXPECT_FALSE(Packet(enc->Encode(f1.get())));
    EXPECT_EQ(impl->CarriedSamples(), 1024);

    ZMFramePtr f2 = Tone(s.get(), 1024, 1024);
    Packet p1(enc->Encode(f2.get()));
    ASSERT_TRUE(p1);
    // Packet times are in microseconds. The first packet starts pad samples before the input, so
    // its time is zero or negative.
    EXPECT_EQ(p1->pts, av_rescale(-pad, 1000000, 44100));
    EXPECT_EQ(p1->duration, av_rescale(1152, 1000000, 44100));
    // The 896 samples still held are less than a frame, so asking again without input must give
    // nothing and leave them in place.
    EXPECT_FALSE(Packet(enc->Encode(nullptr)));
    EXPECT_EQ(impl->CarriedSamples(), 896);

    // The carried samples keep the time of their first sample (1152).
    ZMFramePtr f3 = Tone(s.get(), 1024, 2048);
    Packet p2(enc->Encode(f3.get()));
    ASSERT_TRUE(p2);
    // The packet begins with carried samples, so its time comes from sample 1152 and not from the
    // start of the frame just given, 2048.
    EXPECT_EQ(p2->pts, av_rescale(1152 - pad, 1000000, 44100));
}

// One input frame that holds four encoder frames: the first packet comes from the call with the
// frame, the other three from calls with null. At 48 kHz 1152 samples last 24 ms, so apart from
// the padding the times are 0, 24000, 48000 and 72000.
TEST(AudioEncoder, OneBigFrameGivesAPacketPerCallUntilNull)
{
    Settings s = AudioSettings(AV_CODEC_ID_MP2, 48000, 2, 192);
    CZMRef<IZMAudioEncoder> enc(CZMBase::NewAudioEncoder(s.get()));
    ASSERT_TRUE(enc);
    ZMFramePtr f = Tone(s.get(), 4 * 1152, 0);
    const int pad = enc->GetCodec()->codecpar->initial_padding;
    std::vector<int64_t> pts;
    {
        Packet p(enc->Encode(f.get()));
        ASSERT_TRUE(p);
        pts.push_back(p->pts);
    }
    for (;;) {
        // The packet is freed at the end of each pass, so its time is copied out before that.
        Packet p(enc->Encode(nullptr));
        if (!p)
            break;
        pts.push_back(p->pts);
    }
    ASSERT_EQ(pts.size(), 4u);
    for (size_t i = 0; i < pts.size(); ++i)
        EXPECT_EQ(pts[i], av_rescale(int64_t(i) * 1152 - pad, 1000000, 48000));
}

// PCM encoders have no frame size of their own in libavcodec, so the encoder class cuts the input
// into pieces of 256 samples. This checks both the pieces and the short rest.
TEST(AudioEncoder, VariableFrameSizeEncoderCountsAs256)
{
    Settings s = AudioSettings(AV_CODEC_ID_PCM_S16LE, 8000, 1);
    CZMRef<IZMAudioEncoder> enc(CZMBase::NewAudioEncoder(s.get()));
    ASSERT_TRUE(enc);
    EXPECT_EQ(static_cast<CZMAudioEncoder*>(enc.get())->FrameSize(), 256);
    ZMFramePtr f = Tone(s.get(), 1000, 0);
    std::vector<AVPacket*> packets = EncodeAll(enc.get(), f.get());
    EXPECT_EQ(packets.size(), 3u); // 3 x 256, 232 carried
    for (AVPacket* p : packets)
        EXPECT_EQ(p->size, 512);
    FreeAll(packets);
    // The rest leaves at the drain: nothing of the input is lost.
    Packet last(enc->Flush());
    ASSERT_TRUE(last);
    // The drain sends the 232 samples as they are, 464 bytes, without padding to 256, as a PCM
    // packet may have any length. Its time is that of sample 768, which is 96000 microseconds at 8
    // kHz.
    EXPECT_EQ(last->size, 232 * 2);
    EXPECT_EQ(last->pts, av_rescale(768, 1000000, 8000));
    EXPECT_FALSE(Packet(enc->Flush()));
}

// Codecs with a fixed frame size must not drop the samples that do not fill a last frame. For MP2
// the total is 3 x 1152 + 500 = 3956 samples, so three packets (3456 samples) would be too few and
// a fourth has to come from the drain.
TEST(AudioEncoder, LastShortFrameOfAFixedSizeEncoderIsEncoded)
{
    const struct {
        AVCodecID id;
        int64_t kbps;
    } cases[] = {{AV_CODEC_ID_MP2, 128}, {AV_CODEC_ID_AAC, 96}, {AV_CODEC_ID_MP3, 128}};
    for (const auto& c : cases) {
        Settings s = AudioSettings(c.id, 44100, 2, c.kbps);
        ASSERT_TRUE(s);
        CZMRef<IZMAudioEncoder> enc(CZMBase::NewAudioEncoder(s.get()));
        ASSERT_TRUE(enc) << avcodec_get_name(c.id);
        const int frame = static_cast<CZMAudioEncoder*>(enc.get())->FrameSize();
        const int pad = enc->GetCodec()->codecpar->initial_padding;
        // Three whole encoder frames and 500 samples more, in odd pieces.
        const int64_t total = 3 * frame + 500;
        int64_t packets = 0;
        for (int64_t at = 0; at < total;) {
            // Pieces of 700 samples divide neither 1152 nor 1024, so encoder frames start in the
            // middle of input frames. The last piece is whatever is left, for MP2 3956 - 5 x 700 =
            // 456 samples.
            const int n = static_cast<int>(std::min<int64_t>(700, total - at));
            ZMFramePtr f = Tone(s.get(), n, at);
            std::vector<AVPacket*> got = EncodeAll(enc.get(), f.get());
            packets += static_cast<int64_t>(got.size());
            FreeAll(got);
            at += n;
        }
        // The temporary frees the packet as soon as the condition has been evaluated, so counting
        // is all that is left to do.
        while (Packet(enc->Flush()))
            ++packets;
        // Every input sample (after the encoder's own start padding) is in a packet.
        EXPECT_GE(packets * frame, total + pad) << avcodec_get_name(c.id) << ": " << packets << " packets";
    }
}

TEST(AudioEncoder, TenPlanarChannelsAllReachThePacket)
{
    // 16-bit planar PCM writes its planes one after the other.
    Settings s = AudioSettings(AV_CODEC_ID_PCM_S16LE_PLANAR, 8000, 10);
    ASSERT_TRUE(s);
    // The loop below writes ten planes of 16-bit samples. Settings with fewer channels or another
    // sample format would make it write outside the frame, so both are asserted first.
    ASSERT_EQ(s->ch_layout.nb_channels, 10);
    ASSERT_EQ(s->sample_fmt, AV_SAMPLE_FMT_S16P);
    CZMRef<IZMAudioEncoder> enc(CZMBase::NewAudioEncoder(s.get()));
    ASSERT_TRUE(enc);
    ZMFramePtr f = Tone(s.get(), 256, 0);
    // AVFrame::data has room for eight planes, so channels 8 and 9 can be reached through
    // extended_data alone. The value c * 1000 + i names its channel and position, and its maximum
    // of 9255 fits in 16 bits.
    for (int c = 0; c < 10; ++c)
        for (int i = 0; i < 256; ++i)
            reinterpret_cast<int16_t*>(f->extended_data[c])[i] = static_cast<int16_t>(c * 1000 + i);
    Packet p(enc->Encode(f.get()));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->size, 10 * 256 * 2);
    const int16_t* d = reinterpret_cast<const int16_t*>(p->data);
    // Plane c starts at sample c * 256 of the packet. For channel 9 the checked sample is d[2321],
    // which must be 9017; a plane that was skipped or repeated would show another thousand.
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(d[c * 256 + 17], c * 1000 + 17) << "channel " << c;
}

TEST(AudioEncoder, ReopensAfterADrain)
{
    Settings s = AudioSettings(AV_CODEC_ID_AAC, 44100, 2, 96);
    CZMRef<IZMAudioEncoder> enc(CZMBase::NewAudioEncoder(s.get()));
    ASSERT_TRUE(enc);
    // The second round repeats the first on the reopened encoder, with sample positions starting
    // at 0 again.
    for (int round = 0; round < 2; ++round) {
        int packets = 0;
        for (int i = 0; i < 10; ++i) {
            ZMFramePtr f = Tone(s.get(), 1024, i * 1024);
            std::vector<AVPacket*> got = EncodeAll(enc.get(), f.get());
            packets += static_cast<int>(got.size());
            FreeAll(got);
        }
        while (Packet(enc->Flush()))
            ++packets;
        // Ten whole AAC frames of 1024 samples go in. The encoder's delay can add a packet at the
        // drain, so the count has a lower bound and no exact value.
        EXPECT_GE(packets, 10) << "round " << round;
        // After a full drain, a call without input must not give a packet or begin a new run.
        EXPECT_FALSE(Packet(enc->Encode(nullptr)));
        // Reset reports success as 1. It is asserted because the next round depends on the codec
        // having been reopened.
        ASSERT_EQ(enc->Reset(), 1u);
    }
}

// Encodes the same signal at three qualities, with no bit rate configured that could decide
// instead, and compares the total packet bytes. Each quality gets its own encoder so that no state
// passes from one to the next.
TEST(AudioEncoder, AacQualityChangesTheBitsSpent)
{
    std::vector<int64_t> bytes;
    for (uint32_t q : {10u, 50u, 100u}) {
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        cfg->SetAudioFormat(AV_CODEC_ID_AAC);
        cfg->SetAudioQuality(q);
        ZMAudioSourceFacts src{AV_SAMPLE_FMT_S16, 44100, 2, AV_CH_LAYOUT_STEREO};
        Settings s(ZMSelectAudioEncoder(src, nullptr, cfg->GetAudioConfig()));
        ASSERT_TRUE(s);
        CZMRef<IZMAudioEncoder> enc(CZMBase::NewAudioEncoder(s.get()));
        ASSERT_TRUE(enc) << q;
        int64_t total = 0;
        // 43 frames of 1024 samples are 44032 samples, about one second at 44.1 kHz.
        for (int i = 0; i < 43; ++i) {
            ZMFramePtr f = Tone(s.get(), 1024, i * 1024);
            // A second tone and some noise so that there is something to spend bits on.
            float* l = reinterpret_cast<float*>(f->extended_data[0]);
            float* r = reinterpret_cast<float*>(f->extended_data[1]);
            // The sine uses the position in the whole signal, i * 1024 + k, so it runs on smoothly
            // from frame to frame. The second term is a repeatable noise, the same in each run, so
            // the byte counts can be compared. Adding it on the left and subtracting it on the
            // right makes the two channels differ.
            for (int k = 0; k < 1024; ++k) {
                const float extra = 0.2f * std::sin(0.37f * float(i * 1024 + k)) + 0.05f * float((k * 7919) % 101) / 101.f;
                l[k] += extra;
                r[k] -= extra;
            }
            std::vector<AVPacket*> got = EncodeAll(enc.get(), f.get());
            for (AVPacket* p : got)
                total += p->size;
            FreeAll(got);
        }
        // The delayed packets count too; without them the totals would leave out the end of the
        // signal.
        for (void* p = enc->Flush(); p; p = enc->Flush()) {
            total += static_cast<AVPacket*>(p)->size;
            CZMBase::FreePacket(p);
        }
        bytes.push_back(total);
    }
    EXPECT_LT(bytes[0], bytes[1]);
    EXPECT_LT(bytes[1], bytes[2]);
}

TEST(AudioEncoder, RefusesFramesOfAnotherFormatAndBadSettings)
{
    Settings s = AudioSettings(AV_CODEC_ID_MP2, 44100, 2, 128);
    CZMRef<IZMAudioEncoder> enc(CZMBase::NewAudioEncoder(s.get()));
    ASSERT_TRUE(enc);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    // 2000 samples would fill an 1152-sample frame, so getting no packet shows that the mono frame
    // was refused and not merely stored.
    ZMFramePtr f = MakeAudioFrame(AV_SAMPLE_FMT_S16, 44100, mono, 2000, 0);
    EXPECT_FALSE(Packet(enc->Encode(f.get())));
    EXPECT_EQ(CZMBase::NewAudioEncoder(nullptr), nullptr);
    // The settings were good enough to open the first encoder, so the zero sample rate is the one
    // thing that can make this second opening fail.
    s->sample_rate = 0;
    EXPECT_EQ(CZMBase::NewAudioEncoder(s.get()), nullptr);
}

// --- video ---

Settings VideoSettings(const char* format, const ZMVideoSourceFacts& src, IZMCodecConfig* cfg)
{
    // The container is looked up by its short name and takes part in the selection, for instance
    // in whether headers go into the extradata, as MP4 needs.
    return Settings(ZMSelectVideoEncoder(src, av_guess_format(format, nullptr, nullptr), cfg->GetVideoConfig()));
}

// Reads back one option from the dictionary the encoder keeps of what it was opened with. A
// missing key gives an empty string, since a std::string cannot be made from null.
std::string Option(const CZMVideoEncoder* e, const char* key)
{
    const AVDictionaryEntry* t = av_dict_get(e->OpenOptions(), key, nullptr, 0);
    return t ? t->value : "";
}

TEST(VideoEncoder, H264OptionsFromProfileAndNominalRate)
{
    const struct {
        uint32_t profile;
        uint32_t rate, scale;
        const char* x264opts;
        const char* profileOpt;
        const char* levelOpt;
    } cases[] = {
        {11, 25, 1, "rc-lookahead=0:sync-lookahead=0:fps=25/1", "baseline", "4.1"},
        {0, 30000, 1001, "rc-lookahead=6:sync-lookahead=6:fps=30000/1001", "", ""},
    };
    for (const auto& c : cases) {
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        cfg->SetVideoFormat(AV_CODEC_ID_H264);
        // A 0 in the table means that the profile is left unset, which is a different request from
        // setting it to 0.
        if (c.profile)
            cfg->SetVideoProfile(c.profile);
        cfg->SetVideoBitRate(300);
        ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, 160, 120, c.rate, c.scale, 0, 0};
        Settings s = VideoSettings("mp4", src, cfg.get());
        ASSERT_TRUE(s);
        CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
        ASSERT_TRUE(enc);
        auto* e = static_cast<CZMVideoEncoder*>(enc.get());
        EXPECT_EQ(Option(e, "x264opts"), c.x264opts);
        EXPECT_EQ(Option(e, "profile"), c.profileOpt);
        EXPECT_EQ(Option(e, "level"), c.levelOpt);
        // Encoded in milliseconds; handed on with the nominal rate.
        EXPECT_EQ(e->EncodingContext()->time_base.den, 1000);
        const ZMStreamParams* p = enc->GetCodec();
        // The time base handed on is the inverse of the picture rate, so scale and rate change
        // places: 30000/1001 pictures per second become 1001/30000 seconds.
        EXPECT_EQ(p->timeBase.num, static_cast<int>(c.scale));
        EXPECT_EQ(p->timeBase.den, static_cast<int>(c.rate));
        EXPECT_EQ(p->codecpar->bit_rate, 300000);
        EXPECT_GT(p->codecpar->extradata_size, 0); // global header for mp4
    }
}

// Baseline H.264 knows 4:2:0 chroma only. The selection therefore has to choose YUV420P for 4:2:2
// and 4:4:4 sources as well, or the encoder would not open with that profile.
TEST(VideoEncoder, BaselineH264OpensForSourcesOfAnyChroma)
{
    for (AVPixelFormat source : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P}) {
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        cfg->SetVideoFormat(AV_CODEC_ID_H264);
        cfg->SetVideoProfile(11);
        ZMVideoSourceFacts src{source, 160, 120, 25, 1, 0, 0};
        Settings s = VideoSettings("mp4", src, cfg.get());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->pix_fmt, AV_PIX_FMT_YUV420P) << av_get_pix_fmt_name(source);
        CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
        EXPECT_TRUE(enc) << av_get_pix_fmt_name(source);
    }
}

TEST(VideoEncoder, H264OpensForOddSourceSizes)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(AV_CODEC_ID_H264);
    ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, 161, 121, 25, 1, 0, 0};
    Settings s = VideoSettings("matroska", src, cfg.get());
    ASSERT_TRUE(s);
    // 4:2:0 chroma has half the width and height of the picture, so odd sizes are rounded down to
    // even ones: 161x121 becomes 160x120. The frame sent below has the size of the settings, not
    // of the source.
    EXPECT_EQ(s->width, 160);
    EXPECT_EQ(s->height, 120);
    CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
    ASSERT_TRUE(enc);
    ZMFramePtr f = MakeVideoFrame(160, 120, 0, 0);
    // The encoder may keep the single picture for its lookahead and return null. The drain is
    // called in that case only, because || stops at the first packet.
    EXPECT_TRUE(Packet(enc->Encode(f.get())) || Packet(enc->Flush()));
}

TEST(VideoEncoder, XvidRateAndQuality)
{
    if (!avcodec_find_encoder_by_name("libxvid"))
        GTEST_SKIP() << "no libxvid";
    // The bit rate given to the codec grows with the change from the nominal tick to milliseconds.
    // 1000 kbit/s at 25 pictures per second becomes 1000000 x 1000 / 25 = 40000000. 2000000 kbit/s
    // at 1 picture per second would become 2000000000000 and is held at 0x78000000. Without a bit
    // rate, the quality is set instead.
    const struct {
        uint32_t kbps;
        uint32_t rate;
        int64_t expectedBitRate;
        int expectedQuality;
    } cases[] = {
        {1000, 25, 40000000, 0},
        {2000000, 1, 0x78000000, 0}, // rescaled beyond the cap
        {0, 25, 0, 16 * 118},        // quality mode, qmax 26
    };
    for (const auto& c : cases) {
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        cfg->SetVideoFormat(ZM_CODEC_ID_XVID);
        if (c.kbps)
            cfg->SetVideoBitRate(c.kbps);
        ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, 160, 120, c.rate, 1, 0, 0};
        Settings s = VideoSettings("avi", src, cfg.get());
        ASSERT_TRUE(s);
        CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
        ASSERT_TRUE(enc) << c.kbps;
        auto* e = static_cast<CZMVideoEncoder*>(enc.get());
        EXPECT_EQ(e->EncodingContext()->bit_rate, c.expectedBitRate) << c.kbps;
        EXPECT_EQ(e->XvidQuality(), c.expectedQuality) << c.kbps;
        // The multiplexer still sees the configured bit rate.
        EXPECT_EQ(enc->GetCodec()->codecpar->bit_rate, int64_t(c.kbps) * 1000);
    }
}

// The encoder counts in milliseconds while callers use microseconds. The input time 1000000 is
// tick 1000 inside and must come out as 1000000 again; one picture at 25 per second is 40 ticks,
// so the duration is 40000.
TEST(VideoEncoder, TimesRoundTripThroughMilliseconds)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(AV_CODEC_ID_MPEG4);
    ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, 160, 120, 25, 1, 0, 0};
    Settings s = VideoSettings("avi", src, cfg.get());
    CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
    ASSERT_TRUE(enc);
    auto* e = static_cast<CZMVideoEncoder*>(enc.get());
    ASSERT_EQ(e->EncodingContext()->time_base.num, 1);
    ASSERT_EQ(e->EncodingContext()->time_base.den, 1000);
    ZMFramePtr f = MakeVideoFrame(160, 120, 0, 1000000);
    Packet p(enc->Encode(f.get()));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pts, 1000000);
    EXPECT_EQ(p->duration, 40000);
    // The caller's frame is not touched.
    EXPECT_EQ(f->pts, 1000000);
    // The encoder has to set times and picture type on its own reference to the frame, because the
    // caller may go on using this one.
    EXPECT_EQ(f->pict_type, AV_PICTURE_TYPE_NONE);
}

TEST(VideoEncoder, ListedRatesOrKeptTimingKeepTheNominalTimeBase)
{
    ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, 160, 120, 25, 1, 0, 0};
    {
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        // MPEG-2 can code just a fixed list of picture rates, and a time base of 1/1000 is not
        // among them, so the nominal 1/25 has to stay.
        cfg->SetVideoFormat(AV_CODEC_ID_MPEG2VIDEO); // lists its frame rates
        Settings s = VideoSettings("mpegts", src, cfg.get());
        CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
        ASSERT_TRUE(enc);
        EXPECT_EQ(static_cast<CZMVideoEncoder*>(enc.get())->EncodingContext()->time_base.den, 25);
    }
    {
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        cfg->SetVideoFormat(AV_CODEC_ID_MPEG4);
        // This flag is what makes the difference: the same codec, container and source without it
        // are encoded with a time base of 1/1000, as the round trip test asserts.
        cfg->SetVideoFilterFlag(0, 1);
        Settings s = VideoSettings("avi", src, cfg.get());
        CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
        ASSERT_TRUE(enc);
        EXPECT_EQ(static_cast<CZMVideoEncoder*>(enc.get())->EncodingContext()->time_base.den, 25);
    }
}

// Settings whose picture spans two ticks of a very long tick: the nominal
// rate comes out without an int overflow on the way.
TEST(VideoEncoder, TwoTicksOfALongTickGiveTheirRate)
{
    const struct {
        AVCodecID codec;
        const char* format;
    } cases[] = {{AV_CODEC_ID_MPEG4, "matroska"}, {AV_CODEC_ID_VP8, "webm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(avcodec_get_name(c.codec));
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        cfg->SetVideoFormat(c.codec);
        ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, 160, 120, 25, 1, 0, 0};
        Settings s = VideoSettings(c.format, src, cfg.get());
        ASSERT_TRUE(s);
        // A picture now lasts 2 x INT_MAX / 25 seconds. The product 2 x INT_MAX is 4294967294,
        // which does not fit in an int, so the rate has to be worked out in a wider type.
        s->time_base = AVRational{INT_MAX, 25};
        s->ticks_per_frame = 2;
        CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
        ASSERT_TRUE(enc);
        const AVRational rate = enc->GetCodec()->frameRate;
        // A product that wrapped around would show up here as a zero or negative part, and the
        // division in av_q2d needs a denominator other than 0.
        ASSERT_GT(rate.num, 0);
        ASSERT_GT(rate.den, 0);
        // The exact fraction 25 / 4294967294 cannot be held in two ints, so the nearest one is
        // accepted. The check is on the ratio to the true rate because the rate itself, about
        // 5.8e-9, is too small for a useful absolute tolerance.
        EXPECT_NEAR(av_q2d(rate) / (25.0 / (2.0 * INT_MAX)), 1.0, 1e-9);
    }
}

// H.264 encoded in milliseconds: the sequence headers, in the packets
// (MPEG-TS) or global (MP4), declare the handed-on rate rather than the
// millisecond tick that readers would time each picture by. The pictures and
// their times stay as they were given, also after a Reset reopens the codec.
TEST(VideoEncoder, H264InMillisecondsDeclaresItsRateInItsHeaders)
{
    const struct {
        const char* format;
        uint32_t rate, scale;
    } cases[] = {{"mpegts", 25, 1}, {"mp4", 25, 1}, {"mpegts", 30000, 1001}, {"matroska", 240, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.rate) + "/" + std::to_string(c.scale));
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        cfg->SetVideoFormat(AV_CODEC_ID_H264);
        ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, 160, 120, c.rate, c.scale, 0, 0};
        Settings s = VideoSettings(c.format, src, cfg.get());
        ASSERT_TRUE(s);
        CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
        ASSERT_TRUE(enc);
        ASSERT_EQ(static_cast<CZMVideoEncoder*>(enc.get())->EncodingContext()->time_base.den, 1000);
        // The second round runs on the codec that Reset reopened, and its headers must declare the
        // rate just as the first ones did.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
            // Each round needs a new decoder: the old one has been drained, and the parameters are
            // read again after the Reset.
            ZMCodecContextPtr dec(avcodec_alloc_context3(h264));
            ASSERT_TRUE(dec);
            // With global headers, as in MP4, the packets do not carry the sequence headers, so
            // the decoder must get them from the stream parameters.
            ASSERT_GE(avcodec_parameters_to_context(dec.get(), enc->GetCodec()->codecpar.get()), 0);
            ASSERT_GE(avcodec_open2(dec.get(), h264, nullptr), 0);
            std::vector<int64_t> sent, shown;
            ZMFramePtr picture = ZMMakeFrame();
            // Takes over a raw packet, decodes it and returns whether there was one, so it can
            // serve as the condition of the loops below.
            auto decode = [&](void* raw) {
                Packet p(raw);
                if (!p)
                    return false;
                EXPECT_GE(avcodec_send_packet(dec.get(), p.pkt), 0);
                // A packet may complete no picture or several, because the decoder puts them back
                // into display order. The loop takes what is ready, and shown ends up sorted by
                // presentation time.
                while (avcodec_receive_frame(dec.get(), picture.get()) >= 0)
                    shown.push_back(picture->pts);
                return true;
            };
            for (int i = 0; i < 8; ++i) {
                // one picture per step of the rate, in whole microseconds
                const int64_t t = int64_t(i) * 1000000 * c.scale / c.rate;
                sent.push_back(t);
                ZMFramePtr f = MakeVideoFrame(160, 120, i, t);
                if (decode(enc->Encode(f.get())))
                    while (decode(enc->Encode(nullptr))) {
                    }
            }
            while (decode(enc->Flush())) {
            }
            // A null packet tells the decoder that the stream has ended; without it the pictures
            // it still holds for reordering would be missing from shown.
            avcodec_send_packet(dec.get(), nullptr);
            while (avcodec_receive_frame(dec.get(), picture.get()) >= 0)
                shown.push_back(picture->pts);
            // The times must match to the microsecond although the codec counts in milliseconds.
            // At 30000/1001 the second picture is at 33366, and a time merely converted back from
            // ticks would be 33000.
            EXPECT_EQ(shown, sent);
            EXPECT_EQ(dec->framerate.num, static_cast<int>(c.rate));
            EXPECT_EQ(dec->framerate.den, static_cast<int>(c.scale));
            ASSERT_EQ(enc->Reset(), 1u);
        }
    }
}

TEST(VideoEncoder, DrainsDelayedFramesAndReopens)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(AV_CODEC_ID_H264);
    cfg->SetVideoBitRate(200);
    ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, 160, 120, 25, 1, 0, 0};
    Settings s = VideoSettings("matroska", src, cfg.get());
    CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
    ASSERT_TRUE(enc);
    for (int round = 0; round < 2; ++round) {
        int packets = 0;
        // Starts over in each round because the times do as well. The lowest value is used since
        // decoding times can begin below zero when pictures are reordered.
        int64_t lastDts = INT64_MIN;
        auto take = [&](void* raw) {
            Packet p(raw);
            if (p) {
                ++packets;
                // Decoding times must rise strictly, also from the last packet of Encode to the
                // first one of Flush, because muxers refuse a stream where they do not.
                EXPECT_GT(p->dts, lastDts);
                lastDts = p->dts;
            }
            return static_cast<bool>(p);
        };
        for (int i = 0; i < 12; ++i) {
            ZMFramePtr f = MakeVideoFrame(160, 120, i, int64_t(i) * 40000);
            if (take(enc->Encode(f.get())))
                while (take(enc->Encode(nullptr))) {
                }
        }
        while (take(enc->Flush())) {
        }
        // The count is exact: a picture lost in the lookahead gives fewer than 12, and one left
        // over from the round before gives more.
        EXPECT_EQ(packets, 12) << "round " << round;
        ASSERT_EQ(enc->Reset(), 1u);
    }
}

// Writes a short MPEG-TS file for each choice and lets ffprobe read the field order from the coded
// stream, so the whole way from config to file is covered. The last case shows that topFirst has
// no effect while the interlaced mode is 0.
TEST(VideoEncoder, InterlaceChoiceReachesTheCodedPictures)
{
    const struct {
        uint32_t mode, topFirst;
        const char* fieldOrder; // as ffprobe reports the written stream
    } cases[] = {{1, 1, "tt"}, {1, 0, "bb"}, {0, 1, "progressive"}};
    for (const auto& c : cases) {
        // The directory and the file in it are removed at the end of each pass, so the probe has
        // to run before that.
        QTemporaryDir dir;
        const QString path = dir.filePath("i.ts");
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        cfg->SetVideoFormat(AV_CODEC_ID_MPEG2VIDEO);
        cfg->SetVideoInterlaced(c.mode, c.topFirst);
        WriteRequest req;
        req.path = path.toStdString();
        req.format = "mpegts";
        req.video = cfg->GetVideoConfig();
        req.seconds = 0.4;
        const WriteResult r = WriteFile(req);
        ASSERT_TRUE(r.ok) << r.error;
        const QJsonObject v = testsupport::probeFirstStream(path, "video");
        EXPECT_EQ(v.value("field_order").toString().toStdString(), c.fieldOrder) << c.mode << "/" << c.topFirst;
    }
}

TEST(VideoEncoder, RefusesPicturesOfAnotherSizeOrFormatAndStaysUsable)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(AV_CODEC_ID_MPEG4);
    ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, 160, 120, 25, 1, 0, 0};
    Settings s = VideoSettings("avi", src, cfg.get());
    CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
    ASSERT_TRUE(enc);
    // The cases differ from the settings in width alone, height alone, pixel format alone, and in
    // both dimensions with a smaller picture, so a check that leaves out one property or looks
    // just for larger pictures would fail.
    const struct {
        int width, height;
        AVPixelFormat format;
    } wrong[] = {{320, 120, AV_PIX_FMT_YUV420P}, {160, 240, AV_PIX_FMT_YUV420P}, {160, 120, AV_PIX_FMT_GRAY8},
                 {80, 60, AV_PIX_FMT_YUV420P}};
    for (const auto& w : wrong) {
        ZMFramePtr f = ZMMakeFrame();
        f->format = w.format;
        f->width = w.width;
        f->height = w.height;
        // Real buffers are allocated, so the refusal must come from comparing size and format and
        // not from missing picture data.
        ASSERT_EQ(av_frame_get_buffer(f.get(), 0), 0);
        f->pts = 0;
        EXPECT_FALSE(Packet(enc->Encode(f.get()))) << w.width << "x" << w.height;
    }
    ZMFramePtr good = MakeVideoFrame(160, 120, 0, 0);
    // This MPEG-4 setup gives the packet for a picture at once, so a null here would mean that a
    // refused picture had left the encoder unusable.
    EXPECT_TRUE(Packet(enc->Encode(good.get())));
}

TEST(VideoEncoder, DeclinesWhatItCannotEncode)
{
    EXPECT_EQ(CZMBase::NewVideoEncoder(nullptr), nullptr);
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(AV_CODEC_ID_MPEG4);
    ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, 160, 120, 25, 1, 0, 0};
    Settings s = VideoSettings("avi", src, cfg.get());
    // The settings are valid apart from the width, so the null result can be put down to that one
    // change.
    s->width = 0;
    EXPECT_EQ(CZMBase::NewVideoEncoder(s.get()), nullptr);
}

} // namespace
