// Every piece a joined file holds is read: FLV files joined with `cat` (each
// keeps its own file header) or by a tool that drops the later headers.
// Each picture carries its content time (picture_clock.h), so play-through,
// seeks, a split, a conversion and the length can all be held to it: the
// pieces' own times start again, the content runs on. A TS piece whose
// video is in another codec under the same stream id is counted as lost.
#include "api/vantrel.h"
#include "base/izmstream.h"
#include "base/zmclock.h"
#include "demux/izmdemuxer.h"
#include "joined_media.h"
#include "picture_clock.h"
#include "pipeline/izmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"
#include "ffprobe_json.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace playertest;
using namespace joinedtest;

namespace {

constexpr int kPicture = 4;          // hundredths of a second a picture (25 a second)
constexpr uint64_t kHundredth = 10000; // microseconds
constexpr double kPieceSeconds = 2.0;
constexpr int kPiecePicturesHere = 50;
constexpr uint64_t kTolerance = 2000; // FLV counts milliseconds

struct PiecesCase {
    const char* name;
    QString (*make)(bool sound);
    int pieces;
    std::vector<int> seeks; // content times asked for, hundredths
    int splitFrom, splitLength;
};

QStringList FlvPieces(bool sound)
{
    return {ClockPiece(0, kPieceSeconds, "h264", "flv", sound),
            ClockPiece(kPieceSeconds, kPieceSeconds, "h264", "flv", sound)};
}

QString FlvKeepingHeaders(bool sound)
{
    return JoinedFlv(QString("pieces_headers_%1.flv").arg(sound), FlvPieces(sound), true);
}

QString FlvWithoutHeaders(bool sound)
{
    return JoinedFlv(QString("pieces_no_headers_%1.flv").arg(sound), FlvPieces(sound), false);
}

const PiecesCase kCases[] = {
    {"two FLV files joined with cat", &FlvKeepingHeaders, 2, {200, 264, 116, 380, 0}, 260, 80},
    {"two FLV files joined without the second header", &FlvWithoutHeaders, 2, {200, 264, 116, 380}, 160, 80},
};

int Pictures(const PiecesCase& c)
{
    return c.pieces * kPiecePicturesHere;
}

// The clocks of every picture ffmpeg decodes from a file, in order.
std::vector<int> ClocksOf(const QString& path)
{
    QByteArray out;
    testsupport::runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", path, "-fps_mode",
                                       "passthrough", "-vf", QString("scale=%1:%2").arg(kClockWidth).arg(kClockHeight),
                                       "-f", "rawvideo", "-pix_fmt", "bgra", "-"},
                            &out);
    const int size = kClockWidth * kClockHeight * 4;
    std::vector<int> clocks;
    for (int at = 0; at + size <= out.size(); at += size)
        clocks.push_back(pictureclock::ReadBgra(reinterpret_cast<const uint8_t*>(out.constData() + at), kClockWidth,
                                                kClockHeight, kClockWidth * 4)
                             .value_or(-1));
    return clocks;
}

std::vector<int> Clocks(int from, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(from + i * kPicture);
    return v;
}

std::vector<int> ClocksDelivered(const std::vector<Delivered>& frames)
{
    std::vector<int> v;
    for (const Delivered& d : frames)
        v.push_back(d.clock);
    return v;
}

} // namespace

class JoinedPieces : public ::testing::Test {
protected:
    SilentOutput silent;
    Recorder rec;
};

