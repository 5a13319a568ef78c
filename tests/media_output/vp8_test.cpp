// VP8 through libvpx: the decoder and encoder decline other codecs, carry
// times in milliseconds, match FFmpeg's own VP8 decoder, and hand their
// rate-control settings to libvpx.
#include "output_util.h"

#include "base/zmstreamparams.h"
#include "codecconfig/izmcodecconfig.h"
#include "encode/zmencoderselect.h"
#include "decode/zmvideodecoder.h"
#include "encode/zmvideoencoder.h"
#include "vp8/zmvpxvideodecoder.h"
#include "vp8/zmvpxvideoencoder.h"

#include "test_environment.h"

#include <gtest/gtest.h>

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <cstring>
#include <functional>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

using namespace outtest;

namespace {

// Releases settings through the engine's own call, which also covers tests that end early on a
// failed ASSERT.
struct ContextDeleter {
    void operator()(AVCodecContext* c) const { CZMBase::FreeEncCodec(c); }
};
using Settings = std::unique_ptr<AVCodecContext, ContextDeleter>;

// A copy of a packet that stays valid after the AVPacket is freed. The times are in microseconds,
// as the encoder returns them.
struct EncodedPacket {
    std::vector<uint8_t> data;
    int64_t pts, duration;
    bool key;
};

// Gets VP8 settings by way of the engine's own selection, for a 25 frames a second YUV420P source
// and a WebM target. The configure callback runs after the codec is set and before selection, so
// its choices take part in it; nullptr leaves the defaults. Tests that need values the
// configuration does not offer change the returned context before creating the encoder.
Settings Vp8Settings(const std::function<void(IZMCodecConfig*)>& configure, int width = 160, int height = 120)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(AV_CODEC_ID_VP8);
    if (configure)
        configure(cfg.get());
    ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, width, height, 25, 1, 0, 0};
    return Settings(ZMSelectVideoEncoder(src, av_guess_format("webm", nullptr, nullptr), cfg->GetVideoConfig()));
}

// Keeps what the encoder returns.
void Take(void* raw, std::vector<EncodedPacket>& out)
{
    auto* p = static_cast<AVPacket*>(raw);
    // The bytes are copied first, because FreePacket ends the life of the data they come from.
    out.push_back({std::vector<uint8_t>(p->data, p->data + p->size), p->pts, p->duration,
                   (p->flags & AV_PKT_FLAG_KEY) != 0});
    CZMBase::FreePacket(p);
}

// Encodes pictures stamped 40000 µs apart, which is 25 a second, and collects each packet
// including those released by the flush. The encoder is left flushed, so a caller that wants to go
// on with it calls Reset first. The width and height must agree with the settings the encoder was
// made from.
std::vector<EncodedPacket> EncodeFrames(IZMVideoEncoder* enc, int frames, int width = 160, int height = 120)
{
    std::vector<EncodedPacket> out;
    for (int i = 0; i < frames; ++i) {
        ZMFramePtr f = MakeVideoFrame(width, height, i, int64_t(i) * 40000);
        for (void* p = enc->Encode(f.get()); p; p = enc->Encode(nullptr))
            Take(p, out);
    }
    for (void* p = enc->Flush(); p; p = enc->Flush())
        Take(p, out);
    return out;
}

// Stream parameters built by hand, without a container. The time base and the videoInfo record
// keep their initial values, so the frame rate is the one timing fact given.
ZMStreamParams Vp8Params(int rate = 30)
{
    ZMStreamParams p;
    p.codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    p.codecpar->codec_id = AV_CODEC_ID_VP8;
    p.codecpar->width = 160;
    p.codecpar->height = 120;
    p.codecpar->format = AV_PIX_FMT_YUV420P;
    p.frameRate = AVRational{rate, 1};
    return p;
}

