// Every piece a joined file holds is read: FLV files joined with `cat` (each
// keeps its own file header) or by a tool that drops the later headers, and
// TS pieces whose video is in another codec under the same stream id.
// Each picture carries its content time (picture_clock.h), so play-through,
// seeks, a split, a conversion and the length can all be held to it: the
// pieces' own times start again, the content runs on. A piece in a codec no
// decoder here reads is counted as lost.
#include "api/vantrel.h"
#include "base/izmstream.h"
#include "base/zmclock.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "joined_media.h"
#include "picture_clock.h"
#include "pipeline/izmplayer.h"
#include "pipeline/zmlinestart.h"
#include "timeline/zmtimeline.h"
#include "pipeline_support.h"
#include "player_support.h"
#include "ffprobe_json.h"

#include <gtest/gtest.h>

#include <QFile>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <memory>
#include <utility>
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

// Three TS pieces with the same stream ids, the middle one in MPEG-2: the
// reader of the whole file keeps H.264 for the video id throughout.
QString TsCodecChange(bool sound)
{
    return Joined(QString("pieces_codec_change_%1.ts").arg(sound),
                  {ClockPiece(0, kPieceSeconds, "h264", "mpegts", sound),
                   ClockPiece(kPieceSeconds, kPieceSeconds, "mpeg2", "mpegts", sound),
                   ClockPiece(2 * kPieceSeconds, kPieceSeconds, "h264", "mpegts", sound)});
}

const PiecesCase kCases[] = {
    {"two FLV files joined with cat", &FlvKeepingHeaders, 2, {200, 264, 116, 380, 0}, 260, 80},
    {"two FLV files joined without the second header", &FlvWithoutHeaders, 2, {200, 264, 116, 380}, 160, 80},
    {"three TS pieces, the middle one in another codec", &TsCodecChange, 3, {252, 416, 200, 396, 120, 0}, 360, 80},
};

int Pictures(const PiecesCase& c)
{
    return c.pieces * kPiecePicturesHere;
}

// The clocks of every picture ffmpeg decodes from a file, in order.
std::vector<int> ClocksOf(const QString& path)
{
    return pictureclock::ReadFile(path, kClockWidth, kClockHeight);
}

std::vector<int> Clocks(int from, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(from + i * kPicture);
    return v;
}