// Played through, every piece's pictures come in content order, each on the
// line as far from the first as its content time says; the length is the
// whole line, and a seek (parked) to a picture's time shows that picture.
TEST_F(JoinedPieces, PlayerShowsEveryPieceOnOneLine)
{
    for (const PiecesCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Pictures only: the engine clock alone paces them.
        const QString file = c.make(false);
        ASSERT_FALSE(file.isEmpty());
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        rec.Clear();
        CZMRef<IZMPlayer2> p(OpenPlayer(file));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->HasAudio(), 0u);
        ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
        const int pictures = Pictures(c);
        EXPECT_NEAR(double(p->GetDuration()), pictures * kPicture * double(kHundredth), double(kFrame));

        ASSERT_EQ(p->Play(), 1u);
        const int steps = StepPictures(clock, rec, size_t(pictures), kFrame);
        const std::vector<Delivered> through = rec.Frames();
        ASSERT_NE(steps, -1) << "pictures shown: " << testing::PrintToString(ClocksDelivered(through));
        ASSERT_EQ(ClocksDelivered(through), Clocks(0, pictures)) << "played through";
        const uint64_t origin = through.front().time;
        for (const Delivered& d : through)
            ASSERT_NEAR(double(d.time), double(origin + uint64_t(d.clock) * kHundredth), double(kTolerance));

        ASSERT_EQ(p->Pause(), 1u);
        for (int t : c.seeks) {
            SCOPED_TRACE(testing::Message() << "seek to " << t << " hundredths");
            ASSERT_EQ(p->Seek(origin + uint64_t(t) * kHundredth), 1u);
            const Delivered shown = Shown(p.get(), rec);
            EXPECT_EQ(shown.clock, t);
            EXPECT_NEAR(double(shown.time), double(origin + uint64_t(t) * kHundredth), double(kTolerance));
        }
        EXPECT_EQ(p->Close(), 1u);
    }
}

// Converted whole, every piece's pictures are kept and the sound with them;
// the length and the progress reach the end of the last piece, and a split
// takes its range on the same line.
TEST(JoinedPiecesConversion, EveryPieceIsConvertedAndSplit)
{
    int n = 0;
    for (const PiecesCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString in = c.make(true);
        ASSERT_FALSE(in.isEmpty());
        const int pictures = Pictures(c);
        const double seconds = pictures * kPicture / 100.0;

        pipetest::Conversion whole;
        whole.configure = [](void* cfg) { Config_SetVideoBitRate(cfg, 4000); };
        const QString out = pipetest::ScratchPath(QString("pieces_whole%1.mp4").arg(n));
        const pipetest::ConversionResult all = pipetest::Convert(in, out, whole);
        ASSERT_EQ(all.opened, 1u);
        EXPECT_EQ(all.completed, 1u);
        EXPECT_EQ(all.stopped, 1u);
        EXPECT_NEAR(all.duration / 1e6, seconds, 0.1);
        ASSERT_FALSE(all.progress.empty());
        EXPECT_NEAR(all.progress.back() / 1e6, seconds, 0.1);
        EXPECT_EQ(ClocksOf(out), Clocks(0, pictures));
        // The sound goes on to the end of the pictures, beside them.
        EXPECT_NEAR(pipetest::StreamSeconds(out, "audio"), pipetest::StreamSeconds(out, "video"), 0.1);

        pipetest::Conversion split = whole;
        split.split = true;
        // The pictures begin some 21 ms late on the line (the sound starts
        // with the encoder's delay frame before them): a start a quarter of
        // a picture after the first one's content time lies before it.
        split.splitStart = uint64_t(c.splitFrom) * kHundredth + kFrame / 4;
        // Half a picture short of the next: the range holds its pictures.
        split.splitLength = uint64_t(c.splitLength) * kHundredth - kFrame / 2;
        const QString part = pipetest::ScratchPath(QString("pieces_split%1.mp4").arg(n++));
        const pipetest::ConversionResult r = pipetest::Convert(in, part, split);
        ASSERT_EQ(r.opened, 1u);
        ASSERT_EQ(r.splitAccepted, 1u);
        EXPECT_EQ(r.stopped, 1u);
        EXPECT_EQ(ClocksOf(part), Clocks(c.splitFrom, c.splitLength / kPicture));
        EXPECT_NEAR(pipetest::StreamSeconds(part, "audio"), c.splitLength / 100.0, 0.1);
    }
}