// Asks the libvpx classes directly first, where a foreign codec or null parameters must give
// nullptr, and then the factories with the same input. The dynamic casts show which implementation
// a factory settled on.
TEST(Vp8, OtherCodecsAreDeclinedAndTheFactoryFallsBack)
{
    ZMStreamParams h264 = Vp8Params();
    h264.codecpar->codec_id = AV_CODEC_ID_H264;
    EXPECT_EQ(CZMVPXVideoDecoder::NewInstance(&h264), nullptr);
    EXPECT_EQ(CZMVPXVideoDecoder::NewInstance(nullptr), nullptr);

    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(AV_CODEC_ID_H264);
    ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, 160, 120, 25, 1, 0, 0};
    Settings s(ZMSelectVideoEncoder(src, av_guess_format("mp4", nullptr, nullptr), cfg->GetVideoConfig()));
    ASSERT_TRUE(s);
    EXPECT_EQ(CZMVPXVideoEncoder::NewInstance(s.get()), nullptr);
    CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
    ASSERT_TRUE(enc);
    EXPECT_NE(dynamic_cast<CZMVideoEncoder*>(enc.get()), nullptr);

    Settings vp8 = Vp8Settings(nullptr);
    CZMRef<IZMVideoEncoder> venc(CZMBase::NewVideoEncoder(vp8.get()));
    ASSERT_TRUE(venc);
    EXPECT_NE(dynamic_cast<CZMVPXVideoEncoder*>(venc.get()), nullptr);
    EXPECT_EQ(venc->GetCodec()->CodecId(), AV_CODEC_ID_VP8);

    // The decoder factory likewise: H.264 goes to libavcodec, VP8 to libvpx.
    CZMRef<IZMVideoDecoder> hdec(CZMBase::NewVideoDecoder(&h264));
    ASSERT_TRUE(hdec);
    EXPECT_NE(dynamic_cast<CZMVideoDecoder*>(hdec.get()), nullptr);
    EXPECT_STREQ(hdec->GetName(), "H264");
    ZMStreamParams vp8params = Vp8Params();
    CZMRef<IZMVideoDecoder> vdec(CZMBase::NewVideoDecoder(&vp8params));
    ASSERT_TRUE(vdec);
    EXPECT_NE(dynamic_cast<CZMVPXVideoDecoder*>(vdec.get()), nullptr);
}

// VP8 settings are made for libvpx alone (its quantiser scale, no FFmpeg
// encoder negotiated): when libvpx refuses them the request fails instead of
// going to FFmpeg's libvpx wrapper with other rate control.
TEST(Vp8, SettingsLibvpxRefusesGiveNoEncoder)
{
    // One way of making valid settings unacceptable; name identifies the case when a check fails.
    struct Case {
        const char* name;
        std::function<void(AVCodecContext*)> spoil;
    };
    const Case cases[] = {
        {"profile beyond 3", [](AVCodecContext* c) { c->profile = 4; }},
        {"profile beyond 3 at a bit rate", [](AVCodecContext* c) { c->profile = 4; c->bit_rate = 800000; }},
        {"quantiser beyond 63", [](AVCodecContext* c) { c->qmin = c->qmax = 70; }},
        {"width beyond 16383", [](AVCodecContext* c) { c->width = 16384; }},
    };
    // Each case starts from fresh settings, as spoil alters them in place. The direct call shows
    // that the libvpx class refuses, and the factory call that no other encoder steps in. The
    // width case is one past 16383, the largest value that fits VP8's 14-bit size field.
    for (const Case& c : cases) {
        Settings s = Vp8Settings(nullptr);
        ASSERT_TRUE(s);
        c.spoil(s.get());
        EXPECT_EQ(CZMVPXVideoEncoder::NewInstance(s.get()), nullptr) << c.name;
        EXPECT_EQ(CZMBase::NewVideoEncoder(s.get()), nullptr) << c.name;
    }
}