// Converted with `split` into `part`, `in` keeps the pictures of [from,
// from + length) (hundredths of a second on the line), and as much sound
// where it has sound.
void ExpectSplitKeeps(const QString& in, const QString& part, const pipetest::Conversion& split, int from, int length,
                      bool sound)
{
    const pipetest::ConversionResult r = pipetest::Convert(in, part, split);
    ASSERT_EQ(r.opened, 1u);
    ASSERT_EQ(r.splitAccepted, 1u);
    EXPECT_EQ(r.stopped, 1u);
    EXPECT_EQ(ClocksOf(part), Clocks(from, length / kPicture));
    if (sound) {
        EXPECT_NEAR(pipetest::StreamSeconds(part, "audio"), length / 100.0, 0.1);
    }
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
        ExpectSplitKeeps(in, pipetest::ScratchPath(QString("pieces_split%1.mp4").arg(n++)), split, c.splitFrom,
                         c.splitLength, true);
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

// The MPEG-2 CRC of a table section.
uint32_t SectionCrc(const uint8_t* data, int size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        crc ^= uint32_t(data[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The TS file with every program map table naming the stream type `from`
// naming `to` instead: the same pictures, declared in another codec.
QString WithStreamType(const QString& path, const QString& name, uint8_t from, uint8_t to)
{
    QFile in(path);
    if (path.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    int changed = 0;
    for (int at = 0; at + 188 <= bytes.size(); at += 188) {
        auto* p = reinterpret_cast<uint8_t*>(bytes.data() + at);
        if (p[0] != 0x47 || !(p[1] & 0x40) || (p[3] & 0x30) != 0x10)
            continue;
        const int table = 5 + p[4];
        if (table + 12 > 188 || p[table] != 0x02)
            continue;
        const int length = ((p[table + 1] & 0x0f) << 8) | p[table + 2];
        const int end = table + 3 + length - 4;
        if (end + 4 > 188)
            continue;
        for (int es = table + 12 + (((p[table + 10] & 0x0f) << 8) | p[table + 11]); es + 5 <= end;
             es += 5 + (((p[es + 3] & 0x0f) << 8) | p[es + 4])) {
            if (p[es] == from) {
                p[es] = to;
                ++changed;
            }
        }
        const uint32_t crc = SectionCrc(p + table, end - table);
        for (int b = 0; b < 4; ++b)
            p[end + b] = uint8_t(crc >> (24 - 8 * b));
    }
    QFile out(pipetest::ScratchPath(name));
    if (changed == 0 || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return out.fileName();
}

// Pieces of 2 s in H.264, MPEG-2, H.264, each a TS file of its own with the
// same stream ids and one key frame, joined with cat: libavformat keeps H.264
// for the video id throughout. Without a decoder: the middle piece says it
// is AVS2 (stream type 0xd2), which this FFmpeg cannot decode.
QString CodecChange(bool decodable = true)
{
    QString middle = ClockPiece(kPieceSeconds, kPieceSeconds, "mpeg2", "mpegts", true, kPiecePicturesHere);
    if (!decodable)
        middle = WithStreamType(middle, "pieces_codecs_avs2.ts", 0x02, 0xd2);
    if (middle.isEmpty())
        return {};
    return Joined(decodable ? "pieces_codecs.ts" : "pieces_codecs_undecodable.ts",
                  {ClockPiece(0, kPieceSeconds, "h264", "mpegts", true, kPiecePicturesHere), middle,
                   ClockPiece(2 * kPieceSeconds, kPieceSeconds, "h264", "mpegts", true, kPiecePicturesHere)});
}

// Two pieces of 2 s joined with cat: H.264 with sound on ffmpeg's ids (video
// 256, sound 257), then one whose program moved its streams: its pictures on
// 257, its sound on 256, in MPEG-2; without a decoder it says it is AVS2
// (stream type 0xd2), which this FFmpeg cannot decode. `padded`: each piece
// filled up to 6 Mb/s with empty packets, so the file is too long for its
// tables to be read whole at its opening.
QString MovedPiece(bool decodable, bool padded = false)
{
    const QStringList pad = padded ? QStringList{"-muxrate", "6000000"} : QStringList{};
    QString moved = ClockPiece(kPieceSeconds, kPieceSeconds, "mpeg2", "mpegts", true, kPiecePicturesHere,
                               QStringList{"-streamid", "0:257", "-streamid", "1:256"} + pad);
    if (!decodable)
        moved = WithStreamType(moved, "pieces_moved_avs2.ts", 0x02, 0xd2);
    if (moved.isEmpty())
        return {};
    const QString first = ClockPiece(0, kPieceSeconds, "h264", "mpegts", true, kPiecePicturesHere, pad);
    return Joined(padded ? "pieces_moved_padded.ts" : decodable ? "pieces_moved.ts" : "pieces_moved_undecodable.ts",
                  {first, moved});
}

// Every video packet of the file; the demultiplexer's count of pictures it
// passed over.
std::pair<int, uint64_t> ReadVideo(const QString& path, int64_t* length)
{
    IZMStream* s = CZMBase::NewFile(path.toUtf8().constData(), 0);
    if (!s)
        return {-1, 0};
    CZMRef<IZMDemuxer> d(CZMBase::NewDemuxer(s));
    s->Release();
    if (!d)
        return {-1, 0};
    *length = int64_t(d->GetDuration());
    int pictures = 0;
    while (void* pkt = d->GetVideoPacket()) {
        ++pictures;
        CZMBase::FreePacket(pkt);
    }
    const uint64_t notRead = d->PicturesNotRead();
    // Read again from the start, the count starts again.
    if (d->Seek(0) != 1 || d->PicturesNotRead() != 0)
        return {-1, notRead};
    return {pictures, notRead};
}

} // namespace

// A piece whose video is in another codec under the same stream id is read
// by a reader of its own and decoded by a decoder for its codec: every
// picture of every piece is converted, in order, and the conversion is whole.
TEST(JoinedPiecesCodec, APieceInAnotherCodecIsDecoded)
{
    const QString in = CodecChange();
    ASSERT_FALSE(in.isEmpty());
    int64_t length = 0;
    const std::pair<int, uint64_t> read = ReadVideo(in, &length);
    EXPECT_NEAR(length / 1e6, 3 * kPieceSeconds, 0.1);
    EXPECT_EQ(read.second, 0u);
    EXPECT_GE(read.first, 3 * kPiecePicturesHere);

    pipetest::Conversion whole;
    whole.configure = [](void* cfg) { Config_SetVideoBitRate(cfg, 4000); };
    const QString out = pipetest::ScratchPath("pieces_codecs.mp4");
    const pipetest::ConversionResult r = pipetest::Convert(in, out, whole);
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.completed, 1u);
    EXPECT_EQ(r.stopped, 1u);
    EXPECT_EQ(ClocksOf(out), Clocks(0, 3 * kPiecePicturesHere));
}

// A piece in a codec no decoder here reads is not passed off as read: the
// demultiplexer passes its pictures over and counts them, and a conversion
// of the file is not whole, while the pieces around it are kept.
TEST(JoinedPiecesCodec, APieceNoDecoderReadsIsCountedAsLost)
{
    const QString in = CodecChange(false);
    ASSERT_FALSE(in.isEmpty());
    int64_t length = 0;
    const std::pair<int, uint64_t> read = ReadVideo(in, &length);
    EXPECT_NEAR(length / 1e6, 3 * kPieceSeconds, 0.1);
    // Counted as the whole file's reader splits the piece's bytes: the last
    // picture it holds when the next piece is read again from its tables
    // may go uncounted.
    EXPECT_NEAR(double(read.second), double(kPiecePicturesHere), 1.0);
    EXPECT_GE(read.first, 2 * kPiecePicturesHere);

    pipetest::Conversion whole;
    whole.configure = [](void* cfg) { Config_SetVideoBitRate(cfg, 4000); };
    const QString out = pipetest::ScratchPath("pieces_codecs_undecodable.mp4");
    const pipetest::ConversionResult r = pipetest::Convert(in, out, whole);
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.completed, 1u);
    EXPECT_EQ(r.stopped, 0u);
    EXPECT_EQ(r.inputEndedEarly, 0u);
    std::vector<int> kept = Clocks(0, kPiecePicturesHere);
    for (int c : Clocks(2 * kPiecePicturesHere * kPicture, kPiecePicturesHere))
        kept.push_back(c);
    EXPECT_EQ(ClocksOf(out), kept);

    // The hole the lost piece leaves is held: the pictures after it stand
    // at their content time, beside their sound, which is all kept.
    const std::vector<double> times = testsupport::frameTimes(out);
    ASSERT_EQ(times.size(), kept.size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i] - times[0], kept[i] / 100.0, 0.005) << "picture " << i;
    EXPECT_NEAR(pipetest::StreamSeconds(out, "audio"), 3 * kPieceSeconds, 0.1);

    // A seek shows there what the conversion holds there; in the hole, the
    // picture before it stays on screen.
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    SilentOutput silent;
    Recorder rec;
    CZMRef<IZMPlayer2> p(OpenPlayer(in));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    EXPECT_NEAR(p->GetDuration() / 1e6, 3 * kPieceSeconds, 0.1);
    for (const std::pair<int, int>& seek : {std::make_pair(452, 452), std::make_pair(100, 100),
                                            std::make_pair(300, 196), std::make_pair(400, 400)}) {
        SCOPED_TRACE(testing::Message() << "seek to " << seek.first << " hundredths");
        ASSERT_EQ(p->Seek(uint64_t(seek.first) * kHundredth), 1u);
        EXPECT_NEAR(Shown(p.get(), rec).clock, seek.second, kPicture);
    }
    EXPECT_EQ(p->Close(), 1u);
}

// A piece whose program moved its streams to the ids the piece before used
// for the other kind, in another codec: read by a reader of its own, it is
// converted whole. In a codec no decoder here reads, its pictures are
// counted as lost and the conversion is not whole, while its sound is kept
// and the line is as long as both pieces.
TEST(JoinedPiecesCodec, AMovedPieceIsReadOrCountedAsLost)
{
    for (const bool decodable : {true, false}) {
        SCOPED_TRACE(decodable ? "the moved piece decoded" : "the moved piece lost");
        const QString in = MovedPiece(decodable);
        ASSERT_FALSE(in.isEmpty());
        int64_t length = 0;
        const std::pair<int, uint64_t> read = ReadVideo(in, &length);
        EXPECT_NEAR(length / 1e6, 2 * kPieceSeconds, 0.1);
        EXPECT_EQ(read.second, decodable ? 0u : uint64_t(kPiecePicturesHere));
        EXPECT_EQ(read.first, decodable ? 2 * kPiecePicturesHere : kPiecePicturesHere);

        pipetest::Conversion whole;
        whole.configure = [](void* cfg) { Config_SetVideoBitRate(cfg, 4000); };
        const QString out =
            pipetest::ScratchPath(decodable ? "pieces_moved.mp4" : "pieces_moved_undecodable.mp4");
        const pipetest::ConversionResult r = pipetest::Convert(in, out, whole);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, decodable ? 1u : 0u);
        EXPECT_EQ(r.inputEndedEarly, 0u);
        EXPECT_NEAR(r.duration / 1e6, 2 * kPieceSeconds, 0.1);
        EXPECT_EQ(ClocksOf(out), Clocks(0, decodable ? 2 * kPiecePicturesHere : kPiecePicturesHere));
        EXPECT_NEAR(pipetest::StreamSeconds(out, "audio"), 2 * kPieceSeconds, 0.1);
    }
}

// In a file too long to read whole at its opening, a moved piece is found
// by the program tables sampled across it.
TEST(JoinedPiecesCodec, AMovedPieceInALongFileIsFound)
{
    const QString in = MovedPiece(true, true);
    ASSERT_FALSE(in.isEmpty());
    ASSERT_GT(QFile(in).size(), 2 << 20) << "a file longer than the tables read whole";
    int64_t length = 0;
    const std::pair<int, uint64_t> read = ReadVideo(in, &length);
    EXPECT_NEAR(length / 1e6, 2 * kPieceSeconds, 0.1);
    EXPECT_EQ(read.second, 0u);
    EXPECT_EQ(read.first, 2 * kPiecePicturesHere);
}

// A segment of a stream joined after its init segment (a fragmented MP4
// whose times start 1,685,548,365 s in): its length is its own 2 s. Where
// its samples are encrypted, its pictures are not decoded into noise: they
// are not read (counted where the reader gives them out), and a conversion
// of it is not whole.
TEST(JoinedPiecesCodec, AnEncryptedSegmentIsLostAndItsLengthIsItsOwn)
{
    constexpr int64_t kLiveStart = 1685548365;
    struct Case {
        const char* name;
        bool encrypted;
        bool fragmented;
        uint64_t counted; // pictures the demultiplexer counts as not read
    };
    const Case cases[] = {{"segment", false, true, 0},
                          {"encrypted segment", true, true, 0},
                          {"encrypted MP4 with its sample encryption index", true, false, kPiecePicturesHere}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tag = QString("%1_%2").arg(c.encrypted ? "cenc" : "plain").arg(c.fragmented ? 1 : 0);
        const QString in = Fragments(QString("fragments_far_%1.mp4").arg(tag), kLiveStart, c.encrypted, c.fragmented);
        ASSERT_FALSE(in.isEmpty());
        std::unique_ptr<void, void (*)(void*)> info(Info_Create(0xFFFFFFFF), &Info_Release);
        ASSERT_NE(info.get(), nullptr);
        ASSERT_EQ(Info_Open(info.get(), in.toStdString().c_str()), 1u);
        EXPECT_NEAR(Info_GetDuration(info.get()) / 1e6, 2.0, 0.1);

        int64_t length = 0;
        const std::pair<int, uint64_t> read = ReadVideo(in, &length);
        EXPECT_NEAR(length / 1e6, 2.0, 0.1);
        EXPECT_EQ(read.second, c.counted);

        const QString out = pipetest::ScratchPath(QString("fragments_far_%1_out.mp4").arg(tag));
        const pipetest::ConversionResult r = pipetest::Convert(in, out, pipetest::Conversion());
        ASSERT_EQ(r.opened, 1u);
        EXPECT_NEAR(r.duration / 1e6, 2.0, 0.1);
        EXPECT_EQ(r.stopped, c.encrypted ? 0u : 1u);
        EXPECT_EQ(r.inputEndedEarly, 0u);
        if (!c.encrypted) {
            EXPECT_EQ(ClocksOf(out), Clocks(0, kPiecePicturesHere));
        } else if (QFile::exists(out)) {
            EXPECT_TRUE(ClocksOf(out).empty()) << "encrypted pictures converted";
        }
    }
}

namespace {

// A decoded frame as the time line takes it.
struct Carried {
    int64_t time = 0; // a piece's first sound may lie before its start
    uint64_t length = 0;
    int64_t pos = -1;
    int clock = -1; // a picture's content time, hundredths
};

// Decodes every picture and sound frame of the file, in the order each
// stream presents them; false when it cannot be opened.
bool DecodeAll(IZMDemuxer* demuxer, std::vector<Carried>* pictures, std::vector<Carried>* sound)
{
    CZMRef<IZMVideoDecoder> video(CZMBase::NewVideoDecoder(demuxer->GetVideoCodec()));
    CZMRef<IZMAudioDecoder> audio(CZMBase::NewAudioDecoder(demuxer->GetAudioCodec()));
    if (!video || !audio)
        return false;
    const auto takePicture = [&](void* frame) {
        const AVFrame* f = static_cast<const AVFrame*>(frame);
        Carried c;
        c.time = int64_t(CZMBase::GetFrameTime(frame));
        c.pos = f->pkt_pos;
        c.clock = pictureclock::ReadLuma(f->data[0], f->width, f->height, f->linesize[0]).value_or(-1);
        pictures->push_back(c);
    };
    const auto takeSound = [&](void* frame) {
        const AVFrame* f = static_cast<const AVFrame*>(frame);
        Carried c;
        c.time = int64_t(CZMBase::GetFrameTime(frame));
        c.length = f->sample_rate > 0 ? uint64_t(f->nb_samples) * 1000000u / uint64_t(f->sample_rate) : 0;
        c.pos = f->pkt_pos;
        sound->push_back(c);
    };
    while (void* pkt = demuxer->GetPacket()) {
        if (demuxer->IsVideoPacket(pkt) == 1) {
            for (void* f = video->Decode(pkt); f; f = video->Decode(nullptr))
                takePicture(f);
        } else if (demuxer->IsAudioPacket(pkt) == 1) {
            for (void* f = audio->Decode(pkt); f; f = audio->Decode(nullptr))
                takeSound(f);
        }
        CZMBase::FreePacket(pkt);
    }
    while (void* f = video->Flush())
        takePicture(f);
    while (void* f = audio->Flush())
        takeSound(f);
    return true;
}

} // namespace

// The pieces after one in another codec land at their own time on the line
// whichever stream meets each join first: the pictures all before the
// sound (a decoder that runs ahead), or the sound all before the pictures;
// whether the piece is decoded or lost. The piece's length is its own
// pictures', not what the whole file's reader, parsing them in the first
// piece's codec, made of them.
TEST(JoinedPiecesCodec, PiecesAfterOneInAnotherCodecLandAtTheirTimeWhicheverStreamComesFirst)
{
    for (const bool decodable : {true, false}) {
        SCOPED_TRACE(decodable ? "the middle piece decoded" : "the middle piece lost");
        const QString in = CodecChange(decodable);
        ASSERT_FALSE(in.isEmpty());
        CZMRef<IZMStream> file(CZMBase::NewFile(in.toUtf8().constData(), 0));
        ASSERT_TRUE(file);
        CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(file.get()));
        ASSERT_TRUE(demuxer);
        std::vector<Carried> pictures, sound;
        ASSERT_TRUE(DecodeAll(demuxer.get(), &pictures, &sound));
        std::vector<int> clocks;
        for (const Carried& c : pictures)
            clocks.push_back(c.clock);
        std::vector<int> kept = Clocks(0, kPiecePicturesHere * (decodable ? 3 : 1));
        if (!decodable) {
            for (int c : Clocks(2 * kPiecePicturesHere * kPicture, kPiecePicturesHere))
                kept.push_back(c);
        }
        ASSERT_EQ(clocks, kept);

        for (const bool soundFirst : {false, true}) {
            SCOPED_TRACE(soundFirst ? "the sound meets each join first" : "the pictures meet each join first");
            CZMTimeLine line;
            ZMStartLineOn(line, demuxer.get());
            std::vector<int64_t> pictureLine, soundLine;
            const auto carry = [&](const std::vector<Carried>& frames, CZMTimeLine::Kind kind,
                                   std::vector<int64_t>* on) {
                for (const Carried& c : frames)
                    on->push_back(int64_t(line.Carry(uint64_t(c.time), c.length, kind, c.pos)));
            };
            if (soundFirst)
                carry(sound, CZMTimeLine::kAudio, &soundLine);
            carry(pictures, CZMTimeLine::kVideo, &pictureLine);
            if (!soundFirst)
                carry(sound, CZMTimeLine::kAudio, &soundLine);
            // Each picture at its content time, a hole held.
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_NEAR(pictureLine[i] - pictureLine[0], int64_t(pictures[i].clock) * int64_t(kHundredth), 5000)
                    << "picture " << i;
            // The first sound of each piece keeps its distance to the
            // piece's first picture, where it has pictures (a piece starts
            // where the sound's times go back).
            size_t piece = 0;
            for (size_t j = 0; j < sound.size(); ++j) {
                if (j > 0 && sound[j].time + CZMTimeLine::kBackTolerance >= sound[j - 1].time)
                    continue;
                const int first = int(piece) * kPiecePicturesHere * kPicture;
                const size_t i = size_t(std::find(clocks.begin(), clocks.end(), first) - clocks.begin());
                if (i < pictures.size()) {
                    EXPECT_NEAR(soundLine[j] - pictureLine[i], sound[j].time - pictures[i].time, 1000)
                        << "the sound of piece " << piece << " moved off its pictures";
                }
                ++piece;
            }
            EXPECT_EQ(piece, 3u);
        }
    }
}

