// The ends of the line: sources whose sound goes on after their last
// picture. While the sound goes on that picture stays on screen, so a seek
// (parked or playing, one after another too), a step, a split and the
// media information's picture for a time there all give it; a seek past the
// end gives it too, with the position at the line's end. Every picture
// carries its content time (the picture clock), the sound tone bursts.
#include "api/vantrel.h"
#include "base/zmbase.h"
#include "ffprobe_json.h"
#include "forwarding_file.h"
#include "joined_media.h"
#include "picture_clock.h"
#include "pipeline/izmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

using namespace playertest;

namespace {

constexpr int64_t kFrame = 40000;        // 25 pictures a second
constexpr int kPictures = 48;            // content 0 to 1.92 s
constexpr int64_t kSoundEnd = 2500000;   // the sound goes on to 2.5 s
// Pictures 10 to 14 are left out of the variable-rate kinds: the one of
// 0.36 s stays on screen for 0.28 s.
constexpr int kStillFrom = 10, kStillTo = 14;
// The line ends with the sound, a little past its content (sound frames,
// the encoder's delay) or before it: a TS's length is read from the start
// of its last sound packet, which holds several frames.
constexpr int64_t kLengthAtLeast = kPictures * kFrame + 200000;
constexpr int64_t kLengthAtMost = kSoundEnd + 100000;

QString Size()
{
    return "64x48";
}

QStringList Pictures()
{
    return {"-f", "lavfi", "-i", QString("color=black:size=%1:rate=25:duration=%2").arg(Size()).arg(kPictures * kFrame / 1e6)};
}

// A 1 kHz burst of 30 ms every half second of content, silence between.
QStringList Sound()
{
    return {"-f", "lavfi", "-i",
            QString("aevalsrc='if(lt(mod(t,0.5),0.03),0.8*sin(2*PI*1000*t),0)':s=48000:d=%1").arg(kSoundEnd / 1e6)};
}

const QStringList kH264{"-c:v", "libx264", "-qp", "10", "-x264-params",
                        "keyint=10:min-keyint=10:scenecut=0:bframes=3:b-adapt=0", "-pix_fmt", "yuv420p"};

QString ClockFilter(bool variable)
{
    QString f = pictureclock::Filter();
    if (variable)
        f += QString(",select='not(between(n,%1,%2))'").arg(kStillFrom).arg(kStillTo);
    return f;
}

QString Single(const char* name, const char* format, bool variable)
{
    QStringList args = Pictures() + Sound() + QStringList{"-vf", ClockFilter(variable)};
    if (variable)
        args << "-fps_mode" << "passthrough";
    args << kH264 << "-c:a" << "aac" << "-f" << format;
    return pipetest::MakeMedia(name, args);
}

QString VariableMp4() { return Single("ends_vfr.mp4", "mp4", true); }
QString VariableMkv() { return Single("ends_vfr.mkv", "matroska", true); }
QString PlainTs() { return Single("ends.ts", "mpegts", false); }
QString PlainFlv() { return Single("ends.flv", "flv", false); }

// Two TS pieces joined byte after byte, each starting its times at 1.4 s:
// content to 1.2 s, then the rest, whose sound outlasts its pictures.
QString JoinedRestarting()
{
    const QStringList common = Pictures() + Sound() + QStringList{"-vf", ClockFilter(false)};
    const QString a = pipetest::MakeMedia("ends_piece_a.ts", common + QStringList{"-t", "1.2"} + kH264 +
                                                                 QStringList{"-c:a", "aac", "-f", "mpegts"});
    const QString b = pipetest::MakeMedia("ends_piece_b.ts", common + QStringList{"-ss", "1.2"} + kH264 +
                                                                 QStringList{"-c:a", "aac", "-f", "mpegts"});
    if (a.isEmpty() || b.isEmpty())
        return {};
    return joinedtest::Joined("ends_restarting.ts", {a, b});
}

// One TS cut into segments at key frames, as a stream is for HLS, joined
// again: the times run on across the joins, so the open's walk finds the
// file steady. The last segment holds the sound alone
// after its pictures.
QString JoinedSegments()
{
    const QString joined = pipetest::ScratchPath("ends_segments.ts");
    if (QFileInfo::exists(joined))
        return joined;
    const QString stem = pipetest::ScratchPath("ends_segment_");
    QStringList args{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    args << Pictures() << Sound() << "-vf" << ClockFilter(false) << kH264 << "-c:a" << "aac" << "-f" << "segment"
         << "-segment_format" << "mpegts" << "-segment_time" << "0.8" << stem + "%d.ts";
    if (testsupport::runProgram("ffmpeg", args) != 0)
        return {};
    QStringList pieces;
    for (int i = 0; QFileInfo::exists(stem + QString("%1.ts").arg(i)); ++i)
        pieces << stem + QString("%1.ts").arg(i);
    if (pieces.size() < 2)
        return {};
    return joinedtest::Joined("ends_segments.ts", pieces);
}

struct EndKind {
    const char* name;
    QString (*make)();
    bool variable; // pictures kStillFrom..kStillTo left out
};

const EndKind kKinds[] = {
    {"VFR MP4", &VariableMp4, true},
    {"VFR MKV", &VariableMkv, true},
    {"TS", &PlainTs, false},
    {"FLV", &PlainFlv, false},
    {"joined TS, each piece starting its times again", &JoinedRestarting, false},
    {"joined TS segments, times running on", &JoinedSegments, false},
};

// Content times of the pictures a kind shows, in order.
std::vector<int64_t> ContentTimes(const EndKind& k)
{
    std::vector<int64_t> v;
    for (int n = 0; n < kPictures; ++n)
        if (!k.variable || n < kStillFrom || n > kStillTo)
            v.push_back(n * kFrame);
    return v;
}

int ClockOf(int64_t content)
{
    return int((content + 5000) / 10000);
}

int LastClock(const EndKind& k)
{
    return ClockOf(ContentTimes(k).back());
}

// The clock of the picture a seek to line time t shows: the first at or
// after t, unless that comes more than a picture later (a still period, or
// the sound going on alone): then the one on screen at t. The line may
// start with the sound, up to a few hundredths before the first picture:
// targets lie 10 ms before a picture of the 40 ms grid, where either start
// gives the same picture.
int ShownAt(const EndKind& k, int64_t t)
{
    const std::vector<int64_t> times = ContentTimes(k);
    size_t i = 0;
    while (i < times.size() && times[i] < t)
        ++i;
    if (i == times.size() || (times[i] > t + kFrame && i > 0))
        --i;
    return ClockOf(times[i]);
}

// Line times sought: among the pictures, on the last one, and where only
// the sound goes on (just after the last picture, in the middle of the
// sound alone, at the line's very end).
std::vector<int64_t> Targets(int64_t length)
{
    const int64_t end = kPictures * kFrame;
    return {1030000, end - 50000, end + 70000, (end + length) / 2, length - 10000};
}

class LineEnds : public ::testing::TestWithParam<size_t> {
protected:
    const EndKind& Kind() const { return kKinds[GetParam()]; }
    SilentOutput silent;
    Recorder rec;
};

std::string KindName(const ::testing::TestParamInfo<size_t>& info)
{
    return "kind" + std::to_string(info.param);
}

} // namespace

// Parked, a seek shows the picture on screen at its time, the last one
// wherever only the sound goes on, and the position reads the time asked; a
// seek past the end shows the last picture with the position at the line's
// end. A step forward from the picture before the last shows the last, a
// step back from where the sound goes on alone shows the last picture too.
TEST_P(LineEnds, ParkedSeekAndStepShowTheLastPicture)
{
    const EndKind& k = Kind();
    SCOPED_TRACE(k.name);
    const QString file = k.make();
    ASSERT_FALSE(file.isEmpty());
    CZMRef<IZMPlayer2> p(OpenPlayer(file));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->HasAudio(), 1u);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    ASSERT_EQ(p->CanSeek(), 1u);
    const int64_t length = int64_t(p->GetDuration());
    EXPECT_GE(length, kLengthAtLeast);
    EXPECT_LE(length, kLengthAtMost);
    for (int64_t target : Targets(length)) {
        SCOPED_TRACE(testing::Message() << "seek to " << target);
        ASSERT_EQ(p->Seek(uint64_t(target)), 1u);
        EXPECT_NEAR(double(p->GetPlayTime()), double(target), 1000.0);
        EXPECT_EQ(Shown(p.get(), rec).clock, ShownAt(k, target));
        EXPECT_NEAR(double(p->GetPlayTime()), double(target), 1000.0);
    }
    for (const int64_t past : {length, length + 5000000}) {
        SCOPED_TRACE(testing::Message() << "seek past the end to " << past);
        ASSERT_EQ(p->Seek(uint64_t(past)), 1u);
        EXPECT_EQ(Shown(p.get(), rec).clock, LastClock(k));
        EXPECT_NEAR(double(p->GetPlayTime()), double(length), 1000.0);
    }