// Both decoders take the frame rate from the same places: the demultiplexer's
// record, else the stream's rate. A container time base is no frame period
// (WebM's 1/1000 would read as 1000 fps), and libvpx, unlike some libavcodec
// decoders, finds no rate in the stream.
TEST(Vp8, DecoderFrameRateComesFromWhereTheLibavcodecDecoderTakesIt)
{
    // This encoder serves the last case, whose lambda holds a reference to it, so it has to live
    // until the loop is done.
    Settings s = Vp8Settings(nullptr);
    CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
    ASSERT_TRUE(enc);

    // make adjusts parameters that start with a stream rate of 30/1. The expected rate is the
    // fraction rate/scale, 30000/1001 being about 29.97, and 0/0 stands for no known rate.
    struct Case {
        const char* name;
        std::function<void(ZMStreamParams&)> make;
        uint32_t rate, scale;
    };
    const Case cases[] = {
        {"record", [](ZMStreamParams& p) { p.frameRate = AVRational{0, 1}; p.videoInfo.frameRateNum = 30000;
                                           // The stream rate is cleared so that the record is the
                                           // one source left.
                                           p.videoInfo.frameRateDen = 1001; }, 30000, 1001},
        {"record over stream rate", [](ZMStreamParams& p) { p.frameRate = AVRational{50, 1};
                                                            // Record and stream rate disagree on purpose, 25
                                                            // against 50, so the result tells which of them won.
                                                            p.videoInfo.frameRateNum = 25;
                                                            p.videoInfo.frameRateDen = 1; }, 25, 1},
        {"stream rate", [](ZMStreamParams& p) { p.frameRate = AVRational{24, 1}; }, 24, 1},
        {"container time base only", [](ZMStreamParams& p) { p.frameRate = AVRational{0, 1};
                                                              p.timeBase = AVRational{1, 1000}; }, 0, 0},
        {"nothing", [](ZMStreamParams& p) { p.frameRate = AVRational{0, 1}; }, 0, 0},
        {"the encoder's record", [&enc](ZMStreamParams& p) { p = *enc->GetCodec(); }, 25, 1},
    };
    for (const Case& c : cases) {
        ZMStreamParams p = Vp8Params();
        c.make(p);
        CZMRef<IZMVideoDecoder> vpx(CZMVPXVideoDecoder::NewInstance(&p));
        CZMRef<IZMVideoDecoder> lav(CZMVideoDecoder::NewInstance(&p));
        ASSERT_TRUE(vpx && lav) << c.name;
        EXPECT_EQ(vpx->GetFrameRate(), c.rate) << c.name;
        EXPECT_EQ(vpx->GetFrameRateScale(), c.scale) << c.name;
        // Comparing against the libvpx decoder, already held to the expected values, ties both
        // implementations to the same answer.
        EXPECT_EQ(lav->GetFrameRate(), vpx->GetFrameRate()) << c.name;
        EXPECT_EQ(lav->GetFrameRateScale(), vpx->GetFrameRateScale()) << c.name;
    }
}

