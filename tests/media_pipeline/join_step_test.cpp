// Sound and pictures of a file joined byte after byte stay in step at every
// join: converted whole, the tone burst of each content time keeps the
// distance the first burst has to the picture of its time, to within 0.03 s,
// in the twentieth piece as in the first, after a change of video codec and
// of sound codec (the same ids, or a piece moved to others); in an output
// that times its sound and in one that counts its samples; every picture is
// kept. Played, the sound of a piece in another codec stays in step too.
// Pieces encoded one by one whose times run on, each with its encoder's
// delay, stay in step at the fiftieth join. A piece whose first picture has
// the time of the last one before keeps every picture, its sound beside
// them.
#include "base/zmclock.h"
#include "ffprobe_json.h"
#include "line_sources.h"
#include "picture_clock.h"
#include "piece_sources.h"
#include "pipeline/izmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

using namespace linesources;

namespace {

constexpr double kSoundBeside = 0.03;
// An MP3's first burst, on the file's very first picture, in Matroska.
constexpr double kMp3FirstBeside = 0.04;
constexpr double kMp3RestartBeside = 0.035;
// How far a picture may stand from where the content's own clock puts it.
constexpr double kPictureSlack = 0.045;

struct JoinedSource {
    const char* name;
    QString (*make)(bool sound);
    double seconds;      // the content's length
    double pieceSeconds; // each piece's
    bool played = false; // played too: a piece's sound is in another codec
    // Content seconds the sound spans, where it does not span the whole.
    double soundFrom = 0, soundTo = 0;
    double SoundTo() const { return soundTo > 0 ? soundTo : seconds; }
    // How far a converted burst may stand from its picture.
    double beside = kSoundBeside;
    // Split too, where played.
    bool split = true;
    // Content seconds inside the sound's span without sound (a piece without
    // it between two with it).
    double silentFrom = 0, silentTo = 0;
    // The content seconds a split keeps.
    double splitFrom = 2.5, splitTo = 4.5;
    // How far the very first burst, on the file's first picture, may stand
    // from it in a conversion: an MP3 begins 25 ms before its pictures,
    // where the decoded sound starts late.
    double firstBeside = kSoundBeside;
    // Whether a burst of the content time `us` is heard.
    bool Sounds(int64_t us) const
    {
        const double t = double(us) / 1e6;
        return t >= soundFrom && t < SoundTo() && !(t >= silentFrom && t < silentTo);
    }
    // The content times of the bursts heard in [from, to) (µs).
    std::vector<int64_t> Bursts(int64_t from, int64_t to) const
    {
        std::vector<int64_t> v;
        for (int64_t t = (from + kBeepEvery - 1) / kBeepEvery * kBeepEvery; t < to; t += kBeepEvery)
            if (Sounds(t))
                v.push_back(t);
        return v;
    }
};

const JoinedSource kSources[] = {
    {"twenty TS pieces of 0.8 s", &TwentyTsPieces, 16, 0.8},
    {"TS pieces in H.264, HEVC, H.264", &HevcBetweenH264, 6, 2},
    {"TS pieces with their sound in AAC, MP2 at 44.1 kHz, AAC", &Mp2BetweenAac, 6, 2, true},
    {"TS pieces, the middle one moved to other ids with its sound in stereo AC-3", &MovedAc3BetweenAac, 6, 2, true},
    {"TS pieces in H.264 and AAC, MPEG-2 and AAC, H.264 and MP2", &Mpeg2ThenMp2, 6, 2, true},
    // The first run's sound ends short of its last picture before the
    // break: the gap is held as silence, or the break's sound plays early.
    // A split that starts in the break keeps every picture, but the
    // break's last one comes out too soft for its clock to be read.
    {"HLS segments with a break from another run on another program and ids", &piecesources::AdOnAnotherProgram, 6,
     1, true, 0, 0, kSoundBeside, false},
    {"TS pieces in H.264, HEVC, H.264 whose times run on", &piecesources::HevcBetweenH264RunningOn, 6, 2, true},
    {"HLS segments with a break from another run whose times start from 0", &piecesources::AdFromZeroOnAnotherProgram,
     6, 1, true, 0, 0, kSoundBeside, false},
    {"TS pieces in H.264, HEVC, H.264, each starting its times again, with stray bytes between them",
     &piecesources::HevcBetweenH264WithStrayBytes, 6, 2},
    {"TS pieces whose times run on, sound only in the middle one", &piecesources::SoundOnlyInTheMiddle, 6, 2, true,
     2, 4},
    {"TS pieces whose times run on: no sound, then AAC, MP2, AC-3", &piecesources::SoundCodecsAfterSilence, 8, 2,
     true, 2},
    {"fifty TS pieces of 1 s encoded apart, times running on", &FiftyPiecesRunningOn, 50, 1},
    // 4 s only: no split across 2.5-4.5 s.
    {"two TS pieces, the second's first picture stamped as the first's last", &JoinedOverlappingByAPicture, 4, 2,
     true, 0, 0, kSoundBeside, false},
    // Joined MP4 files whose first has no sound: the sound stream comes
    // from a later file's movie box. Split from the silent first file on.
    {"MP4 files joined with cat, sound only in the middle one", &JoinedMp4SoundOnlyInTheMiddle, 6, 2, true, 2, 4,
     kSoundBeside, true, 0, 0, 1.0, 4.8},
    // Split from the first file's sound across the silent one.
    {"MP4 files joined with cat, the middle one without sound", &JoinedMp4SoundAroundASilentFile, 6, 2, true, 0, 0,
     kSoundBeside, true, 2, 4, 1.0, 5.0},
    {"FLV pieces whose times run on: MP3, AAC, MP3", &piecesources::FlvSoundCodecs, 6, 2, true, 0, 0, kSoundBeside,
     true, 0, 0, 2.5, 4.5, kMp3FirstBeside},
    // Split across the join back to MP3, whose times start again, the
    // MP3's first burst lands 34 ms from its picture.
    {"FLV pieces each starting its times again: MP3, AAC, MP3", &piecesources::FlvSoundCodecsRestarting, 6, 2, true, 0,
     0, kMp3RestartBeside, true, 0, 0, 2.5, 4.5, kMp3FirstBeside},
    {"FLV pieces whose times run on, sound only in the middle one", &piecesources::FlvSoundOnlyInTheMiddle, 6, 2, true,
     2, 4},
    {"FLV pieces whose times run on: no sound, then AAC, MP3", &piecesources::FlvSoundCodecsAfterSilence, 6, 2, true,
     2},
    // Split from inside the AC-3 piece, where libavformat's search by time
    // gives up.
    {"program stream pieces whose times run on: MP2, AC-3, MP2", &piecesources::PsSoundCodecs, 6, 2, true},
    {"program stream pieces whose times run on: no sound, then MP2, AC-3", &piecesources::PsSoundCodecsAfterSilence, 6,
     2, true, 2},
    {"program stream pieces each starting its times again: MP2, AC-3, MP2", &piecesources::PsSoundCodecsRestarting, 6,
     2, true},
};

const char* const kContainers[] = {"matroska", "avi", "mp4"};

using Case = std::tuple<size_t, size_t>;

// Checks the sound of `out` converted from `s`: the burst of each content
// time in [from, to) (µs) keeps, to within kSoundBeside, the distance the
// burst at `reference` has to the picture of its time, and no other burst
// is there.
void ExpectBurstsBesidePictures(const QString& out, const JoinedSource& s, int64_t from, int64_t to, int64_t reference)
{
    const std::vector<int> clocks = pictureclock::ReadFile(out, kWidth, kHeight);
    const std::vector<double> shown = testsupport::frameTimes(out);
    ASSERT_EQ(clocks.size(), shown.size());
    const std::vector<double> bursts = BurstStarts(out);
    auto nearest = [&](double t) {
        double best = NAN;
        for (double b : bursts)
            if (std::isnan(best) || std::fabs(b - t) < std::fabs(best - t))
                best = b;
        return best;
    };
    // The output time of a content time: the picture that shows the last
    // clock not after it, plus the rest.
    auto at = [&](int64_t content) {
        const int want = ClockOf(content);
        size_t best = clocks.size();
        for (size_t i = 0; i < clocks.size(); ++i)
            if (clocks[i] >= 0 && clocks[i] <= want && (best == clocks.size() || clocks[i] > clocks[best]))
                best = i;
        return best == clocks.size() ? NAN : shown[best] + (want - clocks[best]) / 100.0;
    };
    const double first = at(reference);
    ASSERT_FALSE(std::isnan(first)) << "no picture shows " << reference / 1e6 << " s";
    const double distance = nearest(first) - first;
    EXPECT_NEAR(distance, 0, 0.1);
    int compared = 0;
    for (int64_t content : s.Bursts(from, to)) {
        const double want = at(content) + distance;
        EXPECT_NEAR(nearest(want), want, content == 0 ? std::max(s.beside, s.firstBeside) : s.beside)
            << "the burst at content " << content / 1e6 << " s, in piece " << int(content / 1e6 / s.pieceSeconds) + 1;
        ++compared;
    }
    EXPECT_EQ(bursts.size(), size_t(compared));
}

// Each picture of `out` lies as far after the first as its clock says: a
// step between pieces of another run is no pause.
void ExpectPicturesOnOneLine(const QString& out, const JoinedSource& s)
{
    const std::vector<int> clocks = pictureclock::ReadFile(out, kWidth, kHeight);
    const std::vector<double> shown = testsupport::frameTimes(out);
    ASSERT_EQ(clocks.size(), shown.size());
    ASSERT_FALSE(clocks.empty());
    for (size_t i = 0; i < clocks.size(); ++i) {
        if (clocks[i] < 0 || clocks[0] < 0)
            continue;
        EXPECT_NEAR(shown[i] - shown[0], (clocks[i] - clocks[0]) / 100.0, kPictureSlack)
            << "the picture of clock " << clocks[i] << ", in piece " << int(clocks[i] / 100.0 / s.pieceSeconds) + 1;
    }
}

class JoinSteps : public ::testing::TestWithParam<Case> {};

TEST_P(JoinSteps, SoundStaysBesideItsPictureAtEveryJoin)
{
    const JoinedSource& s = kSources[std::get<0>(GetParam())];
    const QString container = kContainers[std::get<1>(GetParam())];
    SCOPED_TRACE(std::string(s.name) + " as " + container.toStdString());
    const QString in = s.make(true);
    ASSERT_FALSE(in.isEmpty());
    pipetest::Conversion whole;
    whole.container = container;
    const QString out = pipetest::ScratchPath(QString("join_step_%1_%2.%3")
                                                  .arg(std::get<0>(GetParam()))
                                                  .arg(container)
                                                  .arg(container == "matroska" ? "mkv" : container));
    const pipetest::ConversionResult r = pipetest::Convert(in, out, whole);
    ASSERT_EQ(r.opened, 1u);
    ASSERT_EQ(r.hasAudio, 1u);
    EXPECT_EQ(r.stopped, 1u);
    EXPECT_EQ(r.lostPictures, 0u);
    // Every piece's pictures are kept, whichever codec it has.
    const std::vector<int> clocks = pictureclock::ReadFile(out, kWidth, kHeight);
    for (int clock = 0; clock < int(s.seconds * 100); clock += 4)
        EXPECT_NE(std::find(clocks.begin(), clocks.end(), clock), clocks.end()) << "the picture of clock " << clock;
    // Each once: none lost where pieces overlap, none doubled.
    EXPECT_EQ(clocks.size(), size_t(s.seconds * 25));
    // Laid one after the other, each picture a picture after the one
    // before: no pause where the content has none, whatever the pieces'
    // times do at the joins.
    ExpectPicturesOnOneLine(out, s);
    // The first piece's own distance (its sound codec's priming; an AVI
    // cannot start its sound before zero), which every later burst keeps;
    // taken at its second burst, as the file's very first may begin later
    // in the codec's first frame.
    ExpectBurstsBesidePictures(out, s, 0, int64_t(s.seconds * 1e6), s.Bursts(0, int64_t(s.seconds * 1e6)).at(1));
}

// A split that starts in a piece whose sound is in another codec and runs
// into the next keeps their pictures, and their sound beside them: the
// decoder starts on that codec and changes back at the join.
TEST(JoinStepsSplit, ASplitFromAPieceWithSoundInAnotherCodecKeepsItsSound)
{
    int n = 0;
    for (const JoinedSource& s : kSources) {
        if (!s.played || !s.split)
            continue;
        SCOPED_TRACE(s.name);
        const int64_t kFrom = int64_t(s.splitFrom * 1e6), kTo = int64_t(s.splitTo * 1e6); // content, µs
        const QString in = s.make(true);
        ASSERT_FALSE(in.isEmpty());
        pipetest::Conversion split;
        split.container = "matroska";
        split.split = true;
        // The line begins with the first piece's sound, some 21 ms before
        // its pictures: a start 150 ms before a burst lies in the silence
        // before it, beyond the first block the output's sound codec holds.
        split.splitStart = uint64_t(kFrom - 150000);
        split.splitLength = uint64_t(kTo - kFrom + 100000);
        const QString out = pipetest::ScratchPath(QString("join_step_split%1.mkv").arg(n++));
        const pipetest::ConversionResult r = pipetest::Convert(in, out, split);
        ASSERT_EQ(r.opened, 1u);
        ASSERT_EQ(r.splitAccepted, 1u);
        EXPECT_EQ(r.stopped, 1u);
        EXPECT_EQ(r.lostPictures, 0u);
        ASSERT_EQ(r.hasAudio, 1u);
        // The pictures of the range are kept across the join too.
        const std::vector<int> clocks = pictureclock::ReadFile(out, kWidth, kHeight);
        for (int clock = (ClockOf(kFrom) + 3) / 4 * 4; clock + 8 < ClockOf(kTo); clock += 4)
            EXPECT_NE(std::find(clocks.begin(), clocks.end(), clock), clocks.end()) << "the picture of clock " << clock;
        // Measured from the range's first burst, or from the second heard
        // where the range begins without sound (a file's very first burst
        // may begin later in its codec's first frame).
        const std::vector<int64_t> heard = s.Bursts(kFrom, kTo);
        ASSERT_GE(heard.size(), 2u);
        ExpectBurstsBesidePictures(out, s, kFrom, kTo, s.Sounds(kFrom) ? kFrom : heard[1]);
    }
}

// Played, every piece's sound comes out in its place whatever its codec,
// rate or layout: on the sound's own clock (the samples the output played)
// the burst at each content time begins within 0.03 s of the line time of
// the picture whose clock reads it, at the distance the first piece has,
// and each picture plays where converting puts it, a break from another
// run whose times start from 0 too. Both clocks are moved by hand, a
// picture at a time.
TEST(JoinStepsPlayed, EveryPiecesSoundIsPlayedBesideItsPicture)
{
    for (const JoinedSource& s : kSources) {
        if (!s.played)
            continue;
        SCOPED_TRACE(s.name);
        const QString in = s.make(true);
        ASSERT_FALSE(in.isEmpty());
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        playertest::HandPlayedSound sound;
        playertest::Recorder rec;
        CZMRef<IZMPlayer2> p(playertest::OpenPlayer(in));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->HasAudio(), 1u);
        ASSERT_EQ(p->SetVideoFrameHandle(&playertest::Recorder::OnFrame, &rec), 1u);
        ASSERT_EQ(p->Play(), 1u);
        ASSERT_TRUE(playertest::WaitUntil([&] { return rec.Count() >= 1; }, playertest::kPatience));
        const uint64_t rate = sound.Rate();
        ASSERT_GT(rate, 0u);
        constexpr uint64_t kPicture = 40000;
        const uint64_t step = rate * kPicture / 1000000;
        // Short of the sound's end, where the output waits for sound that
        // no longer comes.
        const uint64_t until = uint64_t((s.SoundTo() - 0.2) * double(rate));
        for (uint64_t played = step; played <= until; played += step) {
            clock.Advance(kPicture);
            ASSERT_TRUE(sound.PlayTo(played)) << "the sound stopped at " << double(played) / double(rate) << " s";
        }
        std::vector<playertest::Delivered> shown = rec.Frames();
        EXPECT_EQ(p->Close(), 1u);
        // The line plays each picture as far after the first as its clock
        // says, as the conversion lays it: no pause at a join.
        for (const playertest::Delivered& d : shown) {
            if (d.clock < 0 || shown.front().clock < 0)
                continue;
            EXPECT_NEAR((double(d.time) - double(shown.front().time)) / 1e6, (d.clock - shown.front().clock) / 100.0,
                        kPictureSlack)
                << "the picture of clock " << d.clock;
        }
        // The line time of a content time: the picture that shows the last
        // clock not after it, plus the rest; none past the last shown.
        const auto pictureAt = [&](int64_t content) {
            const int want = ClockOf(content);
            const playertest::Delivered* best = nullptr;
            for (const playertest::Delivered& d : shown)
                if (d.clock >= 0 && d.clock <= want && (!best || d.clock > best->clock))
                    best = &d;
            if (!best || shown.back().clock < want)
                return double(NAN);
            return best->time / 1e6 + (want - best->clock) / 100.0;
        };
        const std::vector<double> bursts = BurstStartsIn(sound.Played(), int(rate));
        // Where the sound begins later, or leaves off for a piece, the time
        // without it is played as silence.
        const std::vector<int64_t> heard = s.Bursts(0, int64_t(s.seconds * 1e6));
        ASSERT_EQ(bursts.size(), heard.size()) << testing::PrintToString(bursts);
        const double distance = bursts[1] - pictureAt(heard[1]);
        EXPECT_NEAR(distance, 0, 0.1);
        size_t compared = 0;
        for (size_t b = 1; b < bursts.size(); ++b) {
            const int64_t content = heard[b];
            const double picture = pictureAt(content);
            if (std::isnan(picture))
                continue; // not shown yet when the playing stopped
            EXPECT_NEAR(bursts[b] - picture, distance, kSoundBeside)
                << "the burst at content " << content / 1e6 << " s, in piece "
                << int(content / 1e6 / s.pieceSeconds) + 1;
            ++compared;
        }
        EXPECT_GE(compared, bursts.size() - 2) << "pictures shown up to clock " << shown.back().clock;
    }
}

