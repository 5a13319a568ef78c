// Length and seeking of MPEG-TS and FLV files whose times do not run on by
// themselves (pieces joined byte after byte that each start their times
// again, a clip with a pause of 12 s): the player's and the converter's
// length is the line the file plays on, and a seek or a split takes a time on
// that line, landing on the picture that playing through shows at that time.
// Pictures are known by their content (each carries its number), the player
// runs on the engine's clock stepped by hand.
#include "api/vantrel.h"
#include "base/zmclock.h"
#include "joined_media.h"
#include "pipeline/izmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"
#include "ffprobe_json.h"

#include <gtest/gtest.h>

#include <QSize>

#include <memory>
#include <vector>

using namespace playertest;
using namespace joinedtest;

namespace {

constexpr uint64_t kTolerance = 1000; // rounding of the file's 90 kHz times

struct LineCase {
    const char* name;
    QString (*make)();
    int pictures;                // all of them, numbered 0.. in the order shown
    std::vector<int> targets;    // pictures sought, by their line time
};

QString ThreePieces()
{
    return Joined("line_three.ts", {Piece(0, 64, 48, false), Piece(kPiecePictures, 64, 48, false),
                                    Piece(2 * kPiecePictures, 64, 48, false)});
}

QString MiddleLarger()
{
    return Joined("line_larger.ts", {Piece(0, 64, 48, false), Piece(kPiecePictures, 96, 72, false),
                                     Piece(2 * kPiecePictures, 64, 48, false)});
}

QString ThreePiecesWithSound()
{
    return Joined("line_three_sound.ts", {Piece(0, 64, 48, true), Piece(kPiecePictures, 64, 48, true),
                                          Piece(2 * kPiecePictures, 64, 48, true)});
}

// 30 pictures, those from 15 on 12 s later: the pause is closed up on the line.
QString Paused()
{
    return joinedtest::Paused("line_pause.ts", 30, 15, 12000000);
}

QString PausedFlv()
{
    return joinedtest::Paused("line_pause.flv", 30, 15, 12000000, "flv");
}

const LineCase kCases[] = {
    {"three joined pieces", &ThreePieces, 3 * kPiecePictures, {21, 37, 16, 5, 32}},
    {"joined pieces, the middle one larger", &MiddleLarger, 3 * kPiecePictures, {21, 37, 16}},
    {"a pause of 12 s", &Paused, 30, {20, 27, 15, 9}},
    {"a pause of 12 s in FLV", &PausedFlv, 30, {20, 27, 15}},
};

} // namespace

class LineSeek : public ::testing::Test {
protected:
    SilentOutput silent;
    Recorder rec;
};

// Played through picture by picture, each picture comes one step after the
// one before: that is the line the length and the seeks are held to.
TEST_F(LineSeek, PlayerLengthAndSeekFollowTheLine)
{
    for (const LineCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString file = c.make();
        ASSERT_FALSE(file.isEmpty());
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        rec.Clear();
        CZMRef<IZMPlayer2> p(OpenPlayer(file));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->HasAudio(), 0u);
        ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
        ASSERT_EQ(p->CanSeek(), 1u);
        // The length: all pictures, one step each (within a picture).
        EXPECT_NEAR(double(p->GetDuration()), double(uint64_t(c.pictures) * kFrame), double(kFrame));

        ASSERT_EQ(p->Play(), 1u);
        ASSERT_NE(StepPictures(clock, rec, size_t(c.pictures), kFrame), -1);
        const std::vector<Delivered> through = rec.Frames();
        ASSERT_EQ(through.size(), size_t(c.pictures));
        for (size_t i = 0; i < through.size(); ++i) {
            ASSERT_EQ(through[i].number, int(i)) << "played through";
            ASSERT_NEAR(double(through[i].time), double(through[0].time + i * kFrame), double(kTolerance)) << i;
        }
        EXPECT_LE(through.back().time, p->GetDuration());

        // Parked, each seek shows the picture playing through showed at that
        // time (on it, and half a picture before it).
        ASSERT_EQ(p->Pause(), 1u);
        for (int n : c.targets) {
            for (uint64_t early : {uint64_t(0), kFrame / 2}) {
                const uint64_t target = through[size_t(n)].time - early;
                SCOPED_TRACE(testing::Message() << "picture " << n << ", at " << target);
                ASSERT_EQ(p->Seek(target), 1u);
                const Delivered shown = Shown(p.get(), rec);
                EXPECT_EQ(shown.number, n);
                EXPECT_NEAR(double(shown.time), double(through[size_t(n)].time), double(kTolerance));
            }
        }

        // Sought into the last piece and played on: the pictures follow one
        // another to the end, the position only forward from the time asked.
        const int from = c.targets.front();
        const uint64_t target = through[size_t(from)].time;
        ASSERT_EQ(p->Seek(target), 1u);
        rec.Clear();
        ASSERT_EQ(p->Play(), 1u);
        std::vector<uint64_t> positions;
        ASSERT_NE(StepPictures(clock, rec,
                               [&] {
                                   positions.push_back(p->GetPlayTime());
                                   return rec.Count() >= size_t(c.pictures - from);
                               },
                               kFrame),
                  -1);
        const std::vector<Delivered> after = rec.Frames();
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].number, from + int(i)) << i;
            EXPECT_NEAR(double(after[i].time), double(through[size_t(from) + i].time), double(kTolerance)) << i;
        }
        for (size_t i = 1; i < positions.size(); ++i)
            EXPECT_GE(positions[i], positions[i - 1]) << "the position went back at step " << i;
        ASSERT_FALSE(positions.empty());
        EXPECT_GE(positions.front() + kFrame, target);
        EXPECT_EQ(p->Close(), 1u);
    }
}

