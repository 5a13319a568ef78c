// Two pieces joined on the same ids and tables that differ only in their
// streams' parameters (the sound's rate and channels, the picture's size or
// its pixels' aspect), their times running on or starting again: every
// output (mp4, mkv, avi, flv, swf) keeps every picture in order, each in its
// shape, and the sound whole, each burst beside the picture of its content
// time; the player and the media information show every piece's pictures in
// their shape, and the player's sound stays beside them.
#include "api/vantrel.h"
#include "base/zmclock.h"
#include "disc_shape.h"
#include "ffprobe_json.h"
#include "line_sources.h"
#include "picture_clock.h"
#include "piece_sources.h"
#include "pipeline/izmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace playertest;
using piecesources::ParamChange;

namespace {

constexpr int kPictures = 100;          // two pieces of 2 s at 25 fps
constexpr int kPicture = 4;             // hundredths of a second a picture
constexpr double kSeconds = 4.0;
constexpr double kSameShape = 0.03;
constexpr double kSoundBeside = 0.03;

struct ParamsCase {
    const char* name;
    ParamChange change;
    bool restart;
    piecesources::PieceFormat format = piecesources::PieceFormat::kTs;
    // The player's pictures for a time are checked too. A program stream's
    // plain seek may land at the next key frame, which is not the pieces'
    // doing.
    bool seek = true;
};

using piecesources::PieceFormat;

const ParamsCase kCases[] = {
    {"sound 48 kHz stereo then 44.1 kHz mono, times running on", ParamChange::kSoundRate, false},
    {"sound 48 kHz stereo then 44.1 kHz mono, times starting again", ParamChange::kSoundRate, true},
    {"pictures 128x72 then 96x96, times running on", ParamChange::kPictureSize, false},
    {"pictures 128x72 then 96x96, times starting again", ParamChange::kPictureSize, true},
    {"square pixels then pixels 4:3 wide, times running on", ParamChange::kPixelAspect, false},
    {"square pixels then pixels 4:3 wide, times starting again", ParamChange::kPixelAspect, true},
    {"FLV, sound 48 kHz stereo then 44.1 kHz mono, times running on", ParamChange::kSoundRate, false, PieceFormat::kFlv},
    {"FLV, sound 48 kHz stereo then 44.1 kHz mono, times starting again", ParamChange::kSoundRate, true,
     PieceFormat::kFlv},
    {"FLV, pictures 128x72 then 96x96, times running on", ParamChange::kPictureSize, false, PieceFormat::kFlv},
    {"FLV, pictures 128x72 then 96x96, times starting again", ParamChange::kPictureSize, true, PieceFormat::kFlv},
    {"FLV, square pixels then pixels 4:3 wide, times running on", ParamChange::kPixelAspect, false, PieceFormat::kFlv},
    {"program stream, MP2 48 kHz stereo then 44.1 kHz mono, times running on", ParamChange::kSoundRate, false,
     PieceFormat::kPs, false},
    {"program stream, MPEG-2 128x72 then 96x96, times running on", ParamChange::kPictureSize, false, PieceFormat::kPs,
     false},
    {"program stream, MPEG-2 square pixels then pixels 4:3 wide, times running on", ParamChange::kPixelAspect, false,
     PieceFormat::kPs, false},
    {"program stream, MPEG-2 128x72 then 96x96, times starting again", ParamChange::kPictureSize, true, PieceFormat::kPs,
     false},
};

void PrintTo(const ParamsCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<int> AllClocks()
{
    std::vector<int> v;
    for (int i = 0; i < kPictures; ++i)
        v.push_back(i * kPicture);
    return v;
}

std::string Text(const std::vector<int>& v)
{
    std::string s;
    for (int x : v)
        s += std::to_string(x) + " ";
    return s;
}

uint32_t Get32(const uint8_t* b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The disc's shape in a BMP the engine hands out (its rows of BGRA).
std::optional<double> ShapeInBmp(const uint8_t* bmp)
{
    const int width = int(Get32(bmp + 18)), height = -int(int32_t(Get32(bmp + 22)));
    const uint8_t* pixels = bmp + Get32(bmp + 10);
    return discshape::DiscShape(width, height,
                                [&](int x, int y) { return pixels[(size_t(y) * width + x) * 4 + 1]; });
}

class PieceParams : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(PieceParams, EveryOutputKeepsEveryPictureInItsShapeAndTheSoundBesideIt)
{
    const ParamsCase& c = GetParam();
    const QString in = piecesources::ParamsChange(c.change, c.restart, true, c.format);
    ASSERT_FALSE(in.isEmpty());
    const int width = c.change == ParamChange::kPixelAspect ? 96 : 128;
    const int height = 72;
    for (const char* container : {"mp4", "matroska", "avi", "flv", "swf"}) {
        SCOPED_TRACE(container);
        pipetest::Conversion how;
        how.container = container;
        // Enough for the clock's small blocks to come through every encoder.
        how.configure = [](void* cfg) { Config_SetVideoBitRate(cfg, 4000); };
        const QString out = pipetest::ScratchPath(QString("piece_params_%1_%2_%3.%4").arg(int(c.change))
                                                      .arg(c.restart ? 1 : 0)
                                                      .arg(int(c.format))
                                                      .arg(std::string(container) == "matroska" ? "mkv" : container));
        const pipetest::ConversionResult r = pipetest::Convert(in, out, how);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.stopped, 1u);
        EXPECT_EQ(r.lostPictures, 0u);
        const std::vector<int> clocks = pictureclock::ReadFile(out, width, height);
        EXPECT_EQ(clocks, AllClocks()) << Text(clocks);
        EXPECT_NEAR(pipetest::StreamSeconds(out, "audio"), kSeconds, 0.1);
        const std::vector<double> shapes = discshape::DiscShapes(out);
        EXPECT_EQ(shapes.size(), size_t(kPictures));
        for (size_t i = 0; i < shapes.size(); ++i)
            EXPECT_NEAR(shapes[i], 1.0, kSameShape) << "picture " << i;
        const std::vector<double> shown = testsupport::frameTimes(out);
        const std::vector<double> bursts = linesources::BurstStarts(out);
        EXPECT_EQ(bursts.size(), size_t(kSeconds * 1e6 / linesources::kBeepEvery));
        ASSERT_EQ(clocks.size(), shown.size());
        for (size_t b = 0; b < bursts.size(); ++b) {
            const int clock = int(b * linesources::kBeepEvery / 10000);
            for (size_t i = 0; i < clocks.size(); ++i)
                if (clocks[i] == clock) {
                    EXPECT_NEAR(bursts[b], shown[i], kSoundBeside) << "the burst at " << clock / 100.0 << " s";
                    break;
                }
        }
    }
}

// Played through, every picture comes in order and in its shape, and the
// media information's picture for a time in either piece is that piece's,
// in its shape, at the source's size.
TEST_P(PieceParams, ThePlayerAndTheMediaInformationShowEveryPieceInItsShape)
{
    const ParamsCase& c = GetParam();
    const QString in = piecesources::ParamsChange(c.change, c.restart, false, c.format);
    ASSERT_FALSE(in.isEmpty());
    {
        SilentOutput silent;
        Recorder rec;
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        CZMRef<IZMPlayer2> p(OpenPlayer(in));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
        EXPECT_NEAR(double(p->GetDuration()), kSeconds * 1e6, 40000.0);
        ASSERT_EQ(p->Play(), 1u);
        StepPictures(clock, rec, size_t(kPictures), 40000);
        std::vector<int> clocks;
        for (const Delivered& d : rec.Frames())
            clocks.push_back(d.clock);
        EXPECT_EQ(clocks, AllClocks()) << Text(clocks);
        ASSERT_EQ(p->Pause(), 1u);
        if (!c.seek) {
            EXPECT_EQ(p->Close(), 1u);
            return;
        }
        for (uint64_t t : {3000000ull, 1000000ull}) {
            SCOPED_TRACE(testing::Message() << "snapshot at " << t);
            ASSERT_EQ(p->Seek(t), 1u);
            uint8_t* bmp = p->CaptureVideoImage(0, 0);
            ASSERT_NE(bmp, nullptr);
            const std::optional<double> shape = ShapeInBmp(bmp);
            ASSERT_TRUE(shape.has_value());
            EXPECT_NEAR(*shape, 1.0, kSameShape);
            p->FreeVideoImage(bmp);
        }
        EXPECT_EQ(p->Close(), 1u);
    }
    void* h = Info_Create(0xFFFFFFFF);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Info_Open(h, in.toUtf8().constData()), 1u);
    EXPECT_NEAR(double(Info_GetDuration(h)), kSeconds * 1e6, 40000.0);
    for (uint64_t t : {1000000ull, 3000000ull, 1000000ull}) {
        SCOPED_TRACE(testing::Message() << "picture for " << t);
        uint8_t* bmp = Info_GetVideoImage(h, t, 0, 0, 0);
        ASSERT_NE(bmp, nullptr);
        const int width = int(Get32(bmp + 18)), height = -int(int32_t(Get32(bmp + 22)));
        const uint8_t* pixels = bmp + Get32(bmp + 10);
        EXPECT_EQ(pictureclock::ReadBgra(pixels, width, height, width * 4).value_or(-1), int(t / 10000));
        const std::optional<double> shape = ShapeInBmp(bmp);
        ASSERT_TRUE(shape.has_value());
        EXPECT_NEAR(*shape, 1.0, kSameShape) << width << "x" << height;
        Info_FreeVideoImage(h, bmp);
    }
    Info_Release(h);
}

// Played, the sound of both pieces comes out whole on the sound's own clock
// (the samples the output played), in whatever rate and channels the
// output was opened with: a burst every half second of content, each within
// 0.03 s of the picture whose clock reads its time. Both clocks are moved
// by hand, a picture at a time.
TEST_P(PieceParams, PlayedTheSoundOfEveryPieceIsBesideItsPictures)
{
    const ParamsCase& c = GetParam();
    const QString in = piecesources::ParamsChange(c.change, c.restart, true, c.format);
    ASSERT_FALSE(in.isEmpty());
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    HandPlayedSound sound;
    Recorder rec;
    CZMRef<IZMPlayer2> p(OpenPlayer(in));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->HasAudio(), 1u);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    ASSERT_EQ(p->Play(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 1; }, kPatience));
    const uint64_t rate = sound.Rate();
    ASSERT_GT(rate, 0u);
    constexpr uint64_t kStep = 40000;
    const uint64_t step = rate * kStep / 1000000;
    // Short of the sound's end, where the output waits for sound that no
    // longer comes.
    for (uint64_t played = step; played <= uint64_t((kSeconds - 0.2) * double(rate)); played += step) {
        clock.Advance(kStep);
        ASSERT_TRUE(sound.PlayTo(played)) << "the sound stopped at " << double(played) / double(rate) << " s";
    }
    const std::vector<Delivered> shown = rec.Frames();
    EXPECT_EQ(p->Close(), 1u);
    const std::vector<double> bursts = linesources::BurstStartsIn(sound.Played(), int(rate));
    // One every half second up to the last played, 3.5 s.
    ASSERT_EQ(bursts.size(), size_t(kSeconds * 1e6 / linesources::kBeepEvery))
        << testing::PrintToString(bursts);
    // The picture of each burst's content time, on the line the pictures
    // were shown on; the line starts with the first picture's clock 0.
    ASSERT_FALSE(shown.empty());
    ASSERT_EQ(shown.front().clock, 0);
    // The line time of a content time: the picture that shows the last
    // clock not after it, plus the rest; none past the last shown.
    size_t compared = 0;
    for (size_t b = 0; b < bursts.size(); ++b) {
        const int want = int(b * linesources::kBeepEvery / 10000);
        const Delivered* best = nullptr;
        for (const Delivered& d : shown)
            if (d.clock >= 0 && d.clock <= want && (!best || d.clock > best->clock))
                best = &d;
        if (!best || shown.back().clock < want)
            continue; // not shown yet when the playing stopped
        const double picture = double(best->time - shown.front().time) / 1e6 + (want - best->clock) / 100.0;
        EXPECT_NEAR(bursts[b], picture, kSoundBeside) << "the burst at " << want / 100.0 << " s";
        ++compared;
    }
    EXPECT_GE(compared, bursts.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(Sources, PieceParams, ::testing::ValuesIn(kCases));

} // namespace