// A break some kilobytes long among megabytes of noise: every piece is found
// by the program tables of the whole file, not by a look at some windows of
// it, so the break's pictures and sound are kept.
TEST(JoinStepsLongFile, ABreakAmongMegabytesIsKept)
{
    const QString in = piecesources::AdInALongFile(true);
    ASSERT_FALSE(in.isEmpty());
    pipetest::Conversion whole;
    whole.container = "matroska";
    const QString out = pipetest::ScratchPath("join_step_long_break.mkv");
    const pipetest::ConversionResult r = pipetest::Convert(in, out, whole);
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.stopped, 1u);
    const std::vector<int> clocks = pictureclock::ReadFile(out, kWidth, kHeight);
    for (int clock = 0; clock < 600; clock += 4)
        EXPECT_NE(std::find(clocks.begin(), clocks.end(), clock), clocks.end()) << "the picture of clock " << clock;
    EXPECT_EQ(BurstStarts(out).size(), 12u);
}

// A plain file's sound is heard beside its pictures in every output, as
// ffmpeg decodes it: also where the output places its sound by count and
// cannot mark its encoder's delay (AVI, SWF), which the sound written into
// it then makes up for, together with how far the pictures' ticks show them
// early. Every burst within 12 ms of its picture (ffmpeg's own SWF of the
// clip is 6 ms late), but the first, on the very first picture, within
// 0.03 s: in AVI and SWF its first moments are where the decoded MP3 starts
// late, and ffmpeg reads the Matroska sound a frame late there.
TEST(PlainStep, EveryBurstIsBesideItsPictureInEveryOutput)
{
    const QString in = PlainClip(true);
    ASSERT_FALSE(in.isEmpty());
    constexpr double kPlainBeside = 0.012;
    const struct {
        const char* container;
        const char* ext;
    } kOutputs[] = {{"mp4", "mp4"}, {"matroska", "mkv"}, {"avi", "avi"}, {"flv", "flv"}, {"swf", "swf"}};
    for (const auto& o : kOutputs) {
        SCOPED_TRACE(o.container);
        pipetest::Conversion how;
        how.container = o.container;
        const QString out = pipetest::ScratchPath(QString("plain_step.%1").arg(o.ext));
        const pipetest::ConversionResult r = pipetest::Convert(in, out, how);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.stopped, 1u);
        const std::vector<int> clocks = pictureclock::ReadFile(out, kWidth, kHeight);
        const std::vector<double> shown = testsupport::frameTimes(out);
        ASSERT_EQ(clocks.size(), shown.size());
        const std::vector<double> bursts = BurstStarts(out);
        EXPECT_EQ(bursts.size(), 8u) << testing::PrintToString(bursts);
        for (int64_t content = 0; content < 4 * 1000000; content += kBeepEvery) {
            const int want = ClockOf(content);
            size_t best = clocks.size();
            for (size_t i = 0; i < clocks.size(); ++i)
                if (clocks[i] >= 0 && clocks[i] <= want && (best == clocks.size() || clocks[i] > clocks[best]))
                    best = i;
            ASSERT_LT(best, clocks.size()) << "no picture shows " << content / 1e6 << " s";
            const double picture = shown[best] + (want - clocks[best]) / 100.0;
            double nearest = NAN;
            for (double b : bursts)
                if (std::isnan(nearest) || std::fabs(b - picture) < std::fabs(nearest - picture))
                    nearest = b;
            const double beside = content == 0 ? kSoundBeside : kPlainBeside;
            EXPECT_NEAR(nearest, picture, beside) << "the burst at content " << content / 1e6 << " s";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, JoinSteps,
                         ::testing::Combine(::testing::Range(size_t(0), std::size(kSources)),
                                            ::testing::Range(size_t(0), std::size(kContainers))),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "source" + std::to_string(std::get<0>(info.param)) + "_" +
                                    kContainers[std::get<1>(info.param)];
                         });

} // namespace
