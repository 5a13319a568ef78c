// The player on MPEG-TS pieces joined byte after byte, whose times start
// again at each join (as downloads joined from segments can): every picture
// is shown once, in order, at its pace, and the position only runs forward.
// Both clocks are driven by hand: the engine clock, and with sound an output
// whose played samples the test moves on.
#include "base/zmclock.h"
#include "joined_media.h"
#include "pipeline/izmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"

#include <gtest/gtest.h>

#include <QSize>

#include <cmath>
#include <vector>

using namespace playertest;

namespace {

using namespace joinedtest;

constexpr uint64_t kSoundPerPicture = kSoundRate * kFrame / 1000000; // samples
constexpr uint64_t kTolerance = 1000;    // rounding of the file's 90 kHz times

struct JoinedCase {
    const char* name;
    bool sound;
    std::vector<QSize> sizes; // one piece each
};

class PlayerJoined : public ::testing::Test {
protected:
    SilentOutput silent;
    Recorder rec;

    // Plays the joined pieces to their end, stepping the clocks by hand.
    void PlayStepByStep(const JoinedCase& c);
};

void PlayerJoined::PlayStepByStep(const JoinedCase& c)
{
    QStringList pieces;
    for (size_t i = 0; i < c.sizes.size(); ++i)
        pieces << Piece(int(i) * kPiecePictures, c.sizes[i].width(), c.sizes[i].height(), c.sound);
    const QString name = QString("joined_%1_%2.ts").arg(c.sound ? 1 : 0).arg(c.sizes[1].width());
    const QString file = Joined(name, pieces);
    ASSERT_FALSE(file.isEmpty());
    const size_t total = c.sizes.size() * kPiecePictures;

    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    HandPlayedSound sound;
    rec.Clear();
    CZMRef<IZMPlayer2> p(OpenPlayer(file));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->HasAudio(), c.sound ? 1u : 0u);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience)) << "no first picture";
    // The sound begins one AAC frame before the first picture (the
    // encoder's delay): played that far, the clock stands at it.
    uint64_t played = kSoundFrame;
    if (c.sound) {
        ASSERT_TRUE(sound.PlayTo(played));
    }
    // Each step moves the clocks on by one picture's time, which makes
    // exactly the next picture due: a frozen player brings none (the
    // wait runs out), a racing one more than one.
    std::vector<uint64_t> positions{p->GetPlayTime()};
    for (size_t step = 1; step < total; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        clock.Advance(kFrame);
        if (c.sound) {
            played += kSoundPerPicture;
            ASSERT_TRUE(sound.PlayTo(played)) << "the sound stopped";
        }
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() > step; }, kPatience)) << "frozen";
        ASSERT_EQ(rec.Count(), step + 1) << "pictures came in a burst";
        positions.push_back(p->GetPlayTime());
    }
    const auto frames = rec.Frames();
    ASSERT_EQ(frames.size(), total);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "picture " << i);
        EXPECT_EQ(frames[i].number, int(i));
        EXPECT_EQ(frames[i].width, 64u) << "shown at the size the player opened with";
        if (i > 0) {
            EXPECT_GE(frames[i].time + kTolerance, frames[i - 1].time + kFrame);
            EXPECT_LE(frames[i].time, frames[i - 1].time + kFrame + kTolerance);
        }
    }
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_GE(positions[i], positions[i - 1]) << "the position went back at step " << i;
    EXPECT_GE(positions.back() + kFrame, frames.back().time);
    // The rest of the sound (and time for the last picture): the end.
    ASSERT_TRUE(WaitUntil(
        [&] {
            clock.Advance(kFrame);
            if (ZMManualAudioOut* out = sound.Output())
                out->CompleteNext();
            return p->IsCompleted() == 1;
        },
        kPatience));
    EXPECT_EQ(rec.Count(), total);
    EXPECT_EQ(p->Close(), 1u);
}

TEST_F(PlayerJoined, PiecesWithRestartingTimesPlayOnePictureAfterAnother)
{
    const JoinedCase cases[] = {
        {"three pieces with sound", true, {{64, 48}, {64, 48}, {64, 48}}},
        {"three pieces without sound", false, {{64, 48}, {64, 48}, {64, 48}}},
        {"the middle piece larger, with sound", true, {{64, 48}, {96, 72}, {64, 48}}},
        {"the middle piece larger, without sound", false, {{64, 48}, {96, 72}, {64, 48}}},
    };
    for (const JoinedCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlayStepByStep(c);
    }
}