    // Forward from the picture before the last.
    const std::vector<int64_t> times = ContentTimes(k);
    ASSERT_EQ(p->Seek(uint64_t(times[times.size() - 2] + 30000 - kFrame)), 1u);
    EXPECT_EQ(Shown(p.get(), rec).clock, ClockOf(times[times.size() - 2]));
    rec.Clear();
    ASSERT_EQ(p->FrameStep(1), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
    EXPECT_EQ(rec.Frames().front().clock, LastClock(k)) << "stepped on";
    // Back from the sound alone: the last picture before the position.
    ASSERT_EQ(p->Seek(uint64_t(Targets(length)[3])), 1u);
    rec.Clear();
    ASSERT_EQ(p->FrameStep(-1), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
    EXPECT_EQ(rec.Frames().back().clock, LastClock(k)) << "stepped back";
    // On from the last: no picture is left, the step ends there (the sound
    // alone does not play on) and the last picture stays.
    ASSERT_EQ(p->FrameStep(1), 1u);
    // Where the step back left it, to within the joins' rounding on the line.
    EXPECT_LT(int64_t(p->GetPlayTime()), Targets(length)[3] + kFrame) << "the step played the sound on";
    EXPECT_EQ(Shown(p.get(), rec).clock, LastClock(k));
    EXPECT_EQ(p->Close(), 1u);
}

// Playing, a seek where the sound goes on alone shows the last picture and
// the sound plays on to the line's end; past the end the last picture shows
// and the media ends at once. Either way the media comes to its normal end
// and the position there is the line's end, never 0.
TEST_P(LineEnds, PlayingSeekShowsTheLastPictureAndEnds)
{
    const EndKind& k = Kind();
    SCOPED_TRACE(k.name);
    const QString file = k.make();
    ASSERT_FALSE(file.isEmpty());
    // Pictures of the run playing from the start show, each the one after
    // the picture before.
    const std::vector<int64_t> times = ContentTimes(k);
    const auto next = [&](const Delivered& before, const Delivered& d) {
        for (size_t i = 0; i + 1 < times.size(); ++i)
            if (ClockOf(times[i]) == before.clock)
                return ClockOf(times[i + 1]) == d.clock;
        return false;
    };
    for (const size_t which : {size_t(2), size_t(3), size_t(4), size_t(5)}) {
        rec.Clear();
        CZMRef<IZMPlayer2> p(OpenPlayer(file));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
        const int64_t length = int64_t(p->GetDuration());
        const int64_t target = which < Targets(length).size() ? Targets(length)[which] : length + 5000000;
        SCOPED_TRACE(testing::Message() << "seek to " << target);
        ASSERT_EQ(p->Play(), 1u);
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
        const size_t from = rec.Count();
        ASSERT_EQ(p->Seek(uint64_t(target)), 1u);
        const auto returned = std::chrono::steady_clock::now();
        // Playing, the clock may already have run on a little from where the
        // seek put it; it never reads an earlier time (nor 0).
        const int64_t landed = std::min(target, length);
        EXPECT_GE(int64_t(p->GetPlayTime()) + 1000, landed);
        EXPECT_LE(int64_t(p->GetPlayTime()), landed + 500000);
        const auto first = [&] { return SeekPictureIndex(rec.Frames(), from, returned, next); };
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() > first() || p->IsCompleted() == 1; }, kPatience));
        const size_t seekFirst = first();
        ASSERT_GT(rec.Count(), seekFirst) << "no picture";
        EXPECT_EQ(rec.Frames()[seekFirst].clock, LastClock(k));
        ASSERT_TRUE(WaitUntil([&] { return p->IsCompleted() == 1; }, kPatience)) << "the media never ended";
        EXPECT_EQ(rec.Count(), seekFirst + 1) << "a picture after the last";
        EXPECT_GE(int64_t(p->GetPlayTime()), std::min(target, length));
        EXPECT_LE(int64_t(p->GetPlayTime()), length);
        EXPECT_EQ(p->Close(), 1u);
    }
}

