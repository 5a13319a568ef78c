// The multiplexer: state rules, timestamp snapping, late global headers,
// FLAC and ASF headers, constant-rate AVI, failed writes.
#include "output_util.h"

#include "base/izmstream.h"
#include "base/zmstreamparams.h"
#include "codecconfig/izmcodecconfig.h"
#include "mux/zmmuxer.h"

#include "ffprobe_json.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

using namespace outtest;

namespace {

// Sets frameRate to the reciprocal of timeBase, so {1, 25} means 25/1 and {1001, 30000} means
// 30000/1001. No extradata is set, which the late header test relies on.
ZMStreamParams VideoParams(AVRational timeBase)
{
    ZMStreamParams p;
    p.codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    p.codecpar->codec_id = AV_CODEC_ID_MPEG4;
    p.codecpar->width = 160;
    p.codecpar->height = 120;
    p.codecpar->format = AV_PIX_FMT_YUV420P;
    p.timeBase = timeBase;
    p.frameRate = AVRational{timeBase.den, timeBase.num};
    return p;
}

// Mono 16-bit PCM at 8000 Hz, so one tick of the time base is one sample, two bytes or 125 µs.
ZMStreamParams AudioParams()
{
    ZMStreamParams p;
    p.codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    p.codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    p.codecpar->sample_rate = 8000;
    p.codecpar->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&p.codecpar->ch_layout, 1);
    p.timeBase = AVRational{1, 8000};
    return p;
}

// Gives pts and dts the same value, which the timing tests pass in microseconds. The payload is
// left as av_new_packet allocated it, since these tests look at times and sizes and never decode
// the bytes.
ZMPacketPtr DataPacket(int64_t pts, int size = 16)
{
    ZMPacketPtr p = ZMMakePacket();
    av_new_packet(p.get(), size);
    p->pts = p->dts = pts;
    p->flags = AV_PKT_FLAG_KEY;
    return p;
}

// Member order matters: destruction runs backwards, so the muxer goes first, then the stream, and
// the temporary directory is removed last. If the file can't be created, mux stays empty, which is
// why tests assert o.mux before using it.
struct Out {
    QTemporaryDir dir;
    QString path;
    CZMRef<IZMStream> stream;
    CZMRef<IZMMuxer> mux;
    Out(const char* format, const char* name)
    {
        path = dir.filePath(name);
        stream.reset(CZMBase::NewFile(path.toLocal8Bit().constData(), 1));
        if (stream)
            mux.reset(CZMBase::NewMuxer(stream.get(), format));
    }
};

// The three refused calls share the stream that the last call then uses, so the test also shows
// that a failed NewMuxer leaves the stream fit for another try.
TEST(Muxer, OpenNeedsAStreamAndAKnownFormat)
{
    QTemporaryDir dir;
    CZMRef<IZMStream> s(CZMBase::NewFile(dir.filePath("x").toLocal8Bit().constData(), 1));
    EXPECT_EQ(CZMBase::NewMuxer(nullptr, "mp4"), nullptr);
    EXPECT_EQ(CZMBase::NewMuxer(s.get(), nullptr), nullptr);
    EXPECT_EQ(CZMBase::NewMuxer(s.get(), "no-such-format"), nullptr);
    CZMRef<IZMMuxer> m(CZMBase::NewMuxer(s.get(), "matroska"));
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->GetOutFormat()->name, "matroska");
}