// Real VP8 packets are given made-up times, so the decoding itself succeeds and the time handling
// alone decides the outcome.
TEST(Vp8, DecoderTimesTravelInMilliseconds)
{
    Settings s = Vp8Settings(nullptr);
    CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
    ASSERT_TRUE(enc);
    const std::vector<EncodedPacket> packets = EncodeFrames(enc.get(), 3);
    ASSERT_EQ(packets.size(), 3u);

    ZMStreamParams params = Vp8Params(30);
    CZMRef<IZMVideoDecoder> dec(CZMVPXVideoDecoder::NewInstance(&params));
    ASSERT_TRUE(dec);
    EXPECT_STREQ(dec->GetName(), "VP8");
    EXPECT_EQ(dec->GetFrameRate(), 30u);

    // The order matters, since the second packet is timed from the first. 1234567 µs is cut to
    // 1234 ms and comes back as 1234000. The untimed packet adds 1000000 / 30 = 33333 to that,
    // giving 1267333, which is not cut to a whole millisecond.
    const struct {
        int64_t pts;
        int64_t expected; // frame time in µs; -1 = no frame
    } cases[] = {
        {1234567, 1234000},
        {AV_NOPTS_VALUE, 1234000 + 33333}, // one frame period at 30/1 later
        {-5000, -1},                       // negative times are dropped
    };
    for (size_t i = 0; i < 3; ++i) {
        ZMPacketPtr pkt = ZMMakePacket();
        // av_new_packet allocates the zeroed padding that FFmpeg expects behind packet data, which
        // the plain vector does not have.
        ASSERT_EQ(av_new_packet(pkt.get(), static_cast<int>(packets[i].data.size())), 0);
        memcpy(pkt->data, packets[i].data.data(), packets[i].data.size());
        pkt->pts = pkt->dts = cases[i].pts;
        void* f = dec->Decode(pkt.get());
        if (cases[i].expected < 0) {
            EXPECT_EQ(f, nullptr);
            continue;
        }
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(static_cast<int64_t>(CZMBase::GetFrameTime(f)), cases[i].expected);
        EXPECT_EQ(static_cast<AVFrame*>(f)->format, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(static_cast<AVFrame*>(f)->width, 160);
        EXPECT_EQ(dec->Decode(nullptr), nullptr); // one frame per packet
    }
}

// In the previous test an untimed packet continues from the frame before it. Here there is no such
// frame to count from, so nothing comes out even though the packet is a decodable key frame.
TEST(Vp8, UntimedFirstPacketIsDropped)
{
    Settings s = Vp8Settings(nullptr);
    CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
    const std::vector<EncodedPacket> packets = EncodeFrames(enc.get(), 1);
    ASSERT_EQ(packets.size(), 1u);
    ZMStreamParams params = Vp8Params();
    CZMRef<IZMVideoDecoder> dec(CZMVPXVideoDecoder::NewInstance(&params));
    ZMPacketPtr pkt = ZMMakePacket();
    av_new_packet(pkt.get(), static_cast<int>(packets[0].data.size()));
    memcpy(pkt->data, packets[0].data.data(), packets[0].data.size());
    pkt->pts = pkt->dts = AV_NOPTS_VALUE;
    EXPECT_EQ(dec->Decode(pkt.get()), nullptr);
}

// Hashes the visible pixels of an 8-bit planar 4:2:0 picture. It goes row by row because linesize
// may include padding, which can differ between decoders and would make equal pictures look
// different.
std::string PlaneMd5(const AVFrame* f)
{
    AVMD5* md5 = av_md5_alloc();
    av_md5_init(md5);
    for (int p = 0; p < 3; ++p) {
        // The chroma planes are half the size, rounded up so that an odd edge is kept: 160 gives
        // 80, and 5 would give 3.
        const int w = p ? (f->width + 1) / 2 : f->width;
        const int h = p ? (f->height + 1) / 2 : f->height;
        for (int y = 0; y < h; ++y)
            av_md5_update(md5, f->data[p] + y * f->linesize[p], w);
    }
    uint8_t sum[16];
    av_md5_final(md5, sum);
    av_free(md5);
    // 32 digits and the terminator. Each snprintf below writes two digits and a NUL, which the
    // next one overwrites.
    char hex[33];
    for (int i = 0; i < 16; ++i)
        snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    return hex;
}

// Feeds the same packets to the libvpx decoder and to FFmpeg's own, comparing picture hashes
// packet by packet.
TEST(Vp8, DecodesAWebmFileLikeFFmpeg)
{
    const std::string path = testsupport::fixturePath("clip.webm").toStdString();
    AVFormatContext* raw = nullptr;
    ASSERT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
    ZMInputFormatPtr in(raw);
    ASSERT_GE(avformat_find_stream_info(in.get(), nullptr), 0);
    const int vi = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(vi, 0);
    AVStream* st = in->streams[vi];
    ASSERT_EQ(st->codecpar->codec_id, AV_CODEC_ID_VP8);

    ZMStreamParams params;
    ASSERT_TRUE(params.FromStream(st));
    CZMRef<IZMVideoDecoder> ours(CZMVPXVideoDecoder::NewInstance(&params));
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->GetWidth(), 160u);
    EXPECT_EQ(ours->GetHeight(), 120u);

    // Looked up by name because a search by codec id could return FFmpeg's libvpx wrapper, and
    // libvpx would then be compared with itself.
    const AVCodec* native = avcodec_find_decoder_by_name("vp8");
    ASSERT_NE(native, nullptr);
    ZMCodecContextPtr ref(avcodec_alloc_context3(native));
    avcodec_parameters_to_context(ref.get(), st->codecpar);
    ASSERT_EQ(avcodec_open2(ref.get(), native, nullptr), 0);
    ZMFramePtr refFrame = ZMMakeFrame();

    int compared = 0;
    ZMPacketPtr pkt = ZMMakePacket();
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == vi) {
            // The reference decoder goes first, while the packet still carries the stream's own
            // times; they are rewritten in microseconds for ours afterwards. One picture is
            // expected at once for each video packet, so a fixture with hidden frames would fail
            // here.
            ASSERT_EQ(avcodec_send_packet(ref.get(), pkt.get()), 0);
            ASSERT_EQ(avcodec_receive_frame(ref.get(), refFrame.get()), 0);
            const int64_t us = av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000000});
            pkt->pts = pkt->dts = us;
            auto* f = static_cast<AVFrame*>(ours->Decode(pkt.get()));
            ASSERT_NE(f, nullptr) << "packet " << compared;
            EXPECT_EQ(PlaneMd5(f), PlaneMd5(refFrame.get())) << "frame " << compared;
            // Integer division drops the part below a millisecond, matching the precision that the
            // decoder keeps.
            EXPECT_EQ(static_cast<int64_t>(CZMBase::GetFrameTime(f)), us / 1000 * 1000);
            ++compared;
        }
        av_packet_unref(pkt.get());
    }
    EXPECT_EQ(compared, 50);
}

