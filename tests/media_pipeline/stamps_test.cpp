// Sources whose time stamps are wrong in one place or merely unusual. Each
// picture carries its content time (tests/support/picture_clock.h), so a test
// reads which source pictures a conversion kept, whatever times they got.
#include "pipeline_support.h"

#include "api/vantrel.h"
#include "base/ffmpeg_ptr.h"
#include "decode/zmpicturetimes.h"
#include "pipeline/zmlatepicture.h"
#include "ffprobe_json.h"
#include "picture_clock.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QJsonObject>

#include <algorithm>

namespace {

constexpr int kWidth = 160, kHeight = 120;

// The clock of every picture ffmpeg decodes from the file, in the order it
// shows them (no picture repeated or dropped on the way out); -1 for a
// picture without a readable clock.
std::vector<int> Clocks(const QString& path)
{
    QByteArray raw;
    testsupport::runProgram("ffmpeg", {"-nostdin", "-v", "quiet", "-i", path, "-map", "0:v:0", "-fps_mode",
                                       "passthrough", "-s", QString("%1x%2").arg(kWidth).arg(kHeight), "-f",
                                       "rawvideo", "-pix_fmt", "gray", "-"},
                            &raw);
    std::vector<int> clocks;
    const int size = kWidth * kHeight;
    for (int at = 0; at + size <= raw.size(); at += size) {
        const auto c = pictureclock::ReadLuma(reinterpret_cast<const uint8_t*>(raw.constData()) + at, kWidth,
                                              kHeight, kWidth);
        clocks.push_back(c ? *c : -1);
    }
    return clocks;
}

// 4 s of clocked pictures at 25 a second with sound, H.264 with B pictures;
// extra: ffmpeg arguments for the stamps (after the clock is drawn).
QString Source(const QString& name, const QString& stamps, const QStringList& extra = {})
{
    QString filter = pictureclock::Filter();
    if (!stamps.isEmpty())
        filter += ",setpts='" + stamps + "'";
    return pipetest::MakeMedia(name, QStringList{"-f", "lavfi", "-i",
                                                 QString("testsrc2=size=%1x%2:rate=25:duration=4").arg(kWidth).arg(kHeight),
                                                 "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4",
                                                 "-vf", filter, "-fps_mode", "passthrough", "-c:v", "libx264",
                                                 "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"} +
                                         extra);
}

struct Row {
    const char* container;
    AVCodecID video;
    AVCodecID audio;
};
// A clock that keeps any time (MP4, Matroska) and one that counts pictures (AVI).
const Row kRows[] = {{"mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC},
                     {"matroska", AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
                     {"avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3}};

pipetest::Conversion As(const Row& row)
{
    pipetest::Conversion how;
    how.container = row.container;
    how.configure = [row](void* config) {
        Config_SetVideoFormat(config, row.video);
        Config_SetAudioFormat(config, row.audio);
    };
    return how;
}

// One picture stamped late, and files whose stamps are only unusual: every
// picture the source shows is converted once, in its order, and the run is
// whole. A late picture is moved back between its neighbours; without that
// the pictures up to its time are let go as out of order (25 of them at 1 s
// late). The very fine time scale makes FFmpeg's MP4 reader refuse the
// composition offsets, so every packet carries its decoding time as its
// presentation time: the pictures take those times in rising order.
TEST(Stamps, EveryPictureTheSourceShowsIsKept)
{
    const struct {
        const char* name;
        QString source;
    } sources[] = {
        {"one picture 1 s late", Source("late_1s.mp4", "PTS+if(eq(N,50),1/TB,0)")},
        {"one picture 0.2 s late", Source("late_02s.mp4", "PTS+if(eq(N,50),0.2/TB,0)")},
        {"a time scale of 1/1533330064", Source("fine_scale.mp4", "", {"-video_track_timescale", "1533330064"})},
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(s.source.isEmpty());
        const std::vector<int> shown = Clocks(s.source);
        ASSERT_GE(shown.size(), 95u);
        std::vector<int> expected = shown;
        std::sort(expected.begin(), expected.end());
        for (const Row& row : kRows) {
            SCOPED_TRACE(row.container);
            const QString out = pipetest::ScratchPath(QString("stamps_%1.%2").arg(&s - sources).arg(row.container));
            const pipetest::ConversionResult r = pipetest::Convert(s.source, out, As(row));
            ASSERT_EQ(r.completed, 1u);
            EXPECT_EQ(r.stopped, 1u);
            EXPECT_EQ(r.lostPictures, 0u);
            EXPECT_EQ(Clocks(out), expected);
        }
    }
}

// Two pictures in a row stamped 1 s late: neither lies ahead of both its
// neighbours, so the pictures up to their time are let go as out of order.
// That is the source's own fault: the output is whole on its own and is
// kept; the run is not whole, and the lost pictures are named.
TEST(Stamps, PicturesLostToTheSourcesOwnStampsAreNamed)
{
    // ffmpeg's encoders and multiplexers mend times that go back, so the
    // stamps are changed on the packets of a whole file (time base 1/12800).
    const QString clocked = Source("clocked.mp4", "");
    ASSERT_FALSE(clocked.isEmpty());
    const QString source = pipetest::MakeMedia(
        "late_pair.mp4",
        {"-i", clocked, "-c", "copy", "-bsf:v", "setts=pts=if(between(PTS\\,25600\\,26112)\\,PTS+12800\\,PTS)"});
    ASSERT_FALSE(source.isEmpty());
    const std::vector<int> shown = Clocks(source);
    ASSERT_EQ(shown.size(), 100u);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.container);
        const QString out = pipetest::ScratchPath(QString("stamps_pair.%1").arg(row.container));
        const pipetest::ConversionResult r = pipetest::Convert(source, out, As(row));
        ASSERT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, 0u);
        EXPECT_EQ(r.inputEndedEarly, 1u);
        // The pictures between 2.08 s and 3 s are the ones let go.
        EXPECT_GE(r.lostPictures, 20u);
        EXPECT_LE(r.lostPictures, 25u);
        ASSERT_EQ(r.lostTimes.size(), r.lostPictures);
        for (uint64_t t : r.lostTimes) {
            EXPECT_GE(t, 2000000u);
            EXPECT_LT(t, 3000000u);
        }
        // What was kept is a sound file of the rest, each picture once.
        const std::vector<int> kept = Clocks(out);
        EXPECT_GE(kept.size() + r.lostPictures, 97u);
        EXPECT_LE(kept.size() + r.lostPictures, 100u);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), 396), 1);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), 100), 1);
    }
}

