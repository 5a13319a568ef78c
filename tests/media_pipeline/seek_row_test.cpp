// Seeks one after another, as a user clicks along the position slider: a
// second of playing apart, back to back with no wait, while playing and
// while paused, in a file of pieces joined byte after byte and in a plain
// MP4. Each row ends on the picture of the last seek (read off its picture
// clock), plays on from there and reaches the media's end. The player runs
// in real time on the silent output: the waits are for pictures and for the
// end, never for a time.
#include "audioout/zmalsaaudioout.h"
#include "base/zmclock.h"
#include "joined_media.h"
#include "picture_clock.h"
#include "pipeline/izmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"
#include "sound_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace playertest;

namespace {

// Pieces of different lengths, each with its own times and sound, 28 s on
// the line, as segments of a stream joined with `cat`.
QString JoinedSegments()
{
    using joinedtest::ClockPiece;
    return joinedtest::Joined("seek_row_joined.ts", {ClockPiece(0, 6.4), ClockPiece(6.4, 8.0), ClockPiece(14.4, 5.2),
                                                     ClockPiece(19.6, 8.4)});
}

// A segment as a live stream's encoder writes them: its own picture size
// and rate, its times starting at `offset` s (ffmpeg's 1.4 s lead on top),
// a key picture every two seconds, sound at 44.1 kHz.
QString Segment(double from, double seconds, const char* size, const char* rate, double offset)
{
    const QString name = QString("seek_row_segment_%1_%2_%3.ts").arg(from).arg(size).arg(offset);
    return pipetest::MakeMedia(
        name, {"-f", "lavfi", "-i", QString("color=black:size=%1:rate=%2:duration=%3").arg(size, rate).arg(seconds),
               "-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds), "-vf",
               QString("setpts=PTS+%1/TB,%2,setpts=PTS-STARTPTS").arg(from).arg(pictureclock::Filter()), "-c:v",
               "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac",
               "-output_ts_offset", QString::number(offset), "-f", "mpegts"});
}

// Segments of a stream that changed its picture, joined with `cat`: other
// sizes and rates, and a time far ahead from the third on.
QString JoinedLiveSegments()
{
    return joinedtest::Joined("seek_row_live.ts", {Segment(0, 6.0, "388x300", "15", 0),
                                                   Segment(6.0, 8.0, "864x480", "30000/1001", 0),
                                                   Segment(14.0, 6.0, "640x360", "25", 59855.6),
                                                   Segment(20.0, 8.0, "864x480", "30000/1001", 59861.6)});
}

QString PlainMp4()
{
    return pipetest::MakeMedia(
        "seek_row_plain.mp4",
        {"-f", "lavfi", "-i", QString("color=black:size=128x96:rate=25:duration=12"), "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=12", "-vf", pictureclock::Filter(), "-c:v", "libx264", "-g",
         "25", "-pix_fmt", "yuv420p", "-c:a", "aac"});
}

struct RowCase {
    const char* name;
    QString (*make)();
    double length;               // seconds of content
    bool paused;                 // the seeks come while paused, play follows
    bool apart;                  // a second of playing between seeks
    std::vector<double> targets; // seconds on the line
};

// A picture's clock against a time on the line: the pieces' sound begins
// before their pictures, so the line may run up to a few pictures ahead.
constexpr int kSlack = 12; // hundredths

// The real-time output's played position wavers by a few milliseconds.
constexpr uint64_t kJitter = 20000;

int Hundredths(double seconds)
{
    return int(seconds * 100 + 0.5);
}

class SeekRow : public ::testing::Test {
protected:
    SilentOutput silent;
    Recorder rec;