// Walks one muxer through its whole life, with wrong calls placed between the right ones. A
// refused call must answer 0 and leave the state alone, because the next valid call on the same
// object still has to succeed.
TEST(Muxer, OperationsOutOfOrderAnswerZero)
{
    Out o("nut", "a.nut");
    ASSERT_TRUE(o.mux);
    ZMStreamParams v = VideoParams({1, 25});
    ZMStreamParams a = AudioParams();
    ZMPacketPtr pkt = DataPacket(0);
    // Neither a trailer nor a packet is accepted before the header is written.
    EXPECT_EQ(o.mux->WriteTrailer(), 0u);
    EXPECT_EQ(o.mux->WriteVideoPacket(pkt.get()), 0u);
    EXPECT_EQ(o.mux->SetVideoCodec(&a), 0u); // audio parameters for video
    EXPECT_EQ(o.mux->SetAudioCodec(&v), 0u);
    EXPECT_EQ(o.mux->SetVideoCodec(nullptr), 0u);
    ASSERT_EQ(o.mux->SetVideoCodec(&v), 1u);
    EXPECT_EQ(o.mux->SetVideoCodec(&v), 0u); // one video stream only
    EXPECT_EQ(o.mux->WriteAudioPacket(pkt.get()), 0u); // no audio stream
    ASSERT_EQ(o.mux->WriteHeader(), 1u);
    EXPECT_EQ(o.mux->WriteHeader(), 0u);
    EXPECT_EQ(o.mux->SetAudioCodec(&a), 0u); // too late
    EXPECT_EQ(o.mux->WriteVideoPacket(nullptr), 0u);
    EXPECT_EQ(o.mux->WriteVideoPacket(pkt.get()), 1u);
    // Only the first trailer counts; a second one must not append to a finished file.
    EXPECT_EQ(o.mux->WriteTrailer(), 1u);
    EXPECT_EQ(o.mux->WriteTrailer(), 0u);
}

// The first pass declares a video stream and the second only an audio stream. Finding exactly one
// stream in the result therefore proves that Reopen dropped both the old stream list and the
// header already written.
TEST(Muxer, ReopenStartsTheFileOver)
{
    Out o("matroska", "re.mkv");
    ZMStreamParams v = VideoParams({1, 25});
    ASSERT_EQ(o.mux->SetVideoCodec(&v), 1u);
    ASSERT_EQ(o.mux->WriteHeader(), 1u);
    ASSERT_EQ(o.mux->Reopen(), 1u);
    // A fresh start: streams and header again.
    ZMStreamParams a = AudioParams();
    ASSERT_EQ(o.mux->SetAudioCodec(&a), 1u);
    ASSERT_EQ(o.mux->WriteHeader(), 1u);
    for (int i = 0; i < 10; ++i) {
        // Time and size agree: 512 bytes are 256 mono 16-bit samples, and 256 samples at 8000 Hz
        // last 32000 µs.
        ZMPacketPtr p = DataPacket(int64_t(i) * 32000, 512);
        ASSERT_EQ(o.mux->WriteAudioPacket(p.get()), 1u);
    }
    ASSERT_EQ(o.mux->WriteTrailer(), 1u);
    // Let the muxer go before probing, so that ffprobe reads the file after the muxer is done with
    // it.
    o.mux.reset();
    const QJsonArray streams = testsupport::probeStreams(o.path);
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams[0].toObject().value("codec_name").toString().toStdString(), "pcm_s16le");
}

// One tick of 1/25000 is 40 µs, and the expected time is the previously written tick plus one. The
// rows thus depend on their order: 40080 µs is tick 1002, but after 1000 the muxer expects 1001
// and snaps to it. The next row expects 1002, gets 1005 and keeps it; its repeat then expects
// 1006, one away from 1005, and takes 1006.
TEST(Muxer, TimesNearTheExpectedOneSnapOntoIt)
{
    Out o("null", "snap");
    ASSERT_TRUE(o.mux);
    ZMStreamParams v = VideoParams({1, 25});
    ASSERT_EQ(o.mux->SetVideoCodec(&v), 1u);
    ASSERT_EQ(o.mux->WriteHeader(), 1u);
    // Read after WriteHeader, because libavformat may change a stream's time base while writing
    // the header. The ticks in the table hold only for 1/25000, hence the asserts.
    const AVRational tb = static_cast<CZMMuxer*>(o.mux.get())->VideoStream()->time_base;
    ASSERT_EQ(tb.num, 1);
    ASSERT_EQ(tb.den, 25000);
    // Input in µs; expected stream ticks after the write.
    const struct {
        int64_t us;
        int64_t ticks;
    } cases[] = {
        {40000, 1000}, // exact
        {40080, 1001}, // 1002, within 2 of the expected 1001
        {40200, 1005}, // 1005, 3 past the expected 1002: kept
        {40200, 1006}, // a repeated time moves on by one
        {80000, 2000},
    };
    for (const auto& c : cases) {
        ZMPacketPtr p = DataPacket(c.us);
        ASSERT_EQ(o.mux->WriteVideoPacket(p.get()), 1u);
        // The muxer converts the caller's packet in place: the microseconds passed in have become
        // stream ticks when the call returns.
        EXPECT_EQ(p->pts, c.ticks) << c.us;
        EXPECT_EQ(p->dts, c.ticks) << c.us;
        EXPECT_GT(p->size, 0) << "the caller keeps its packet data";
    }
    EXPECT_EQ(o.mux->WriteTrailer(), 1u);
}