// The times pictures leave the decoder with, packet by packet: a packet
// goes in, then the pictures the codec gave for it (their own times).
TEST(PictureTimes, OwnTimesUnlessThePacketsCarryDecodingTimes)
{
    constexpr int64_t kNone = AV_NOPTS_VALUE;
    struct Step {
        int64_t pts, dts;           // the packet's
        std::vector<int64_t> given; // own times of the pictures out after it
    };
    const struct {
        const char* name;
        int reorder;
        std::vector<Step> steps;
        std::vector<int64_t> expected;
    } cases[] = {
        // One picture stamped late keeps its stamp, and the ones after it
        // keep theirs (libavcodec's guess would give them decoding times).
        {"one late stamp", 0, {{0, 0, {0}}, {1040, 40, {1040}}, {80, 80, {80}}, {120, 120, {120}}}, {0, 1040, 80, 120}},
        // Decoding times as presentation times, pictures reordered: the
        // packets' times in rising order, the first at the start.
        {"decoding-order stamps",
         2,
         {{-80, -80, {}}, {-40, -40, {}}, {0, 0, {-80}}, {40, 40, {0}}, {80, 80, {-40}}, {120, 120, {80}}},
         {0, 40, 80, 120}},
        // From a packet without a presentation time on, libavcodec's guess stays.
        {"untimed packet", 0, {{0, 0, {0}}, {kNone, 40, {kNone}}}, {0, 111}},
    };
    ZMCodecContextPtr ctx(avcodec_alloc_context3(nullptr));
    ZMFramePtr frame(av_frame_alloc());
    ZMPacketPtr packet(av_packet_alloc());
    ASSERT_TRUE(ctx && frame && packet);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ctx->has_b_frames = c.reorder;
        ZMPictureTimes times;
        std::vector<int64_t> got;
        uint8_t byte = 0;
        for (const Step& step : c.steps) {
            packet->pts = step.pts;
            packet->dts = step.dts;
            packet->data = &byte;
            packet->size = 1;
            times.Packet(packet.get());
            for (int64_t own : step.given) {
                frame->pts = own;
                frame->best_effort_timestamp = 111;
                times.Picture(frame.get(), ctx.get());
                got.push_back(frame->best_effort_timestamp);
            }
        }
        packet->data = nullptr;
        packet->size = 0;
        EXPECT_EQ(got, c.expected);
    }
}

// Pictures in the order they are shown, as the decode stage carries them:
// only a picture ahead of both its neighbours is moved (halfway between
// them), or let go where no time lies between; the rest keep their times,
// and nothing is lost or handed out twice.
TEST(LatePicture, OnlyAPictureAheadOfBothNeighboursMoves)
{
    const struct {
        const char* name;
        std::vector<int64_t> in;
        std::vector<int64_t> out;    // times handed out, in order
        std::vector<int64_t> letGo;  // stamps of the pictures let go
    } cases[] = {
        {"one late stamp", {0, 40000, 1080000, 120000, 160000}, {0, 40000, 80000, 120000, 160000}, {}},
        // A still period: the picture after it is its own, as is the one after.
        {"a still period", {0, 40000, 3000000, 3040000}, {0, 40000, 3000000, 3040000}, {}},
        // Two late in a row: neither lies ahead of both its neighbours.
        {"two late in a row", {0, 40000, 1080000, 1120000, 160000}, {0, 40000, 1080000, 1120000, 160000}, {}},
        // The input ends while the late picture waits: it keeps its stamp.
        {"late at the end", {0, 40000, 1080000}, {0, 40000, 1080000}, {}},
        {"no time between its neighbours", {0, 40000, 1080000, 40001, 80000}, {0, 40000, 40001, 80000}, {1080000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZMLatePicture late;
        std::vector<int64_t> letGo;
        late.OnLetGo([&](uint64_t t) { letGo.push_back(int64_t(t)); });
        late.Reset();
        std::vector<int64_t> out;
        auto take = [&](void* f) {
            if (f)
                out.push_back(int64_t(CZMBase::GetFrameTime(f)));
        };
        for (int64_t t : c.in) {
            // A picture with buffers of its own, as a decoder gives, so that
            // one that waits is held by reference.
            ZMFramePtr frame(av_frame_alloc());
            ASSERT_TRUE(frame);
            frame->format = AV_PIX_FMT_GRAY8;
            frame->width = frame->height = 2;
            ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
            CZMBase::SetFrameTime(frame.get(), uint64_t(t));
            take(late.Offer(frame.get()));
            take(late.Pending());
        }
        take(late.Finish());
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(letGo, c.letGo);
    }
}

}  // namespace