// A seek back from the second piece to a time every piece has by its own
// times lands on the line: in the first piece, at that time. From there the
// pictures follow one another to the end. After a stop the line starts
// again with the file.
TEST_F(PlayerJoined, SeekAndStopStartTheLineAgain)
{
    const QString file = Joined("joined_seek.ts", {Piece(0, 64, 48, false), Piece(kPiecePictures, 64, 48, false),
                                                   Piece(2 * kPiecePictures, 64, 48, false)});
    ASSERT_FALSE(file.isEmpty());
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    CZMRef<IZMPlayer2> p(OpenPlayer(file));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    ASSERT_EQ(p->Play(), 1u);
    // Into the second piece, then back to a time every piece has.
    const size_t before = kPiecePictures + 4;
    ASSERT_EQ(StepPictures(clock, rec, before, kFrame), int(before) - 1);
    const uint64_t target = 8 * kFrame;
    ASSERT_EQ(p->Seek(target), 1u);
    // One step of the clock per picture until the end.
    std::vector<uint64_t> positions;
    while (p->IsCompleted() != 1) {
        const size_t shown = rec.Count();
        clock.Advance(kFrame);
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() > shown || p->IsCompleted() == 1; }, kPatience))
            << "frozen after the seek";
        positions.push_back(p->GetPlayTime());
    }
    const auto all = rec.Frames();
    ASSERT_GT(all.size(), before);
    const std::vector<Delivered> frames(all.begin() + before, all.end());
    // Where it landed: the picture at that time on the line (not on from
    // where the line was before the seek).
    const Delivered& first = frames.front();
    EXPECT_GE(first.time + kTolerance, target);
    EXPECT_LT(first.time, uint64_t(kPiecePictures) * kFrame);
    EXPECT_EQ(first.number % kPiecePictures, int((first.time + kFrame / 2) / kFrame)) << first.number;
    EXPECT_EQ(first.number, int(target / kFrame));
    for (size_t i = 1; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "picture " << i << " after the seek");
        EXPECT_EQ(frames[i].number, frames[i - 1].number + 1);
        EXPECT_NEAR(double(frames[i].time), double(frames[i - 1].time + kFrame), double(kTolerance));
    }
    EXPECT_EQ(frames.back().number, int(3 * kPiecePictures) - 1);
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_GE(positions[i], positions[i - 1]) << "the position went back after the seek";
    // Stopped and played again: from the start of the line.
    ASSERT_EQ(p->Stop(), 1u);
    rec.Clear();
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_NE(StepPictures(clock, rec, 2, kFrame), -1);
    EXPECT_EQ(rec.Frames().front().number, 0);
    EXPECT_EQ(rec.Frames().front().time, 0u);
    EXPECT_EQ(p->Close(), 1u);
}

}  // namespace

namespace {

// With sound the pictures begin after the sound's delay frame; a parked
// seek to a picture's line time, in any piece, shows that picture.
TEST_F(PlayerJoined, ParkedSeekWithSoundShowsThePictureAtTheLineTime)
{
    const QString file = Joined("joined_seek_sound.ts", {Piece(0, 64, 48, true), Piece(kPiecePictures, 64, 48, true),
                                                         Piece(2 * kPiecePictures, 64, 48, true)});
    ASSERT_FALSE(file.isEmpty());
    const uint64_t lead = kSoundFrame * 1000000 / kSoundRate;
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    HandPlayedSound sound;
    CZMRef<IZMPlayer2> p(OpenPlayer(file));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->HasAudio(), 1u);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    EXPECT_NEAR(double(p->GetDuration()), double(lead + 3 * kPiecePictures * kFrame), double(kFrame));
    ASSERT_EQ(p->Pause(), 1u);
    for (int n : {24, 40, 17, 3}) {
        SCOPED_TRACE(testing::Message() << "picture " << n);
        const uint64_t target = lead + uint64_t(n) * kFrame;
        ASSERT_EQ(p->Seek(target), 1u);
        rec.Clear();
        ASSERT_EQ(p->ShowVideoFrame(), 1u);
        ASSERT_GE(rec.Count(), 1u);
        const Delivered shown = rec.Frames().back();
        EXPECT_EQ(shown.number, n);
        EXPECT_NEAR(double(shown.time), double(target), double(kTolerance));
    }
    EXPECT_EQ(p->Close(), 1u);
}

}  // namespace
