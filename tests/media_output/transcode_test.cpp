// The output side fed by the engine's own decoders: encoder selection reads
// the decoder, and a whole file is converted and checked with ffprobe.
#include "output_util.h"

#include "base/izmstream.h"
#include "base/zmstreamparams.h"
#include "codecconfig/izmcodecconfig.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "encode/izmencoder.h"
#include "encode/zmencoderselect.h"
#include "mux/izmmuxer.h"
#include "vp8/zmvpxvideodecoder.h"

#include "ffprobe_json.h"
#include "test_environment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace outtest;

namespace {

// Releases encoder settings through the engine's own call, so they are freed even when a failed
// ASSERT leaves the test early.
struct ContextDeleter {
    void operator()(AVCodecContext* c) const { CZMBase::FreeEncCodec(c); }
};
using Settings = std::unique_ptr<AVCodecContext, ContextDeleter>;

// The opened source file and its two chosen streams. The indexes stay -1 and the parameters
// unfilled until Open succeeds, so nothing here is usable after it returns false.
struct Input {
    ZMInputFormatPtr fmt;
    int video = -1, audio = -1;
    ZMStreamParams videoParams, audioParams;
    bool Open(const std::string& path)
    {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) != 0)
            return false;
        // Ownership passes to fmt before the stream scan, so the later failure returns do not have
        // to close the input themselves.
        fmt.reset(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0)
            return false;
        video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        audio = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // The index checks come first because a negative result from av_find_best_stream must not
        // be used to index streams. A source lacking either video or audio is refused.
        return video >= 0 && audio >= 0 && videoParams.FromStream(raw->streams[video]) &&
               audioParams.FromStream(raw->streams[audio]);
    }
};

struct Conversion {
    const char* name;
    const char* input;
    const char* format;
    const char* ext;
    uint32_t videoCodec, audioCodec; // 0: the container's default
    const char* expVideo;
    const char* expAudio;
};