// The quantiser libvpx's decoder reports for each frame.
std::vector<int> FrameQuantisers(const std::vector<EncodedPacket>& packets)
{
    // One decoder sees the packets in order, since later frames are predicted from earlier ones.
    vpx_codec_ctx_t dec;
    std::vector<int> qs;
    if (vpx_codec_dec_init(&dec, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK)
        return qs;
    for (const EncodedPacket& p : packets) {
        // A packet that fails adds no entry, and a failed start returns an empty list, so callers
        // compare the length with the number of packets before relying on the values.
        int q = -1;
        if (vpx_codec_decode(&dec, p.data.data(), static_cast<unsigned>(p.data.size()), nullptr, 0) == VPX_CODEC_OK &&
            vpx_codec_control(&dec, VPXD_GET_LAST_QUANTIZER, &q) == VPX_CODEC_OK)
            qs.push_back(q);
    }
    vpx_codec_destroy(&dec);
    return qs;
}

// Pins the quantiser at two levels and follows it from the settings through the libvpx
// configuration to what a decoder reads back from the stream.
TEST(Vp8, ConstantQualitySettingsReachLibvpx)
{
    std::vector<int> levels;
    for (int q : {20, 40}) {
        Settings s = Vp8Settings(nullptr);
        s->qmin = s->qmax = q; // the engine's 0..63 scale
        s->flags |= AV_CODEC_FLAG_QSCALE;
        CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
        ASSERT_TRUE(enc);
        // Config and CqLevel belong to the libvpx class. The cast relies on the factory choosing
        // that class for VP8, which the first test establishes.
        auto* e = static_cast<CZMVPXVideoEncoder*>(enc.get());
        EXPECT_EQ(e->Config().rc_end_usage, VPX_CQ);
        EXPECT_EQ(e->Config().rc_min_quantizer, static_cast<unsigned>(q));
        EXPECT_EQ(e->Config().rc_max_quantizer, static_cast<unsigned>(q));
        EXPECT_EQ(e->CqLevel(), q);
        const std::vector<int> qs = FrameQuantisers(EncodeFrames(enc.get(), 10));
        // Must stop the test on a mismatch, because qs[0] is read below.
        ASSERT_EQ(qs.size(), 10u);
        for (int v : qs)
            EXPECT_EQ(v, qs[0]) << "quantiser " << q << " is not held";
        levels.push_back(qs[0]);
    }
    // The order is compared and not the numbers: the lower setting, 20, must give a lower reported
    // quantiser than 40.
    EXPECT_LT(levels[0], levels[1]);
}

TEST(Vp8, ConstantBitRateSettingsReachLibvpx)
{
    std::vector<size_t> sizes;
    for (uint32_t kbps : {100u, 800u}) {
        // A deadline of good quality: at the real-time one libvpx picks its
        // speed from the time each picture takes, so the bytes spent would
        // depend on how busy the machine is.
        Settings s = Vp8Settings(
            [kbps](IZMCodecConfig* c) {
                c->SetVideoBitRate(kbps);
                c->SetVideoLevel(VPX_DL_GOOD_QUALITY);
            },
            320, 240);
        CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
        ASSERT_TRUE(enc);
        auto* e = static_cast<CZMVPXVideoEncoder*>(enc.get());
        EXPECT_EQ(e->Config().rc_end_usage, VPX_CBR);
        EXPECT_EQ(e->Config().rc_target_bitrate, kbps);
        // 50 pictures last two seconds, so the targets come to about 25000 bytes at 100 kbit/s and
        // 200000 at 800. Rate control does not hit these exactly, which is why the final check
        // asks for a factor of three and not eight.
        size_t total = 0;
        for (const EncodedPacket& p : EncodeFrames(enc.get(), 50, 320, 240))
            total += p.data.size();
        sizes.push_back(total);
    }
    // Eight times the rate: clearly more bytes for the same two seconds.
    EXPECT_GT(sizes[1], sizes[0] * 3);
}

// With a distance of 10, frames 0, 10 and 20 of the 30 must be key frames and the others must not.
// The duration is one period of the 25/1 source rate, 1000000 / 25 = 40000 µs.
TEST(Vp8, KeyFrameDistanceAndNominalDuration)
{
    Settings s = Vp8Settings([](IZMCodecConfig* c) { c->SetVideoIFrameDistance(10); });
    CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
    ASSERT_TRUE(enc);
    auto* e = static_cast<CZMVPXVideoEncoder*>(enc.get());
    EXPECT_EQ(e->TimeBase().den, 1000); // frame-rate flag off: milliseconds
    const std::vector<EncodedPacket> packets = EncodeFrames(enc.get(), 30);
    ASSERT_EQ(packets.size(), 30u);
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].key, i % 10 == 0) << "frame " << i;
        EXPECT_EQ(packets[i].duration, 40000) << "frame " << i;
        EXPECT_EQ(packets[i].pts, int64_t(i) * 40000);
    }
}