// A split that starts where the sound goes on alone starts with the last
// picture; one of the whole line keeps every picture.
TEST_P(LineEnds, SplitWhereTheSoundGoesOnAloneStartsWithTheLastPicture)
{
    const EndKind& k = Kind();
    SCOPED_TRACE(k.name);
    const QString in = k.make();
    ASSERT_FALSE(in.isEmpty());
    pipetest::Conversion split;
    split.container = "matroska";
    split.split = true;
    split.splitStart = kPictures * kFrame + 100000;
    split.splitLength = 100000;
    const QString out = pipetest::ScratchPath(QString("ends_split%1.mkv").arg(GetParam()));
    const pipetest::ConversionResult r = pipetest::Convert(in, out, split);
    ASSERT_EQ(r.opened, 1u);
    ASSERT_EQ(r.splitAccepted, 1u);
    EXPECT_EQ(r.completed, 1u);
    EXPECT_EQ(r.stopped, 1u);
    const std::vector<int> kept = pictureclock::ReadFile(out, 64, 48);
    ASSERT_FALSE(kept.empty()) << "no picture";
    EXPECT_EQ(kept.front(), LastClock(k));
    EXPECT_NEAR(pipetest::StreamSeconds(out, "audio"), 0.1, 0.05);
}

// The media information: the length is the sound's end, the picture for a
// time where the sound goes on alone is the last one (the one a seek there
// shows), and there is none past the line's end.
TEST_P(LineEnds, MediaInformationGivesTheLastPicture)
{
    const EndKind& k = Kind();
    SCOPED_TRACE(k.name);
    const QString file = k.make();
    ASSERT_FALSE(file.isEmpty());
    std::unique_ptr<void, void (*)(void*)> info(Info_Create(0xFFFFFFFF), &Info_Release);
    void* h = info.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Info_Open(h, file.toStdString().c_str()), 1u);
    const int64_t length = int64_t(Info_GetDuration(h));
    EXPECT_GE(length, kLengthAtLeast);
    EXPECT_LE(length, kLengthAtMost);
    std::vector<int64_t> targets = Targets(length);
    targets.push_back(length);
    for (int64_t target : targets) {
        SCOPED_TRACE(testing::Message() << "picture for " << target);
        uint8_t* image = Info_GetVideoImage(h, uint64_t(target), 0, 0, 0);
        ASSERT_NE(image, nullptr);
        int32_t width = 0, height = 0;
        std::memcpy(&width, image + 18, 4);
        std::memcpy(&height, image + 22, 4);
        EXPECT_EQ(pictureclock::ReadBgra(image + 54, width, -height, width * 4).value_or(-1),
                  target >= length ? LastClock(k) : ShownAt(k, target));
        Info_FreeVideoImage(h, image);
    }
    EXPECT_EQ(Info_GetVideoImage(h, uint64_t(length + 1000000), 0, 0, 0), nullptr) << "past the line's end";
}