const Conversion kConversions[] = {
    {"mp4_to_mkv", "clip.mp4", "matroska", "mkv", 0, 0, "h264", "vorbis"},
    {"mp4_to_avi_xvid_mp3", "clip.mp4", "avi", "avi", ZM_CODEC_ID_XVID, AV_CODEC_ID_MP3, "mpeg4", "mp3"},
    {"webm_to_mp4", "clip.webm", "mp4", "mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "h264", "aac"},
    {"mp4_to_webm", "clip.mp4", "webm", "webm", AV_CODEC_ID_VP8, AV_CODEC_ID_VORBIS, "vp8", "vorbis"},
};

// Test lists show the case's name, not the bytes of the record.
void PrintTo(const Conversion& c, std::ostream* os)
{
    *os << c.name;
}

class Transcode : public ::testing::TestWithParam<Conversion> {};

// Hands one frame to the encoder, then keeps asking with nullptr until no packet comes back; in
// flush mode it repeats Flush instead and ignores frame. Getting no packet at all still counts as
// success, since an encoder may hold pictures back. False means that the muxer refused a packet.
template <class Enc>
bool Write(Enc* enc, void* frame, IZMMuxer* mux, bool video, bool flush)
{
    for (void* p = flush ? enc->Flush() : enc->Encode(frame); p; p = flush ? enc->Flush() : enc->Encode(nullptr)) {
        const uint32_t ok = video ? mux->WriteVideoPacket(p) : mux->WriteAudioPacket(p);
        // Freed before the result is looked at, so the failure return does not leak the packet.
        CZMBase::FreePacket(p);
        if (!ok)
            return false;
    }
    return true;
}

// Runs one row of kConversions from demultiplexer to trailer, then examines the finished file from
// outside with ffprobe. The sizes, rates and counts expected below apply to each row, so a new
// fixture has to share them.
TEST_P(Transcode, ConvertsAFixture)
{
    const Conversion& c = GetParam();
    Input in;
    ASSERT_TRUE(in.Open(testsupport::fixturePath(c.input).toStdString()));
    CZMRef<IZMVideoDecoder> vdec(CZMBase::NewVideoDecoder(&in.videoParams));
    CZMRef<IZMAudioDecoder> adec(CZMBase::NewAudioDecoder(&in.audioParams));
    ASSERT_TRUE(vdec && adec);

    QTemporaryDir dir;
    const QString path = dir.filePath(QString("out.") + c.ext);
    CZMRef<IZMStream> out(CZMBase::NewFile(path.toLocal8Bit().constData(), 1));
    CZMRef<IZMMuxer> mux(CZMBase::NewMuxer(out.get(), c.format));
    ASSERT_TRUE(mux);
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(c.videoCodec);
    cfg->SetAudioFormat(c.audioCodec);

    // Selection reads the decoders: the source's size, rate and sound.
    Settings vs(CZMBase::GetVideoEncCodec(vdec.get(), mux->GetOutFormat(), cfg->GetVideoConfig()));
    Settings as(CZMBase::GetAudioEncCodec(adec.get(), mux->GetOutFormat(), cfg->GetAudioConfig()));
    ASSERT_TRUE(vs && as);
    // A 160x120 source at 25 frames a second: the time base is the inverse of the rate, hence
    // 1/25.
    EXPECT_EQ(vs->width, 160);
    EXPECT_EQ(vs->height, 120);
    EXPECT_EQ(vs->time_base.num, 1);
    EXPECT_EQ(vs->time_base.den, 25);
    EXPECT_EQ(as->sample_rate, 44100);
    EXPECT_EQ(as->ch_layout.nb_channels, 1);
    EXPECT_EQ(as->sample_fmt, static_cast<AVSampleFormat>(adec->GetFormat())); // accepted as it comes

    CZMRef<IZMVideoEncoder> venc(CZMBase::NewVideoEncoder(vs.get()));
    CZMRef<IZMAudioEncoder> aenc(CZMBase::NewAudioEncoder(as.get()));
    ASSERT_TRUE(venc && aenc);
    // Both streams have to be described to the muxer before WriteHeader, because the container
    // header records their parameters.
    ASSERT_EQ(mux->SetVideoCodec(venc->GetCodec()), 1u);
    ASSERT_EQ(mux->SetAudioCodec(aenc->GetCodec()), 1u);
    ASSERT_EQ(mux->WriteHeader(), 1u);

    // Both totals are taken where frames leave the decoders, so they show decoding losses apart
    // from what the encoders or the muxer do.
    int64_t samples = 0;
    int frames = 0;
    ZMPacketPtr pkt = ZMMakePacket();
    auto decoded = [&](bool video, void* f) {
        if (video) {
            ++frames;
            return Write(venc.get(), f, mux.get(), true, false);
        }
        samples += static_cast<AVFrame*>(f)->nb_samples;
        return Write(aenc.get(), f, mux.get(), false, false);
    };
    while (av_read_frame(in.fmt.get(), pkt.get()) >= 0) {
        const bool video = pkt->stream_index == in.video;
        if (video || pkt->stream_index == in.audio) {
            const AVRational tb = in.fmt->streams[pkt->stream_index]->time_base;
            // The decoders are given microseconds, whatever the container counts in. With a time
            // base of 1/1000, a pts of 40 becomes 40000.
            av_packet_rescale_ts(pkt.get(), tb, AVRational{1, 1000000});
            if (video) {
                // A packet can yield several frames or none, so the decoder is asked again with
                // nullptr until it has no more.
                for (void* f = vdec->Decode(pkt.get()); f; f = vdec->Decode(nullptr))
                    ASSERT_TRUE(decoded(true, f));
            } else {
                for (void* f = adec->Decode(pkt.get()); f; f = adec->Decode(nullptr))
                    ASSERT_TRUE(decoded(false, f));
            }
        }
        av_packet_unref(pkt.get());
    }
    // Draining follows the data: frames still inside the decoders go through the encoders first,
    // then the encoders are flushed, and the trailer comes last. Flushing an encoder earlier would
    // leave these late frames nowhere to go.
    for (void* f = vdec->Flush(); f; f = vdec->Flush())
        ASSERT_TRUE(decoded(true, f));
    for (void* f = adec->Flush(); f; f = adec->Flush())
        ASSERT_TRUE(decoded(false, f));
    ASSERT_TRUE(Write(venc.get(), nullptr, mux.get(), true, true));
    ASSERT_TRUE(Write(aenc.get(), nullptr, mux.get(), false, true));
    ASSERT_EQ(mux->WriteTrailer(), 1u);
    // The muxer goes before the stream it was created on, and both are let go before ffprobe opens
    // the path.
    mux.reset();
    out.reset();

    // Two seconds at 25 frames a second.
    EXPECT_EQ(frames, 50);
    const QJsonObject v = testsupport::probeFirstStream(path, "video");
    const QJsonObject a = testsupport::probeFirstStream(path, "audio");
    EXPECT_EQ(v.value("codec_name").toString().toStdString(), c.expVideo);
    EXPECT_EQ(a.value("codec_name").toString().toStdString(), c.expAudio);
    EXPECT_EQ(v.value("width").toInt(), 160);
    EXPECT_EQ(v.value("r_frame_rate").toString().toStdString(), "25/1");
    int packets = 0;
    const std::vector<int64_t> dts = PacketDts(path, "video", &packets);
    EXPECT_EQ(packets, 50);
    // Up to five packets may lack a dts in the list, but those present must rise strictly; two
    // equal values fail as well.
    EXPECT_GE(dts.size(), 45u);
    for (size_t i = 1; i < dts.size(); ++i)
        ASSERT_GT(dts[i], dts[i - 1]);
    // The duration is read as a JSON string. Were it missing, the conversion would give 0 and the
    // check below would fail.
    const double seconds = testsupport::ffprobe(path).value("format").toObject().value("duration").toString().toDouble();
    EXPECT_NEAR(seconds, 2.0, 0.1);
    // 44100 * 19 / 10 is 83790 samples, or 1.9 seconds, which leaves a little room below the full
    // 88200.
    EXPECT_GT(samples, 44100 * 19 / 10);
    EXPECT_EQ(DecodeErrors(path).toStdString(), "");
}

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, Transcode, ::testing::ValuesIn(kConversions),
                         [](const ::testing::TestParamInfo<Conversion>& i) { return std::string(i.param.name); });

} // namespace