namespace {

constexpr int kSide = 64, kTall = 48;

// The numbers of every picture ffmpeg decodes from a file, in order (each
// brought to 64x48 first).
std::vector<int> PictureNumbers(const QString& path)
{
    QByteArray out;
    testsupport::runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", path, "-fps_mode",
                                       "passthrough", "-vf", QString("scale=%1:%2").arg(kSide).arg(kTall), "-f",
                                       "rawvideo", "-pix_fmt", "bgra", "-"},
                            &out);
    const int size = kSide * kTall * 4;
    std::vector<int> numbers;
    for (int at = 0; at + size <= out.size(); at += size)
        numbers.push_back(NumberOf(reinterpret_cast<const uint8_t*>(out.constData() + at), kSide * 4, kSide, kTall));
    return numbers;
}

std::vector<int> Range(int first, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(first + i);
    return v;
}

} // namespace

// The converter's length is the line's; a split takes its start and length
// on the line and keeps the pictures shown there, whichever piece they are in.
TEST(LineSplit, ConverterLengthAndSplitFollowTheLine)
{
    struct SplitCase {
        const char* name;
        QString (*make)();
        int pictures;
        int first; // the split's first picture
        int count; // and how many it keeps
        // The pictures begin this late in the file: the sound starts with
        // the encoder's delay frame before them.
        uint64_t lead;
    };
    const uint64_t soundLead = kSoundFrame * 1000000 / kSoundRate;
    const SplitCase cases[] = {
        {"three joined pieces, from the second into the third", &ThreePieces, 3 * kPiecePictures, 20, 16, 0},
        {"joined pieces with a larger middle one, inside the third", &MiddleLarger, 3 * kPiecePictures, 36, 8, 0},
        {"joined pieces with sound, from the second into the third", &ThreePiecesWithSound, 3 * kPiecePictures, 24,
         16, soundLead},
        {"after a pause of 12 s", &Paused, 30, 18, 8, 0},
        {"after a pause of 12 s in FLV", &PausedFlv, 30, 18, 8, 0},
    };
    int n = 0;
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = c.make();
        ASSERT_FALSE(in.isEmpty());
        // A high rate keeps each picture's grey, which is its number.
        pipetest::Conversion whole;
        whole.configure = [](void* cfg) { Config_SetVideoBitRate(cfg, 4000); };
        const pipetest::ConversionResult all =
            pipetest::Convert(in, pipetest::ScratchPath(QString("line_whole%1.mp4").arg(n)), whole);
        ASSERT_EQ(all.opened, 1u);
        EXPECT_EQ(all.completed, 1u);
        EXPECT_NEAR(double(all.duration), double(uint64_t(c.pictures) * kFrame), double(kFrame));

        pipetest::Conversion split = whole;
        split.split = true;
        // Half a picture short of the next: the range holds `count` pictures.
        split.splitStart = uint64_t(c.first) * kFrame + c.lead;
        split.splitLength = uint64_t(c.count) * kFrame - kFrame / 2;
        const QString out = pipetest::ScratchPath(QString("line_split%1.mp4").arg(n++));
        const pipetest::ConversionResult r = pipetest::Convert(in, out, split);
        ASSERT_EQ(r.opened, 1u);
        ASSERT_EQ(r.splitAccepted, 1u);
        EXPECT_EQ(r.completed, 1u);
        EXPECT_EQ(PictureNumbers(out), Range(c.first, c.count));
        EXPECT_NEAR(pipetest::FirstPacketSeconds(out, "video"), 0.0, 0.002);
        // Sound, where there is some, goes with the pictures kept.
        if (r.hasAudio == 1) {
            EXPECT_NEAR(pipetest::StreamSeconds(out, "audio"), c.count * kFrame / 1e6, 0.1);
        }
    }
}

// The media information answers on the same line: its length, and the
// picture it gives for a time is the one the player shows there.
TEST(LineInfo, LengthAndPictureFollowTheLine)
{
    struct InfoCase {
        const char* name;
        QString (*make)();
        int pictures;
        std::vector<int> shown; // pictures asked for by their line time
    };
    const InfoCase cases[] = {
        {"three joined pieces", &ThreePieces, 3 * kPiecePictures, {37, 21, 3}},
        {"a pause of 12 s", &Paused, 30, {20, 15, 4}},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.make();
        ASSERT_FALSE(file.isEmpty());
        std::unique_ptr<void, void (*)(void*)> info(Info_Create(0xFFFFFFFF), &Info_Release);
        void* h = info.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Info_Open(h, file.toStdString().c_str()), 1u);
        EXPECT_NEAR(double(Info_GetDuration(h)), double(uint64_t(c.pictures) * kFrame), double(kFrame));
        for (int n : c.shown) {
            SCOPED_TRACE(testing::Message() << "picture " << n);
            // The first picture shown from a little before its time is it.
            uint8_t* image = Info_GetVideoImage(h, uint64_t(n) * kFrame - kFrame / 2, 0, kSide, kTall);
            EXPECT_NE(image, nullptr);
            if (!image)
                continue;
            // A BMP file: a 54-byte header, then the rows top-down.
            EXPECT_EQ(NumberOf(image + 54, kSide * 4, kSide, kTall), n);
            Info_FreeVideoImage(h, image);
        }
    }
}