// Same rule as for video with half the tolerance, at 125 µs a tick. For example, 250 µs is tick 2
// and snaps to the expected 1, while 500 µs is tick 4, two past the expected 2, and stays. The row
// at 1000 µs is tick 8 where 6 is expected, so it stays as well.
TEST(Muxer, AudioTimesSnapWithinOneTick)
{
    Out o("null", "snap");
    ASSERT_TRUE(o.mux);
    ZMStreamParams a = AudioParams();
    ASSERT_EQ(o.mux->SetAudioCodec(&a), 1u);
    ASSERT_EQ(o.mux->WriteHeader(), 1u);
    const AVRational tb = static_cast<CZMMuxer*>(o.mux.get())->AudioStream()->time_base;
    ASSERT_EQ(tb.num, 1);
    ASSERT_EQ(tb.den, 8000);
    const struct {
        int64_t us;
        int64_t ticks;
    } cases[] = {
        {0, 0},
        {250, 1},   // 2, within 1 of the expected 1
        {500, 4},   // 4, 2 past the expected 2: kept
        {625, 5},   // exact
        {1000, 8},  // 8
        {1000, 9},  // a repeated time moves on by one
    };
    for (const auto& c : cases) {
        ZMPacketPtr p = DataPacket(c.us);
        ASSERT_EQ(o.mux->WriteAudioPacket(p.get()), 1u);
        EXPECT_EQ(p->pts, c.ticks) << c.us;
    }
    EXPECT_EQ(o.mux->WriteTrailer(), 1u);
}

// Some encoders produce their global header only with the first packet, after the container header
// is out. The test changes v after SetVideoCodec and expects the muxer to notice, so parameters
// handed to the muxer have to stay alive while packets are written.
TEST(Muxer, LateGlobalHeaderIsCopiedWithTheFirstPacket)
{
    Out o("nut", "late.nut");
    ZMStreamParams v = VideoParams({1, 25});
    ASSERT_EQ(o.mux->SetVideoCodec(&v), 1u);
    ASSERT_EQ(o.mux->WriteHeader(), 1u);
    const AVStream* st = static_cast<CZMMuxer*>(o.mux.get())->VideoStream();
    EXPECT_EQ(st->codecpar->extradata_size, 0);
    // The encoder's parameters gain their header after the first packet.
    const uint8_t header[] = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB5};
    // Extradata has to come from FFmpeg's allocator, since avcodec_parameters_free releases it,
    // and it needs padding behind the payload that extradata_size doesn't count.
    v.codecpar->extradata = static_cast<uint8_t*>(av_mallocz(sizeof(header) + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(v.codecpar->extradata, header, sizeof(header));
    v.codecpar->extradata_size = sizeof(header);
    ZMPacketPtr p = DataPacket(0);
    ASSERT_EQ(o.mux->WriteVideoPacket(p.get()), 1u);
    ASSERT_EQ(st->codecpar->extradata_size, static_cast<int>(sizeof(header)));
    EXPECT_EQ(memcmp(st->codecpar->extradata, header, sizeof(header)), 0);
    // FFmpeg's readers may look past the end: the copy carries zeroed padding.
    for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i)
        ASSERT_EQ(st->codecpar->extradata[sizeof(header) + i], 0) << "padding byte " << i;
    o.mux->WriteTrailer();
}