    void Run(const RowCase& c);
};

void SeekRow::Run(const RowCase& c)
{
    const QString file = c.make();
    ASSERT_FALSE(file.isEmpty());
    rec.Clear();
    CZMRef<IZMPlayer2> p(OpenPlayer(file));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->HasAudio(), 1u);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    ASSERT_NEAR(p->GetDuration() / 1e6, c.length, 0.2);
    ASSERT_EQ(p->Play(), 1u);
    if (c.apart || c.paused) {
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience)) << "no first picture";
    }
    if (c.paused) {
        ASSERT_EQ(p->Pause(), 1u);
    }
    size_t from = 0;
    for (size_t i = 0; i < c.targets.size(); ++i) {
        const double target = c.targets[i];
        SCOPED_TRACE(testing::Message() << "seek " << i << " to " << target << " s");
        ASSERT_EQ(p->Seek(uint64_t(target * 1e6)), 1u);
        from = rec.Count();
        if (!c.apart || i + 1 == c.targets.size())
            continue;
        // A second of playing from where the seek landed.
        const int on = Hundredths(target) + 100;
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto frames = rec.Frames();
                return std::any_of(frames.begin() + long(from), frames.end(),
                                   [&](const Delivered& d) { return d.clock >= on; });
            },
            kPatience))
            << "no picture a second after the seek";
    }
    const int last = Hundredths(c.targets.back());
    if (c.paused) {
        const Delivered shown = Shown(p.get(), rec);
        EXPECT_NEAR(shown.clock, last, kSlack) << "the paused picture after the last seek";
        EXPECT_NEAR(p->GetPlayTime() / 1e4, last, kSlack);
        from = 0;
        ASSERT_EQ(p->Play(), 1u);
    }
    // Plays on to the end.
    std::vector<uint64_t> positions;
    ASSERT_TRUE(WaitUntil(
        [&] {
            positions.push_back(p->GetPlayTime());
            return p->IsCompleted() == 1;
        },
        kPatience))
        << "no end; the position stood at " << p->GetPlayTime() / 1e6 << " s, " << rec.Count() - from
        << " pictures shown since the last seek";
    const auto all = rec.Frames();
    ASSERT_GT(all.size(), from) << "nothing shown after the last seek";
    const std::vector<Delivered> after(all.begin() + long(from), all.end());
    EXPECT_NEAR(after.front().clock, last, kSlack) << "the first picture after the last seek";
    for (size_t i = 1; i < after.size(); ++i)
        ASSERT_GE(after[i].clock, after[i - 1].clock) << "picture " << i << " after the last seek went back";
    EXPECT_NEAR(after.back().clock, Hundredths(c.length) - 4, kSlack) << "the last picture";
    // Pictures come on from the target: a frozen picture with the clock
    // running on shows few of them.
    const double seconds = c.length - c.targets.back();
    EXPECT_GE(double(after.size()), seconds * 25 * 0.5) << "pictures shown after the last seek";
    for (size_t i = 1; i < positions.size(); ++i)
        ASSERT_GE(positions[i] + kJitter, positions[i - 1]) << "the position went back";
    EXPECT_GE(positions.front() / 1e4 + kSlack, last);
    EXPECT_EQ(p->Close(), 1u);
}

const RowCase kRows[] = {
    {"joined, playing, a second apart", &JoinedSegments, 28.0, false, true, {9.5, 3.2, 16.0, 24.0}},
    {"joined, playing, back to back", &JoinedSegments, 28.0, false, false, {12.0, 5.0, 20.5, 2.0, 24.3}},
    {"joined, paused, back to back", &JoinedSegments, 28.0, true, false, {7.0, 21.0, 14.8, 25.1}},
    {"live segments, playing, a second apart", &JoinedLiveSegments, 28.0, false, true, {9.5, 3.2, 16.0, 24.0}},
    {"live segments, playing, back to back", &JoinedLiveSegments, 28.0, false, false, {12.0, 5.0, 20.5, 2.0, 24.3}},
    {"live segments, paused, back to back", &JoinedLiveSegments, 28.0, true, false, {7.0, 21.0, 14.8, 25.1}},
    {"plain mp4, playing, a second apart", &PlainMp4, 12.0, false, true, {4.0, 1.5, 8.5}},
    {"plain mp4, playing, back to back", &PlainMp4, 12.0, false, false, {6.0, 2.2, 9.3, 8.7}},
    {"plain mp4, paused, back to back", &PlainMp4, 12.0, true, false, {3.0, 10.0, 9.0}},
};

TEST_F(SeekRow, TheLastSeekOfARowLandsAndPlaysOnToTheEnd)
{
    for (const RowCase& c : kRows) {
        SCOPED_TRACE(c.name);
        Run(c);
    }
}

// The segments through a sound server, as on a desktop: the position after
// each seek is what the server says it has played.
TEST_F(SeekRow, ThroughASoundServer)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.Problem().empty()) << "no sound server: " << server.Problem();
    ZMScopedAudioOutMaker pulse(PulseOutMaker());
    for (const RowCase& c : kRows) {
        if (c.make != &JoinedLiveSegments)
            continue;
        SCOPED_TRACE(c.name);
        Run(c);
    }
}

} // namespace