// The media information reads the same line: its length, and the picture it
// gives for a time in the later piece.
TEST(JoinedPiecesInfo, LengthAndPicturesFollowThePieces)
{
    for (const PiecesCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString file = c.make(true);
        ASSERT_FALSE(file.isEmpty());
        std::unique_ptr<void, void (*)(void*)> info(Info_Create(0xFFFFFFFF), &Info_Release);
        void* h = info.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Info_Open(h, file.toStdString().c_str()), 1u);
        EXPECT_NEAR(Info_GetDuration(h) / 1e6, Pictures(c) * kPicture / 100.0, 0.1);
        for (int t : c.seeks) {
            SCOPED_TRACE(testing::Message() << "picture at " << t << " hundredths");
            uint8_t* image = Info_GetVideoImage(h, uint64_t(t) * kHundredth, 0, kClockWidth, kClockHeight);
            ASSERT_NE(image, nullptr);
            // A BMP file: a 54-byte header, then the rows top-down.
            EXPECT_EQ(pictureclock::ReadBgra(image + 54, kClockWidth, kClockHeight, kClockWidth * 4).value_or(-1), t);
            Info_FreeVideoImage(h, image);
        }
    }
}

namespace {

// Pieces of 2 s in H.264, MPEG-2, H.264, each a TS file of its own with the
// same stream ids and one key frame, joined with cat: libavformat keeps H.264
// for the video id throughout.
QString CodecChange()
{
    return Joined("pieces_codecs.ts", {ClockPiece(0, kPieceSeconds, "h264", "mpegts", true, kPiecePicturesHere),
                                       ClockPiece(kPieceSeconds, kPieceSeconds, "mpeg2", "mpegts", true, kPiecePicturesHere),
                                       ClockPiece(2 * kPieceSeconds, kPieceSeconds, "h264", "mpegts", true, kPiecePicturesHere)});
}

} // namespace

// A piece whose video the stream's decoder cannot read is not passed off as
// read: the demultiplexer passes its pictures over and counts them, and a
// conversion of the file is not whole, while the pieces around it are kept.
TEST(JoinedPiecesCodec, APieceInAnotherCodecIsCountedAsLost)
{
    const QString in = CodecChange();
    ASSERT_FALSE(in.isEmpty());
    {
        IZMStream* s = CZMBase::NewFile(in.toUtf8().constData(), 0);
        ASSERT_NE(s, nullptr);
        CZMRef<IZMDemuxer> d(CZMBase::NewDemuxer(s));
        s->Release();
        ASSERT_TRUE(d);
        EXPECT_NEAR(d->GetDuration() / 1e6, 3 * kPieceSeconds, 0.1);
        int pictures = 0;
        while (void* pkt = d->GetVideoPacket()) {
            ++pictures;
            CZMBase::FreePacket(pkt);
        }
        EXPECT_EQ(d->PicturesNotRead(), uint64_t(kPiecePicturesHere));
        // Read again from the start, the count starts again.
        ASSERT_EQ(d->Seek(0), 1u);
        EXPECT_EQ(d->PicturesNotRead(), 0u);
        EXPECT_GE(pictures, 2 * kPiecePicturesHere);
    }

    pipetest::Conversion whole;
    whole.configure = [](void* cfg) { Config_SetVideoBitRate(cfg, 4000); };
    const QString out = pipetest::ScratchPath("pieces_codecs.mp4");
    const pipetest::ConversionResult r = pipetest::Convert(in, out, whole);
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.completed, 1u);
    EXPECT_EQ(r.stopped, 0u);
    EXPECT_EQ(r.inputEndedEarly, 0u);
    std::vector<int> kept = Clocks(0, kPiecePicturesHere);
    for (int c : Clocks(2 * kPiecePicturesHere * kPicture, kPiecePicturesHere))
        kept.push_back(c);
    EXPECT_EQ(ClocksOf(out), kept);
}