// AudioParams leaves frame_size alone, so the 1 must come from SetAudioCodec. For PCM each sample
// is a frame of its own.
TEST(Muxer, PcmStreamsCountSingleSamples)
{
    Out o("wav", "a.wav");
    ZMStreamParams a = AudioParams();
    ASSERT_EQ(o.mux->SetAudioCodec(&a), 1u);
    EXPECT_EQ(static_cast<CZMMuxer*>(o.mux.get())->AudioStream()->codecpar->frame_size, 1);
}

// The tag is checked straight after SetVideoCodec, before a header is written. MKTAG puts its
// first letter in the lowest byte, so the letters read in file order, and case matters: the same
// YUYV422 pixels are 'yuv2' in mov and 'YUY2' in avi. A tag of 0 leaves the choice to libavformat.
// Each row needs a new muxer, as one takes a single video stream.
TEST(Muxer, RawVideoTagsFollowTheContainer)
{
    const struct {
        const char* format;
        AVPixelFormat pix;
        uint32_t tag;
    } cases[] = {
        {"mov", AV_PIX_FMT_YUV420P, MKTAG('R', '4', '2', '0')},
        {"avi", AV_PIX_FMT_YUV420P, MKTAG('I', '4', '2', '0')},
        {"mov", AV_PIX_FMT_YUYV422, MKTAG('y', 'u', 'v', '2')},
        {"avi", AV_PIX_FMT_YUYV422, MKTAG('Y', 'U', 'Y', '2')},
        {"mov", AV_PIX_FMT_BGR24, MKTAG('b', 'x', 'b', 'g')},
        {"avi", AV_PIX_FMT_BGR24, 0},
        {"mp4", AV_PIX_FMT_UYVY422, MKTAG('2', 'v', 'u', 'y')},
        {"mov", AV_PIX_FMT_UYVY422, MKTAG('2', 'v', 'u', 'y')},
        {"avi", AV_PIX_FMT_UYVY422, MKTAG('U', 'Y', 'V', 'Y')},
        {"mov", AV_PIX_FMT_BGRA, MKTAG('B', 'G', 'R', 'A')},
        {"avi", AV_PIX_FMT_BGRA, 0},
        {"mov", AV_PIX_FMT_RGB565LE, MKTAG('L', '5', '6', '5')},
        {"nut", AV_PIX_FMT_RGB565LE, 3},
        {"mov", AV_PIX_FMT_RGB555LE, MKTAG('L', '5', '5', '5')},
        {"avi", AV_PIX_FMT_RGB555LE, 0},
        {"mov", AV_PIX_FMT_NV12, 0},
        {"avi", AV_PIX_FMT_NV12, MKTAG('N', 'V', '1', '2')},
        {"mov", AV_PIX_FMT_NV21, 0},
        {"avi", AV_PIX_FMT_NV21, MKTAG('N', 'V', '2', '1')},
        {"avi", AV_PIX_FMT_GRAY8, 0}, // not in the table: the container decides
    };
    for (const auto& c : cases) {
        Out o(c.format, "raw");
        ASSERT_TRUE(o.mux);
        ZMStreamParams v = VideoParams({1, 25});
        v.codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
        v.codecpar->format = c.pix;
        ASSERT_EQ(o.mux->SetVideoCodec(&v), 1u);
        EXPECT_EQ(static_cast<CZMMuxer*>(o.mux.get())->VideoStream()->codecpar->codec_tag, c.tag)
            << c.format << " " << av_get_pix_fmt_name(c.pix);
    }
}