// libvpx may reuse its output memory on the next encode call, so a packet that pointed into it
// would change while the caller still holds it.
TEST(Vp8, PacketsOwnTheirPaddedDataPastTheNextCall)
{
    Settings s = Vp8Settings(nullptr);
    CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
    ASSERT_TRUE(enc);
    ZMFramePtr first = MakeVideoFrame(160, 120, 0, 0);
    ZMPacketPtr kept(static_cast<AVPacket*>(enc->Encode(first.get())));
    ASSERT_TRUE(kept);
    const std::vector<uint8_t> copy(kept->data, kept->data + kept->size);
    // A packet with a buf has a reference-counted buffer behind its data instead of a bare pointer
    // into someone else's memory.
    ASSERT_NE(kept->buf, nullptr);
    // FFmpeg's bitstream readers may read beyond the end of a packet, so the bytes after size have
    // to exist and be zero.
    for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i)
        ASSERT_EQ(kept->data[kept->size + i], 0) << "padding byte " << i;
    // More pictures go through libvpx while the first packet is still held.
    for (int i = 1; i < 4; ++i) {
        // Skipping ahead by 7 chooses other pictures than the first, while the times go on in
        // normal steps.
        ZMFramePtr f = MakeVideoFrame(160, 120, i * 7, int64_t(i) * 40000);
        for (void* p = enc->Encode(f.get()); p; p = enc->Encode(nullptr))
            CZMBase::FreePacket(p);
    }
    EXPECT_EQ(std::vector<uint8_t>(kept->data, kept->data + kept->size), copy);
}

// A refused picture must leave the encoder working, and a flushed encoder must be able to start
// over after Reset.
TEST(Vp8, RefusesOtherPixelFormatsAndRestartsAfterFlush)
{
    Settings s = Vp8Settings(nullptr);
    CZMRef<IZMVideoEncoder> enc(CZMBase::NewVideoEncoder(s.get()));
    ASSERT_TRUE(enc);
    ZMFramePtr f = ZMMakeFrame();
    f->format = AV_PIX_FMT_YUV422P;
    f->width = 160;
    f->height = 120;
    // The format and size have to be set before the buffer is requested. The pixels stay unset,
    // which does not matter because the frame is refused.
    ASSERT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    EXPECT_EQ(enc->Encode(f.get()), nullptr);

    EXPECT_EQ(EncodeFrames(enc.get(), 5).size(), 5u);
    // EncodeFrames ended with a flush, so the encoder needs this before it takes pictures again.
    // The second run also begins at time 0 once more.
    ASSERT_EQ(enc->Reset(), 1u);
    const std::vector<EncodedPacket> again = EncodeFrames(enc.get(), 5);
    ASSERT_EQ(again.size(), 5u);
    // A restarted stream cannot refer to pictures from before the reset, so it has to open with a
    // key frame.
    EXPECT_TRUE(again[0].key);
}

} // namespace
