// A TS that begins with bytes that are no packets (an HLS segment encrypted
// under a key the program is not given, joined before the clear segments
// after it) keeps that segment's time as a hole in its place, as a middle
// one does: the length, a seek, a split and the outputs put the clear
// pictures where playing through the whole stream shows them. The count
// still tells the segment lost. A few stray bytes before the packets move
// nothing, nor does an ID3 tag, which is no loss either.
#include "api/vantrel.h"
#include "base/izmstream.h"
#include "base/zmbase.h"
#include "demux/izmdemuxer.h"
#include "demux/zmunreadablelead.h"
#include "ffprobe_json.h"
#include "picture_clock.h"
#include "pipeline/izmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/packet.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>
#include <vector>

using namespace playertest;
using pipetest::InfoLength;

namespace {

constexpr int kSegmentSeconds = 2;
constexpr int kRate = 25;
constexpr int kSegmentPictures = kSegmentSeconds * kRate;
// Hundredths of a second: a picture, and how far an estimated hole may put
// a picture off its place (two pictures).
constexpr int kPicture = 100 / kRate;
constexpr int kOff = 2 * kPicture;
constexpr double kOffSeconds = kOff / 100.0;

struct Seg {
    int n;
    bool encrypted = false; // AES-128 over the whole segment, as an HLS segment with a key
    bool ownTimes = false;  // its times start at ffmpeg's default, not at 2n s
};

// Segment n of one stream: 64x48 barcoded pictures from 2n s of content on,
// a beep every half second.
QString Segment(const Seg& seg)
{
    const int n = seg.n;
    const QStringList args{
        "-f", "lavfi", "-i", QString("color=black:size=64x48:rate=%1:duration=%2").arg(kRate).arg(kSegmentSeconds),
        "-f", "lavfi", "-i",
        QString("aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,0.5)\\,0.05):s=48000:d=%1").arg(kSegmentSeconds),
        "-vf", QString("setpts=PTS+%1/TB,%2,setpts=PTS-STARTPTS").arg(n * kSegmentSeconds).arg(pictureclock::Filter()),
        "-c:v", "libx264", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac",
        "-output_ts_offset", QString::number(seg.ownTimes ? 0 : n * kSegmentSeconds), "-f", "mpegts"};
    const QString name =
        QString("lead_segment_%1%2%3.ts").arg(n).arg(seg.encrypted ? "_enc" : "").arg(seg.ownTimes ? "_own" : "");
    return seg.encrypted ? pipetest::MakeEncryptedMedia(name, args) : pipetest::MakeMedia(name, args);
}

// `lead` bytes, then the segments one after the other, byte for byte.
QString Joined(const QString& name, const QByteArray& lead, const std::vector<Seg>& segments)
{
    QByteArray bytes = lead;
    for (const Seg& s : segments) {
        QFile f(Segment(s));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        bytes += f.readAll();
    }
    const QString path = pipetest::ScratchPath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

// An ID3v2 tag holding a title, padded to `size` bytes in all.
QByteArray Id3Tag(int size)
{
    const int body = size - 10;
    QByteArray tag("ID3\x04\x00\x00", 6);
    for (const int shift : {21, 14, 7, 0})
        tag += char((body >> shift) & 0x7f);
    const QByteArray title("\x03" "a title", 8);
    tag += "TIT2";
    for (const int shift : {24, 16, 8, 0})
        tag += char((title.size() >> shift) & 0xff);
    tag += QByteArray(2, '\0') + title;
    return tag + QByteArray(size - tag.size(), '\0');
}

struct Case {
    const char* name;
    QString (*make)();
    double length;      // s on the line
    int contentAtStart; // the content time at the line's start, hundredths
    int firstClock;     // the first picture's content time, hundredths
    uint32_t whole;     // Converter_Stop
    int seek;           // a time sought on the line, hundredths
    int split;          // a split's start on the line, hundredths (a second long)
    QString (*leadSegment)() = nullptr; // the encrypted segment the file begins with
};

const Case kCases[] = {
    {"an encrypted first segment",
     [] { return Joined("lead_encrypted_first.ts", {}, {{0, true}, {1}, {2}}); }, 6.0, 0, 200, 0, 300, 250,
     [] { return Segment({0, true}); }},
    // The line's pieces: the hole at their pace, not at the file's own times'.
    {"an encrypted first segment, each segment's times starting anew",
     [] {
         return Joined("lead_encrypted_first_own_times.ts", {},
                       {{0, true, true}, {1, false, true}, {2, false, true}});
     },
     6.0, 0, 200, 0, 300, 250, [] { return Segment({0, true, true}); }},
    {"an encrypted middle segment",
     [] { return Joined("lead_encrypted_middle.ts", {}, {{0}, {1, true}, {2}}); }, 6.0, 0, 0, 0, 500, 450},
    // Fewer bytes than two packets: a cut first packet, not a segment.
    {"300 stray bytes before the packets",
     [] { return Joined("lead_stray_bytes.ts", QByteArray(300, '\x5a'), {{1}, {2}}); }, 4.0, 200, 200, 1,
     300, 250},
    // Read by libavformat as the file's tags.
    {"an ID3 tag of 2000 bytes before the packets",
     [] { return Joined("lead_id3_tag.ts", Id3Tag(2000), {{1}, {2}}); }, 4.0, 200, 200, 1, 300, 250},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Seconds on the line of a content time in hundredths.
double OnLine(const Case& c, int clock)
{
    return (clock - c.contentAtStart) / 100.0;
}

class UnreadableLead : public ::testing::TestWithParam<Case> {
protected:
    SilentOutput silent;
    Recorder rec;
};

} // namespace

// The bytes before the packets are the encrypted segment's, whole; a
// middle segment, a few stray bytes and a tag make none.
TEST_P(UnreadableLead, TheLeadIsTheBytesBeforeThePackets)
{
    const Case& c = GetParam();
    const QString in = c.make();
    ASSERT_FALSE(in.isEmpty());
    CZMRef<IZMStream> stream(CZMBase::NewFile(in.toUtf8().constData(), 0));
    ASSERT_TRUE(stream);
    EXPECT_EQ(ZMTsUnreadableLead(stream.get()), c.leadSegment ? uint64_t(QFileInfo(c.leadSegment()).size()) : 0u);
    EXPECT_EQ(stream->GetPos(), 0u) << "the position put back";
}

namespace {

// The first picture's time (µs) the demultiplexer gives, and its length.
std::pair<int64_t, uint64_t> FirstPicture(IZMDemuxer* d)
{
    void* pkt = d->GetVideoPacket();
    const int64_t pts = pkt ? static_cast<const AVPacket*>(pkt)->pts : -1;
    CZMBase::FreePacket(pkt);
    return {pts, d->GetDuration()};
}

} // namespace

// Opened again (as a pipeline reopens its input), the file starts where it
// did and lasts as long.
TEST_P(UnreadableLead, AReopenKeepsTheHole)
{
    const Case& c = GetParam();
    const QString in = c.make();
    ASSERT_FALSE(in.isEmpty());
    CZMRef<IZMStream> stream(CZMBase::NewFile(in.toUtf8().constData(), 0));
    ASSERT_TRUE(stream);
    CZMRef<IZMDemuxer> d(CZMBase::NewDemuxer(stream.get()));
    ASSERT_TRUE(d);
    const std::pair<int64_t, uint64_t> opened = FirstPicture(d.get());
    EXPECT_NEAR(opened.first / 1e6, OnLine(c, c.firstClock), kOffSeconds);
    ASSERT_EQ(d->Reopen(), 1u);
    const std::pair<int64_t, uint64_t> reopened = FirstPicture(d.get());
    // Within the rounding of the hole to whole microseconds.
    EXPECT_NEAR(double(reopened.first), double(opened.first), 1.0);
    EXPECT_NEAR(double(reopened.second), double(opened.second), 1.0);
}

// The length from media information, the player and the converter; where
// the player shows the first clear picture and what a seek after it shows.
TEST_P(UnreadableLead, TheLengthAndThePlayerKeepTheHole)
{
    const Case& c = GetParam();
    const QString in = c.make();
    ASSERT_FALSE(in.isEmpty());
    EXPECT_NEAR(InfoLength(in) / 1e6, c.length, kOffSeconds) << "media information";

    CZMRef<IZMPlayer2> p(OpenPlayer(in));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    EXPECT_NEAR(p->GetDuration() / 1e6, c.length, kOffSeconds) << "player";
    const Delivered first = Shown(p.get(), rec);
    EXPECT_EQ(first.clock, c.firstClock) << "the first picture";
    EXPECT_NEAR(first.time / 1e6, OnLine(c, c.firstClock), kOffSeconds) << "where it is shown";
    ASSERT_EQ(p->Seek(uint64_t(c.seek) * 10000), 1u);
    EXPECT_NEAR(Shown(p.get(), rec).clock, c.seek + c.contentAtStart, kOff) << "the picture a seek shows";
    EXPECT_EQ(p->Close(), 1u);
}

// A whole conversion to mp4 and mkv keeps the clear pictures at their
// times; a split takes the pictures from its start on.
TEST_P(UnreadableLead, AConversionKeepsTheHole)
{
    const Case& c = GetParam();
    const QString in = c.make();
    ASSERT_FALSE(in.isEmpty());
    for (const char* container : {"mp4", "matroska"}) {
        SCOPED_TRACE(container);
        pipetest::Conversion how;
        how.container = container;
        const QString out = pipetest::ScratchPath(QString("lead_%1.%2").arg(qHash(QString(c.name))).arg(container));
        const pipetest::ConversionResult r = pipetest::Convert(in, out, how);
        ASSERT_EQ(r.opened, 1u);
        ASSERT_EQ(r.completed, 1u);
        EXPECT_NEAR(r.duration / 1e6, c.length, kOffSeconds) << "converter";
        EXPECT_EQ(r.stopped, c.whole);
        if (c.whole == 0) {
            EXPECT_NEAR(r.lostPictures, kSegmentPictures, 5);
            EXPECT_NEAR(r.lostSound / 1e6, kSegmentSeconds, 0.3);
        }
        const std::vector<int> clocks = pictureclock::ReadFile(out, 64, 48);
        ASSERT_FALSE(clocks.empty());
        EXPECT_EQ(clocks.front(), c.firstClock);
        EXPECT_NEAR(int(clocks.size()), 2 * kSegmentPictures, 1);
        // The first clear picture where playing shows it; the sound to the end.
        EXPECT_NEAR(pipetest::FirstPacketSeconds(out, "video"), OnLine(c, c.firstClock), kOffSeconds);
        EXPECT_NEAR(pipetest::LastPacketEnd(out, "audio"), c.length, kOffSeconds + 0.05);
    }
    pipetest::Conversion split;
    split.split = true;
    split.splitStart = uint64_t(c.split) * 10000;
    split.splitLength = 1000000;
    const QString part = pipetest::ScratchPath(QString("lead_%1_split.mp4").arg(qHash(QString(c.name))));
    const pipetest::ConversionResult r = pipetest::Convert(in, part, split);
    ASSERT_EQ(r.opened, 1u);
    ASSERT_EQ(r.completed, 1u);
    const std::vector<int> clocks = pictureclock::ReadFile(part, 64, 48);
    ASSERT_FALSE(clocks.empty());
    EXPECT_NEAR(clocks.front(), c.split + c.contentAtStart, kOff) << "the split's first picture";
    EXPECT_NEAR(int(clocks.size()), 25, 2);
}

INSTANTIATE_TEST_SUITE_P(Sources, UnreadableLead, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* ch = info.param.name; *ch; ++ch)
                                 if (std::isalnum(static_cast<unsigned char>(*ch)))
                                     name += *ch;
                             return name;
                         });