TEST(Muxer, FlacHeaderCarriesTheTotalSampleCount)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.flac");
    ZMAudioSettings wish;
    WriteRequest req;
    req.path = path.toStdString();
    req.format = "flac";
    req.audio = &wish;
    // Exactly 100 chunks of 4608 samples at 44100 Hz, about 10.449 s. WriteFile multiplies by the
    // sample rate and rounds to the nearest sample, so the inexact division still gives 460800.
    req.seconds = 100 * 4608 / 44100.0;
    req.audioChunk = 4608;
    const WriteResult r = WriteFile(req);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.audioSamples, 100 * 4608);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(64);
    ASSERT_TRUE(head.startsWith("fLaC"));
    // STREAMINFO starts at 8; its 36-bit total is the low nibble of byte 13 and bytes 14-17.
    const auto* si = reinterpret_cast<const uint8_t*>(head.constData()) + 8;
    // The offset 8 skips the four-byte marker and the four-byte metadata block header. The
    // expected 460800 is 0x70800, so bytes 14 to 17 read 00 07 08 00 and the low nibble of byte 13
    // is 0. The total is known only once all audio is in, so the field has to be filled in after
    // the packets.
    const uint64_t total = (uint64_t(si[13] & 0x0F) << 32) | (uint64_t(si[14]) << 24) | (uint64_t(si[15]) << 16) |
                           (uint64_t(si[16]) << 8) | si[17];
    EXPECT_EQ(total, 100u * 4608u);
}

TEST(Muxer, AsfAspectIsWrittenOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.wmv");
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(AV_CODEC_ID_WMV2);
    cfg->SetVideoAspectRatio(16, 11);
    cfg->SetVideoBitRate(300);
    WriteRequest req;
    req.path = path.toStdString();
    req.format = "asf";
    req.video = cfg->GetVideoConfig();
    req.seconds = 0.5;
    const WriteResult r = WriteFile(req);
    ASSERT_TRUE(r.ok) << r.error;
    const QJsonObject v = testsupport::probeFirstStream(path, "video");
    EXPECT_EQ(v.value("display_aspect_ratio").toString().toStdString(), "16:11");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // Twelve UTF-16 characters make 24 bytes, without the terminator. ASF stores names as
    // little-endian UTF-16, so the search works on a little-endian host. Counting in the raw bytes
    // is needed because ffprobe's ratio alone wouldn't reveal a second entry.
    const QByteArray name = QByteArray::fromRawData(reinterpret_cast<const char*>(u"AspectRatioX"), 24);
    EXPECT_EQ(all.count(name), 1);
    EXPECT_EQ(DecodeErrors(path).toStdString(), "");
}

// AVI stores no time per packet: a reader derives it from the frame's index and the rate in the
// header. The fine 1/25000 base used elsewhere would therefore show up as a wrong rate, so the
// base has to be 1/25 here.
TEST(Muxer, AviCountsInFramesAtTheRealRate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("r.avi");
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(AV_CODEC_ID_MPEG4);
    WriteRequest req;
    req.path = path.toStdString();
    req.format = "avi";
    req.video = cfg->GetVideoConfig();
    req.seconds = 2.0;
    const WriteResult r = WriteFile(req);
    ASSERT_TRUE(r.ok) << r.error;
    const QJsonObject v = testsupport::probeFirstStream(path, "video");
    EXPECT_EQ(v.value("avg_frame_rate").toString().toStdString(), "25/1");
    EXPECT_EQ(v.value("r_frame_rate").toString().toStdString(), "25/1");
    EXPECT_EQ(v.value("time_base").toString().toStdString(), "1/25");
    EXPECT_EQ(v.value("nb_frames").toString().toInt(), 50);
}