namespace {

// Two pieces of 2 s cut from one stream whose times run on across the join
// (the second's output offset by the first's length, as HLS segments cut
// from one clock are): H.264 with sound on ffmpeg's ids, then MPEG-2 with
// its pictures on 257 and its sound on 256. No jump, so no line map: a seek
// by time finds its place by the file's own times. The H.264 piece's first
// picture is shown two pictures after its first decoding time, the MPEG-2
// one's at it: the offset makes up for that, so the pictures run on.
QString SteadyMovedPiece(bool sound)
{
    const double offset = kPieceSeconds + 2 * kPicture / 100.0;
    const QString moved =
        ClockPiece(kPieceSeconds, kPieceSeconds, "mpeg2", "mpegts", sound, 10,
                   QStringList{"-streamid", "0:257", "-streamid", "1:256", "-output_ts_offset",
                               QString::number(offset)});
    const QString first = ClockPiece(0, kPieceSeconds, "h264", "mpegts", sound, 10);
    return Joined(QString("pieces_moved_steady_%1.ts").arg(sound), {first, moved});
}

// Content times in the moved piece (hundredths): on a key frame, between
// key frames, its first and last pictures, then back into the first piece.
const std::vector<int> kIntoMovedPiece = {280, 316, 200, 396, 244, 120};

} // namespace

