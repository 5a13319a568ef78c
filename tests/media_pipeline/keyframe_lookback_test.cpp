// The TS key-frame search looks back a second, then twice as far each turn,
// up to kLongestKeyFrameGap, and gives up after the turn that looked back
// that far, also where that turn's stretch held no packet with a time (some
// encoders time only a few of their pictures: a reader that lands between
// them reads pictures without times until the next timed one). A key frame
// further back is not looked for.
#include "demux/zmkeyframeseek.h"
#include "pipeline_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kVideoPid = 0x100; // ffmpeg's first stream
constexpr int64_t kSecond = 1000000;
constexpr int64_t kClock = 90000;

// 185 s at 5 fps, tiny MPEG-2 pictures without reordering, a key frame every
// 100 s (0 and 100 s), padded to a steady rate; only the key frames, the
// pictures of 148.4 and 178.4 s and the last second keep their times.
QString SparselyTimedTs()
{
    const QString made = pipetest::MakeMedia(
        "lookback_all_timed.ts",
        {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=5:duration=185", "-c:v", "mpeg2video", "-bf", "0", "-g", "500",
         "-sc_threshold", "1000000000", "-q:v", "10", "-f", "mpegts", "-muxrate", "400k"});
    if (made.isEmpty())
        return {};
    QFile in(made);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray ts = in.readAll();
    int64_t first = -1;
    int timed = 0, untimed = 0;
    for (int at = 0; at + 188 <= ts.size(); at += 188) {
        auto* p = reinterpret_cast<uint8_t*>(ts.data() + at);
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (p[0] != 0x47 || pid != kVideoPid || !(p[1] & 0x40))
            continue;
        const bool adaptation = p[3] & 0x20;
        const bool randomAccess = adaptation && p[4] > 0 && (p[5] & 0x40);
        uint8_t* pes = p + 4 + (adaptation ? 1 + p[4] : 0);
        if (pes + 14 > p + 188 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[7] & 0x3F) || !(pes[7] & 0x80))
            continue;
        const int64_t pts = (int64_t(pes[9] & 0x0E) << 29) | (int64_t(pes[10]) << 22) | (int64_t(pes[11] & 0xFE) << 14) |
                            (int64_t(pes[12]) << 7) | (pes[13] >> 1);
        if (first < 0)
            first = pts;
        const int64_t t = (pts - first) * kSecond / kClock;
        const auto near = [&](int64_t s) { return t > s - kSecond / 10 && t < s + kSecond / 10; };
        if (randomAccess || near(148400000) || near(178400000) || t >= 184 * kSecond) {
            ++timed;
            continue;
        }
        // The times go, stuffing takes their place in the header.
        pes[7] &= 0x3F;
        for (int i = 0; i < pes[8]; ++i)
            pes[9 + i] = 0xFF;
        ++untimed;
    }
    if (timed < 4 || untimed < 800)
        return {};
    const QString path = pipetest::ScratchPath("lookback_sparsely_timed.ts");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(ts) != ts.size())
        return {};
    return path;
}

} // namespace

TEST(KeyFrameLookBack, GivesUpAfterItsLongestTurnWhereThatHeldNoTimedPicture)
{
    const QString path = SparselyTimedTs();
    ASSERT_FALSE(path.isEmpty());
    AVFormatContext* raw = nullptr;
    ASSERT_GE(avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr), 0);
    ZMInputFormatPtr fmt(raw);
    ASSERT_GE(avformat_find_stream_info(fmt.get(), nullptr), 0);
    const int video = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(video, 0);
    const AVStream* st = fmt->streams[video];
    const int64_t start = fmt->start_time;
    ASSERT_NE(start, AV_NOPTS_VALUE);
    ZMPacketQueue kept;

    // The key frame of 100 s, 50 s before the time: found by the turn that
    // looks back 64 s, past a stretch without times.
    ASSERT_TRUE(ZMSeekKeyFrameAtOrBefore(fmt.get(), video, start + 150 * kSecond, &kept));
    ZMPacketPtr pkt = ZMMakePacket();
    ASSERT_TRUE(pkt);
    if (!kept.empty()) {
        av_packet_ref(pkt.get(), kept.front().get());
    } else {
        while (av_read_frame(fmt.get(), pkt.get()) >= 0 && pkt->stream_index != video)
            av_packet_unref(pkt.get());
    }
    ASSERT_EQ(pkt->stream_index, video);
    EXPECT_TRUE(pkt->flags & AV_PKT_FLAG_KEY);
    EXPECT_NEAR(double(av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000000}) - start), 100.0 * kSecond,
                kSecond / 10);

    // That key frame 80 s before the time: the turn that looks back 64 s
    // holds no timed picture (the one of 148.4 s lay in the turn before),
    // and the search gives up there instead of reading on further back.
    EXPECT_FALSE(ZMSeekKeyFrameAtOrBefore(fmt.get(), video, start + 180 * kSecond, &kept));
}
