// Encode + multiplex round trips through the engine, checked with ffprobe
// and ffmpeg: every container/codec pair the format catalogue uses.
#include "output_util.h"

#include "codecconfig/izmcodecconfig.h"
#include "encode/zmencoderselect.h"

#include "ffprobe_json.h"

#include <QByteArray>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

using namespace outtest;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Where the file states how long its audio is, exactly enough to hold it to
// one coded frame of the source's length.
enum class AudioLength {
    Stream,   // the stream's own duration (sample count, edit list, granule)
    Tag,      // Matroska's per-track DURATION tag (last block's end)
    Gapless,  // MP3's LAME tag: its delay and padding trim what a decoder gives
    None,     // no exact length in the container (see the table)
};

struct RoundTrip {
    const char* name;
    const char* format;
    const char* ext;
    uint32_t videoCodec; // 0 = container default, kNone = no video
    uint32_t videoKbps;
    uint32_t videoProfile; // 0 = none
    uint32_t audioCodec;   // 0 = container default, kNone = no audio
    uint32_t audioKbps;    // 0 = none (rate x channels)
    const char* expVideo;
    const char* expAudio;
    int expWidth, expHeight;
    const char* expProfile; // null: not checked
    int expLevel;           // 0: not checked
    AudioLength length;
};

// Containers without an exact audio length:
// - AVI counts whole MP3 frames, the encoder's start delay included;
// - FLV has no per-stream duration at all;
// - ASF has no field for the WMA encoder's start delay, its length counts it;
// - MPEG-PS/TS store no length; ffprobe estimates one from timestamps;
// - raw AC-3 has no header with a length; it is estimated from the bit rate.
// x264 chooses High profile when none is asked, and level 1.1 for 160x120 at 25 fps.
const RoundTrip kCases[] = {
    {"mp4_h264_aac", "mp4", "mp4", AV_CODEC_ID_H264, 400, 11, AV_CODEC_ID_AAC, 0, "h264", "aac", 160, 120,
     "Constrained Baseline", 41, AudioLength::Stream},
    {"mp4_mpeg4_aac", "mp4", "mp4", 0, 0, 0, 0, 0, "mpeg4", "aac", 160, 120, nullptr, 0, AudioLength::Stream},
    {"avi_xvid_mp3", "avi", "avi", ZM_CODEC_ID_XVID, 400, 0, AV_CODEC_ID_MP3, 0, "mpeg4", "mp3", 160, 120, nullptr, 0,
     AudioLength::None},
    {"flv", "flv", "flv", 0, 0, 0, 0, 0, "flv1", "mp3", 160, 120, nullptr, 0, AudioLength::None},
    {"asf_wmv2_wmav2", "asf", "wmv", AV_CODEC_ID_WMV2, 400, 0, AV_CODEC_ID_WMAV2, 0, "wmv2", "wmav2", 160, 120, nullptr,
     0, AudioLength::None},
    {"mkv", "matroska", "mkv", 0, 0, 0, 0, 0, "h264", "vorbis", 160, 120, "High", 11, AudioLength::Tag},
    {"webm_vp8_vorbis", "webm", "webm", AV_CODEC_ID_VP8, 0, 0, AV_CODEC_ID_VORBIS, 0, "vp8", "vorbis", 160, 120, nullptr,
     0, AudioLength::Tag},
    {"mpegps_mpeg2_mp2", "vob", "vob", AV_CODEC_ID_MPEG2VIDEO, 800, 0, AV_CODEC_ID_MP2, 128, "mpeg2video", "mp2", 160,
     120, nullptr, 0, AudioLength::None},
    {"mpegts", "mpegts", "ts", 0, 0, 0, 0, 0, "mpeg2video", "mp2", 160, 120, nullptr, 0, AudioLength::None},
    {"mov", "mov", "mov", 0, 0, 0, 0, 0, "h264", "aac", 160, 120, "High", 11, AudioLength::Stream},
    {"3gp_h263_aac", "3gp", "3gp", 0, 0, 0, AV_CODEC_ID_AAC, 0, "h263", "aac", 176, 144, nullptr, 0,
     AudioLength::Stream},
    {"3gp_h263_amr", "3gp", "3gp", 0, 0, 0, 0, 0, "h263", "amr_nb", 176, 144, nullptr, 0, AudioLength::Stream},
    {"3gp_h263_amr_wb", "3gp", "3gp", 0, 0, 0, AV_CODEC_ID_AMR_WB, 0, "h263", "amr_wb", 176, 144, nullptr, 0,
     AudioLength::Stream},
    {"wav", "wav", "wav", kNone, 0, 0, 0, 0, nullptr, "pcm_s16le", 0, 0, nullptr, 0, AudioLength::Stream},
    {"mp3", "mp3", "mp3", kNone, 0, 0, 0, 0, nullptr, "mp3", 0, 0, nullptr, 0, AudioLength::Gapless},
    {"flac", "flac", "flac", kNone, 0, 0, 0, 0, nullptr, "flac", 0, 0, nullptr, 0, AudioLength::Stream},
    {"ogg", "ogg", "ogg", kNone, 0, 0, 0, 0, nullptr, "vorbis", 0, 0, nullptr, 0, AudioLength::Stream},
    {"ac3", "ac3", "ac3", kNone, 0, 0, 0, 0, nullptr, "ac3", 0, 0, nullptr, 0, AudioLength::None},
    {"aiff", "aiff", "aiff", kNone, 0, 0, 0, 0, nullptr, "pcm_s16be", 0, 0, nullptr, 0, AudioLength::Stream},
};