namespace {

// How a row of seeks is made.
enum class Row {
    BackToBack,    // playing, each seek at once after the one before
    EachShown,     // playing, each seek once the one before shows its picture
    Parked,        // paused, the picture shown after each seek; then played
    WhileSecondReaderHeld, // playing, back to back while any second reader of the file is held shut
};

const char* RowName(Row r)
{
    switch (r) {
    case Row::BackToBack: return "back to back while playing";
    case Row::EachShown: return "each once shown while playing";
    case Row::Parked: return "parked";
    case Row::WhileSecondReaderHeld: return "back to back while any second reader is held shut";
    }
    return "";
}

// The clocks delivered, a picture repeated in a row counted once.
std::vector<int> Distinct(const std::vector<Delivered>& frames, size_t from)
{
    std::vector<int> v;
    for (size_t i = from; i < frames.size(); ++i)
        if (v.empty() || v.back() != frames[i].clock)
            v.push_back(frames[i].clock);
    return v;
}

} // namespace

// Seeks one after another, playing or parked, in plain and joined files:
// the last one's picture shows, and playing goes on from it to the media's
// normal end, every picture after it once and in order.
TEST_P(LineEnds, SeeksInARowLandOnTheLastAndPlayToTheEnd)
{
    const EndKind& k = Kind();
    SCOPED_TRACE(k.name);
    const QString file = k.make();
    ASSERT_FALSE(file.isEmpty());
    const std::vector<int64_t> row = {1030000, 1990000, 430000, 1230000};
    std::vector<int> expected;
    for (int64_t t : ContentTimes(k))
        if (ClockOf(t) >= ShownAt(k, row.back()))
            expected.push_back(ClockOf(t));
    for (const Row how : {Row::BackToBack, Row::EachShown, Row::Parked, Row::WhileSecondReaderHeld}) {
        SCOPED_TRACE(RowName(how));
        rec.Clear();
        // A held reader never outlives the case: the gated player opens it
        // at its end.
        auto gate = std::make_shared<GatedBesideFile::Gate>();
        if (how != Row::WhileSecondReaderHeld)
            gate->Open();
        GatedPlayer gated(file, gate);
        ASSERT_EQ(gated.opened, 1u);
        CZMRef<IZMPlayer2>& p = gated.player;
        ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
        size_t mark = 0;
        if (how == Row::Parked) {
            ASSERT_EQ(p->Pause(), 1u);
            for (int64_t t : row) {
                ASSERT_EQ(p->Seek(uint64_t(t)), 1u);
                mark = rec.Count();
                ASSERT_EQ(p->ShowVideoFrame(), 1u);
            }
            ASSERT_EQ(p->Play(), 1u);
        } else {
            ASSERT_EQ(p->Play(), 1u);
            ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
            for (int64_t t : row) {
                // Pictures come from the worker, which runs the seek between
                // two of them: those after it are the seek's.
                SCOPED_TRACE(testing::Message() << "seek to " << t);
                // The seek runs on the worker between two loop turns: one
                // picture may still come from before it.
                mark = rec.Count();
                const auto asked = std::chrono::steady_clock::now();
                ASSERT_EQ(p->Seek(uint64_t(t)), 1u);
                const int64_t played = int64_t(p->GetPlayTime());
                // Playing goes on from the seek while it is asked and answered:
                // on a loaded machine that can be more than a picture.
                const int64_t since =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked)
                        .count();
                // The target, or the picture shown for it.
                EXPECT_GE(played + 1000, t);
                EXPECT_LE(played, t + kFrame + since);
                if (how == Row::EachShown) {
                    ASSERT_TRUE(WaitUntil(
                        [&] {
                            const std::vector<int> v = Distinct(rec.Frames(), mark);
                            return std::find(v.begin(), v.end(), ShownAt(k, t)) != v.end();
                        },
                        kPatience))
                        << "its picture never came";
                }
            }
            gate->Open();
        }
        ASSERT_TRUE(WaitUntil([&] { return p->IsCompleted() == 1; }, kPatience)) << "the media never ended";
        std::vector<int> shown = Distinct(rec.Frames(), mark);
        if (how != Row::Parked && shown.size() == expected.size() + 1)
            shown.erase(shown.begin()); // shown before the last seek ran
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(p->Close(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineEnds, ::testing::Range(size_t(0), std::size(kKinds)), KindName);

// Without pictures, a seek past the end, playing or parked, ends the media
// at once with the position at the line's end, not 0.
TEST(LineEndsSound, ASeekPastTheEndKeepsThePositionAtTheEnd)
{
    SilentOutput silent;
    const QString file = pipetest::MakeMedia("ends_sound.m4a", Sound() + QStringList{"-c:a", "aac"});
    ASSERT_FALSE(file.isEmpty());
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "parked");
        CZMRef<IZMPlayer2> p(OpenPlayer(file));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->HasVideo(), 0u);
        const uint64_t length = p->GetDuration();
        ASSERT_GT(length, 0u);
        ASSERT_EQ(playing ? p->Play() : p->Pause(), 1u);
        ASSERT_EQ(p->Seek(length + 5000000), 1u);
        EXPECT_EQ(p->GetPlayTime(), length);
        if (!playing) {
            ASSERT_EQ(p->Play(), 1u);
        }
        ASSERT_TRUE(WaitUntil([&] { return p->IsCompleted() == 1; }, kPatience)) << "the media never ended";
        EXPECT_EQ(p->GetPlayTime(), length);
        EXPECT_EQ(p->Close(), 1u);
    }
}