// The stream counts in thousandths of the encoder's tick. A tick whose
// denominator times 1000 leaves int (an average rate measured over an
// irregular file, 2038182991/98493436 frames per second) counts in
// microseconds instead of an overflow: a base near 1/INT_MAX would put the
// offsets of reordered pictures past what MP4 readers take.
TEST(Muxer, FineTimeBaseFitsForLargeDenominators)
{
    // The third row is the largest denominator that still fits: 2147483 times 1000 is 2147483000,
    // just under INT_MAX. For 120079/3600000 the product would be 3600000000, so it falls back to
    // microseconds. The numerator survives only in the first form, as 1001/30000000 shows.
    const struct {
        AVRational tick;
        AVRational want;
    } cases[] = {
        {{1, 25}, {1, 25000}},
        {{1001, 30000}, {1001, 30000000}},
        {{1, 2147483}, {1, 2147483000}},
        {{98493436, 2038182991}, {1, 1000000}},
        {{120079, 3600000}, {1, 1000000}},
        {{1, 1533330064}, {1, 1000000}},
        {{1, INT_MAX}, {1, 1000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tick.num) + "/" + std::to_string(c.tick.den));
        Out o("mp4", "tb.mp4");
        ASSERT_TRUE(o.mux);
        ZMStreamParams v = VideoParams(c.tick);
        ASSERT_EQ(o.mux->SetVideoCodec(&v), 1u);
        // Read before WriteHeader, while the base is still the muxer's own choice and not one the
        // container has replaced.
        const AVRational tb = static_cast<CZMMuxer*>(o.mux.get())->VideoStream()->time_base;
        ASSERT_GT(tb.num, 0);
        ASSERT_GT(tb.den, 0);
        EXPECT_EQ(tb.num, c.want.num);
        EXPECT_EQ(tb.den, c.want.den);
    }
}

// Such a stream written to MP4 keeps every picture at its time.
TEST(Muxer, LargeTickDenominatorWritesAWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fine.mp4");
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(AV_CODEC_ID_MPEG4);
    // This rate is about 20.69 pictures per second, a tick of some 48.3 ms, while the pictures are
    // fed every 40 ms. Rounding times to whole ticks would move or merge pictures, which the
    // checks below would catch.
    cfg->SetVideoFrameRate(2038182991, 98493436);
    WriteRequest req;
    req.path = path.toStdString();
    req.format = "mp4";
    req.video = cfg->GetVideoConfig();
    req.rate = 25;
    req.seconds = 2.0;
    const WriteResult r = WriteFile(req);
    ASSERT_TRUE(r.ok) << r.error;
    const QJsonObject v = testsupport::probeFirstStream(path, "video");
    EXPECT_EQ(v.value("nb_frames").toString().toInt(), 50);
    EXPECT_NEAR(v.value("duration").toString().toDouble(), 2.0, 0.05);
    const QJsonObject probe = testsupport::ffprobe(path, {"-show_packets"});
    std::vector<double> times;
    for (const auto& p : probe.value("packets").toArray())
        times.push_back(p.toObject().value("pts_time").toString().toDouble());
    // Packets are listed in the order they are stored, which is decode order. With reordered
    // pictures their presentation times need not rise, so sort before comparing.
    std::sort(times.begin(), times.end());
    ASSERT_EQ(times.size(), 50u);
    // The tolerance is one microsecond, the tick of the fallback time base and the last decimal
    // ffprobe prints.
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], 0.04 * double(i), 1e-6) << "picture " << i;
    EXPECT_EQ(DecodeErrors(path).toStdString(), "");
}

// Writes to /dev/full fail for lack of space, but buffering can delay the error well past the call
// that caused it. The test therefore accepts a failure at the header, at a packet or at the
// trailer, and pushes up to 200 packets of 4096 bytes to get past buffers.
TEST(Muxer, FailedWritesAreReported)
{
    CZMRef<IZMStream> full(CZMBase::NewFile("/dev/full", 1));
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    CZMRef<IZMMuxer> mux(CZMBase::NewMuxer(full.get(), "nut"));
    ASSERT_TRUE(mux);
    ZMStreamParams v = VideoParams({1, 25});
    ASSERT_EQ(mux->SetVideoCodec(&v), 1u);
    // ok holds the latest answer, and the first 0 stops all further writing. Reaching the end with
    // 1 would mean the error was swallowed.
    uint32_t ok = mux->WriteHeader();
    for (int i = 0; ok && i < 200; ++i) {
        ZMPacketPtr p = DataPacket(int64_t(i) * 40000, 4096);
        ok = mux->WriteVideoPacket(p.get());
    }
    if (ok)
        ok = mux->WriteTrailer();
    EXPECT_EQ(ok, 0u);
}

} // namespace