// A seek into the moved piece of such a file shows the picture of its time,
// parked or playing, and playing on from there the pictures follow one
// another to the end.
TEST_F(JoinedPieces, ASeekIntoAMovedPieceOnASteadyLineShowsItsPicture)
{
    const QString file = SteadyMovedPiece(false);
    ASSERT_FALSE(file.isEmpty());
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    rec.Clear();
    CZMRef<IZMPlayer2> p(OpenPlayer(file));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
    const int pictures = 2 * kPiecePicturesHere;
    EXPECT_NEAR(double(p->GetDuration()), pictures * kPicture * double(kHundredth), double(kFrame));
    ASSERT_EQ(p->Pause(), 1u);
    const Delivered start = Shown(p.get(), rec);
    ASSERT_EQ(start.clock, 0);
    const uint64_t origin = start.time;
    for (int t : kIntoMovedPiece) {
        SCOPED_TRACE(testing::Message() << "parked seek to " << t << " hundredths");
        ASSERT_EQ(p->Seek(origin + uint64_t(t) * kHundredth), 1u);
        const Delivered shown = Shown(p.get(), rec);
        EXPECT_EQ(shown.clock, t);
        EXPECT_NEAR(double(shown.time), double(origin + uint64_t(t) * kHundredth), double(kTolerance));
    }

    for (int t : kIntoMovedPiece) {
        SCOPED_TRACE(testing::Message() << "seek to " << t << " hundredths while playing");
        // Playing from the start again, a picture in.
        ASSERT_EQ(p->Stop(), 1u);
        rec.Clear();
        ASSERT_EQ(p->Play(), 1u);
        ASSERT_NE(StepPictures(clock, rec, 2, kFrame), -1);
        const size_t before = rec.Count();
        ASSERT_EQ(p->Seek(origin + uint64_t(t) * kHundredth), 1u);
        const int left = (pictures * kPicture - t) / kPicture;
        ASSERT_NE(StepPictures(clock, rec, before + size_t(left), kFrame), -1)
            << "pictures shown: " << testing::PrintToString(ClocksDelivered(rec.Frames()));
        const std::vector<Delivered> all = rec.Frames();
        const std::vector<Delivered> after(all.begin() + long(before), all.end());
        EXPECT_EQ(ClocksDelivered(after), Clocks(t, left));
        ASSERT_FALSE(after.empty());
        EXPECT_NEAR(double(after.front().time), double(origin + uint64_t(t) * kHundredth), double(kTolerance));
        ASSERT_TRUE(WaitUntil([&] { return p->IsCompleted() == 1; }, kPatience));
    }
    EXPECT_EQ(p->Close(), 1u);
}

