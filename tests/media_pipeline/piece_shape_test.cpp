// A later piece of another picture shape keeps its shape: the round disc of
// a 240x240 piece joined after a 320x180 one stays round (to within 3 %)
// in every output, where it is padded into the first piece's frame, and in
// the pictures the media information and the player's snapshot hand out; no
// picture is lost.
#include "api/vantrel.h"
#include "disc_shape.h"
#include "ffprobe_json.h"
#include "line_sources.h"
#include "pipeline_support.h"
#include "player_support.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <algorithm>

using namespace linesources;
using discshape::DiscShape;
using discshape::DiscShapes;

namespace {

constexpr double kSameShape = 0.03;
constexpr int kPictures = 100; // two pieces of 2 s at 25 fps

// Converted into `container`, every picture comes out with its disc round
// (`first`: how the pictures of the first half are named).
void ExpectEveryDiscRound(const QString& in, const QString& out, const QString& container, const char* first)
{
    pipetest::Conversion how;
    how.container = container;
    const pipetest::ConversionResult r = pipetest::Convert(in, out, how);
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.stopped, 1u);
    const std::vector<double> shapes = DiscShapes(out);
    EXPECT_EQ(shapes.size(), size_t(kPictures));
    for (size_t i = 0; i < shapes.size(); ++i)
        EXPECT_NEAR(shapes[i], 1.0, kSameShape) << "picture " << i << (i < kPictures / 2 ? first : "");
}

class PieceShapes : public ::testing::TestWithParam<const char*> {};

TEST_P(PieceShapes, TheDiscOfEveryPieceStaysRound)
{
    const QString container = GetParam();
    const QString in = ShapeChange(false);
    ASSERT_FALSE(in.isEmpty());
    const QString extension = container == "matroska" ? "mkv" : container;
    ExpectEveryDiscRound(in, pipetest::ScratchPath("piece_shape." + extension), container, " (first piece)");
}

// So does a later Ogg file of another shape, read by a reader of its own.
TEST(PieceShapesOgg, TheDiscOfEveryFileStaysRound)
{
    const QString in = JoinedOggShapeChange();
    ASSERT_FALSE(in.isEmpty());
    for (const char* container : {"matroska", "mp4"}) {
        SCOPED_TRACE(container);
        ExpectEveryDiscRound(in, pipetest::ScratchPath(QString("piece_shape_ogg.%1").arg(container)), container,
                             " (first file)");
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, PieceShapes, ::testing::Values("mp4", "matroska", "avi", "flv", "swf"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

uint32_t Get32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

// A picture for a time in either piece, at the source's size (asked as 0 x
// 0) and at another, in any order: at the size asked, the disc round.
TEST(PieceShapesPictures, APictureForATimeKeepsItsPiecesShapeAtTheSizeAsked)
{
    const QString in = ShapeChange(false);
    ASSERT_FALSE(in.isEmpty());
    void* h = Info_Create(0xFFFFFFFF);
    ASSERT_EQ(Info_Open(h, in.toUtf8().constData()), 1u);
    const int sourceWidth = int(Info_GetVideoWidth(h)), sourceHeight = int(Info_GetVideoHeight(h));
    EXPECT_EQ(sourceWidth, 320);
    EXPECT_EQ(sourceHeight, 180);
    const struct {
        uint64_t time;
        uint32_t width, height;
    } kAsks[] = {{1000000, 0, 0}, {3000000, 0, 0}, {3000000, 640, 360}, {3000000, 0, 0}, {1000000, 480, 270},
                 {1000000, 0, 0}};
    for (const auto& a : kAsks) {
        SCOPED_TRACE(testing::Message() << a.time << " µs at " << a.width << "x" << a.height);
        uint8_t* bmp = Info_GetVideoImage(h, a.time, 0, a.width, a.height);
        ASSERT_NE(bmp, nullptr);
        const int width = int(Get32(bmp + 18)), height = -int(int32_t(Get32(bmp + 22)));
        EXPECT_EQ(width, a.width ? int(a.width) : sourceWidth);
        EXPECT_EQ(height, a.height ? int(a.height) : sourceHeight);
        const uint8_t* pixels = bmp + Get32(bmp + 10);
        const std::optional<double> shape =
            DiscShape(width, height, [&](int x, int y) { return pixels[(size_t(y) * width + x) * 4 + 1]; });
        ASSERT_TRUE(shape.has_value());
        EXPECT_NEAR(*shape, 1.0, kSameShape);
        Info_FreeVideoImage(h, bmp);
    }
    Info_Release(h);
}

// The player's snapshot after a parked seek into either piece, at the shown
// size (asked as 0 x 0) and at another, in any order: the disc round.
TEST(PieceShapesPictures, APlayerSnapshotKeepsItsPiecesShapeAtTheSizeAsked)
{
    const QString in = ShapeChange(false);
    ASSERT_FALSE(in.isEmpty());
    CZMRef<IZMPlayer2> p(playertest::OpenPlayer(in));
    ASSERT_TRUE(p);
    const struct {
        uint64_t time;
        uint32_t width, height;
    } kAsks[] = {{1000000, 0, 0}, {3000000, 0, 0}, {3000000, 640, 360}, {1000000, 480, 270}, {3000000, 0, 0}};
    for (const auto& a : kAsks) {
        SCOPED_TRACE(testing::Message() << a.time << " µs at " << a.width << "x" << a.height);
        ASSERT_EQ(p->Seek(a.time), 1u);
        uint8_t* bmp = p->CaptureVideoImage(a.width, a.height);
        ASSERT_NE(bmp, nullptr);
        const int width = int(Get32(bmp + 18)), height = -int(int32_t(Get32(bmp + 22)));
        EXPECT_EQ(width, a.width ? int(a.width) : 320);
        EXPECT_EQ(height, a.height ? int(a.height) : 180);
        const uint8_t* pixels = bmp + Get32(bmp + 10);
        const std::optional<double> shape =
            DiscShape(width, height, [&](int x, int y) { return pixels[(size_t(y) * width + x) * 4 + 1]; });
        ASSERT_TRUE(shape.has_value());
        EXPECT_NEAR(*shape, 1.0, kSameShape);
        p->FreeVideoImage(bmp);
    }
    EXPECT_EQ(p->Close(), 1u);
}

} // namespace