// Test lists show the case's name, not the bytes of the record.
void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.name;
}

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

// Samples ffmpeg decodes from the file's audio stream.
int64_t DecodedSamples(const QString& path, int channels)
{
    QByteArray out;
    testsupport::runProgram("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le",
                                       "-acodec", "pcm_s16le", "-"},
                            &out);
    return out.size() / (2 * channels);
}

TEST_P(RoundTripTest, FileHasExpectedStreamsAndTimes)
{
    const RoundTrip& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QString("out.") + c.ext);

    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    ASSERT_TRUE(cfg);
    if (c.videoCodec != kNone) {
        cfg->SetVideoFormat(c.videoCodec);
        if (c.videoKbps)
            cfg->SetVideoBitRate(c.videoKbps);
        if (c.videoProfile)
            cfg->SetVideoProfile(c.videoProfile);
    }
    if (c.audioCodec != kNone && c.audioCodec)
        cfg->SetAudioFormat(c.audioCodec);
    if (c.audioKbps)
        cfg->SetAudioBitRate(c.audioKbps);

    WriteRequest req;
    req.path = path.toStdString();
    req.format = c.format;
    req.video = c.videoCodec != kNone ? cfg->GetVideoConfig() : nullptr;
    req.audio = c.audioCodec != kNone ? cfg->GetAudioConfig() : nullptr;
    ZMVideoSettings noVideoWish;
    ZMAudioSettings noAudioWish;
    if (c.videoCodec == 0)
        req.video = &noVideoWish; // the container's default codec
    if (c.audioCodec == 0 && !c.audioKbps)
        req.audio = &noAudioWish;
    const WriteResult r = WriteFile(req);
    ASSERT_TRUE(r.ok) << r.error;

    const QJsonObject probe = testsupport::ffprobe(path);
    ASSERT_FALSE(probe.isEmpty()) << "ffprobe could not read " << path.toStdString();
    const QJsonObject video = testsupport::probeFirstStream(path, "video");
    const QJsonObject audio = testsupport::probeFirstStream(path, "audio");
    if (c.expVideo) {
        EXPECT_EQ(video.value("codec_name").toString().toStdString(), c.expVideo);
        EXPECT_EQ(video.value("width").toInt(), c.expWidth);
        EXPECT_EQ(video.value("height").toInt(), c.expHeight);
        EXPECT_EQ(video.value("r_frame_rate").toString().toStdString(), "25/1");
        if (c.expProfile) {
            EXPECT_EQ(video.value("profile").toString().toStdString(), c.expProfile);
        }
        if (c.expLevel) {
            EXPECT_EQ(video.value("level").toInt(), c.expLevel);
        }
        int packets = 0;
        const std::vector<int64_t> dts = PacketDts(path, "video", &packets);
        EXPECT_EQ(packets, 50);
        EXPECT_GE(dts.size(), 45u);
        for (size_t i = 1; i < dts.size(); ++i)
            ASSERT_GT(dts[i], dts[i - 1]) << "video packet " << i;
    } else {
        EXPECT_TRUE(video.isEmpty());
    }
    ASSERT_EQ(audio.value("codec_name").toString().toStdString(), c.expAudio);
    const std::vector<int64_t> adts = PacketDts(path, "audio");
    for (size_t i = 1; i < adts.size(); ++i)
        ASSERT_GT(adts[i], adts[i - 1]) << "audio packet " << i;
    const int channels = audio.value("channels").toInt();
    ASSERT_GT(channels, 0);
    const int64_t decoded = DecodedSamples(path, channels);
    // One coded frame (a Vorbis long block is 2048 samples), plus the
    // encoder's start delay where the container has no field for it.
    int64_t frame = r.audioFrameSize > 0 ? r.audioFrameSize : 1152;
    if (c.expAudio == std::string("vorbis"))
        frame = 2048;
    const int64_t slack = frame + r.audioStartPadding;
    EXPECT_NEAR(static_cast<double>(decoded), static_cast<double>(r.audioSamples), static_cast<double>(slack))
        << "decoded " << decoded << " of " << r.audioSamples << " samples, frame " << frame;

    // The length the file states, against the source's, within one coded frame.
    const double rate = r.encodedSampleRate;
    const double source = static_cast<double>(r.audioSamples) / rate;
    const double oneFrame = static_cast<double>(frame) / rate;
    switch (c.length) {
    case AudioLength::Stream:
        ASSERT_TRUE(audio.contains("duration")) << "no audio stream duration";
        EXPECT_NEAR(audio.value("duration").toString().toDouble(), source, oneFrame);
        break;
    case AudioLength::Tag: {
        const QString tag = audio.value("tags").toObject().value("DURATION").toString();
        const QTime t = QTime::fromString(tag.left(12), "hh:mm:ss.zzz");
        ASSERT_TRUE(t.isValid()) << "DURATION tag " << tag.toStdString();
        EXPECT_NEAR(t.msecsSinceStartOfDay() / 1000.0, source, oneFrame);
        break;
    }
    case AudioLength::Gapless:
        EXPECT_NEAR(static_cast<double>(decoded) / rate, source, oneFrame);
        break;
    case AudioLength::None:
        break;
    }

    EXPECT_EQ(DecodeErrors(path).toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Containers, RoundTripTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

} // namespace