// A split starting inside the moved piece of such a file keeps its
// pictures, and its sound where it has sound; so does one across the join.
TEST(JoinedPiecesConversion, ASplitInAMovedPieceOnASteadyLineKeepsItsPictures)
{
    const struct {
        int from, length; // hundredths
    } splits[] = {{264, 80}, {316, 84}, {160, 100}};
    int n = 0;
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "with sound" : "pictures only");
        const QString in = SteadyMovedPiece(sound);
        ASSERT_FALSE(in.isEmpty());
        for (const auto& s : splits) {
            SCOPED_TRACE(testing::Message() << "split from " << s.from << " for " << s.length << " hundredths");
            pipetest::Conversion split;
            split.configure = [](void* cfg) { Config_SetVideoBitRate(cfg, 4000); };
            split.split = true;
            // Without sound the pictures start the line; with it they begin
            // some 21 ms late (as in EveryPieceIsConvertedAndSplit): a
            // quarter picture after the first one's content time lies
            // before it. Half a picture short of the next.
            split.splitStart = uint64_t(s.from) * kHundredth + (sound ? kFrame / 4 : 0);
            split.splitLength = uint64_t(s.length) * kHundredth - kFrame / 2;
            ExpectSplitKeeps(in, pipetest::ScratchPath(QString("pieces_moved_steady_split%1.mp4").arg(n++)), split,
                             s.from, s.length, sound);
        }
    }
}
