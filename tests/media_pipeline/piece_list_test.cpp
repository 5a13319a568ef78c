// The one list of a joined TS file's pieces: cut where the program tables
// change, whatever changes there (the program, its packet ids, their stream
// types), covering the file from its first byte to its last, each piece read
// by the whole file's reader unless that reader would misread it: a break on
// another program is read by a reader of its own for all its streams, a piece
// in another video codec under the same id for its pictures, whether the
// times run on across the joins or start again (then the pieces are cut where
// each place on the line begins too, and carry their places).
#include "base/izmstream.h"
#include "base/zmbase.h"
#include "demux/izmdemuxer.h"
#include "demux/zmpiecelist.h"
#include "demux/zmflvtimes.h"
#include "demux/zmpiecescan.h"
#include "demux/zmpstimes.h"
#include "demux/zmesheaders.h"
#include "demux/zmtspmt.h"
#include "demux/zmtstimes.h"
#include "ffprobe_json.h"
#include "picture_clock.h"
#include "pipeline_support.h"
#include "line_sources.h"
#include "joined_media.h"
#include "piece_sources.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using Reading = ZMPiece::Reading;

// A piece read by a reader of its own: how, its pictures' codec (0: not
// looked at) and the place on the line it lies in, counted from 0 (-1: the
// line has no jumps).
struct Own {
    Reading reading;
    int codec;
    int place;
};

struct PieceListCase {
    const char* name;
    QString (*source)(bool sound);
    bool sound;
    bool mapLine;              // times start again: the line's map is read as the demultiplexer reads it
    std::vector<int> programs; // the program numbers, one for each run of pieces of one program
    std::vector<Own> own;      // the pieces readers of their own read, in order
};

const PieceListCase kCases[] = {
    {"a break on another program and other packet ids", &piecesources::AdOnAnotherProgram, true, false,
     {1, 7, 1}, {{Reading::kOwnStreams, 0, -1}}},
    {"H.264, HEVC, H.264 on one id, times running on", &piecesources::HevcBetweenH264RunningOn, false, false,
     {1}, {{Reading::kOwnPictures, AV_CODEC_ID_HEVC, -1}}},
    {"H.264, HEVC, H.264 on one id, times starting again", &linesources::HevcBetweenH264, false, true,
     {1}, {{Reading::kOwnPictures, AV_CODEC_ID_HEVC, 1}}},
};

void PrintTo(const PieceListCase& c, std::ostream* os)
{
    *os << c.name;
}

class PieceList : public ::testing::TestWithParam<PieceListCase> {};

TEST_P(PieceList, CutWhereTheTablesChangeAndReadByWhoReadsThemWhole)
{
    const PieceListCase& c = GetParam();
    const QString file = c.source(c.sound);
    ASSERT_FALSE(file.isEmpty());

    AVFormatContext* probe = nullptr;
    ASSERT_EQ(avformat_open_input(&probe, file.toUtf8().constData(), nullptr, nullptr), 0);
    struct Close {
        AVFormatContext** f;
        ~Close() { avformat_close_input(f); }
    } close{&probe};
    ASSERT_GE(avformat_find_stream_info(probe, nullptr), 0);
    const int video = av_find_best_stream(probe, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int sound = av_find_best_stream(probe, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    ASSERT_GE(video, 0);

    CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
    ASSERT_TRUE(stream);
    const int64_t length = static_cast<int64_t>(stream->GetLength());
    CZMPieceList list;
    list.FromTables(ZMTsLayoutChanges(stream.get(), length), length, probe->streams[video]->id,
                    sound >= 0 ? probe->streams[sound]->id : -1);
    if (c.mapLine) {
        const ZMMappedStream which{AVMEDIA_TYPE_VIDEO, probe->streams[video]->id};
        ASSERT_TRUE(ZMReadPieces(stream.get(), probe->iformat, which, probe->start_time, &list));
        ZMFindPieceCodecs(stream.get(), probe->iformat, which, &list);
    }
    list.FindPictureCodecs(stream.get(), probe, video, probe->start_time);

    const std::vector<ZMPiece>& pieces = list.Pieces();
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().from, 0);
    EXPECT_EQ(pieces.back().to, length);
    std::vector<int> programs;
    std::vector<Own> own;
    int place = -1;
    for (size_t k = 0; k < pieces.size(); ++k) {
        const ZMPiece& p = pieces[k];
        if (p.beginsPlace)
            ++place;
        EXPECT_LT(p.from, p.to) << "piece " << k;
        if (k > 0) {
            EXPECT_EQ(p.from, pieces[k - 1].to) << "piece " << k << " does not carry on from the one before";
        }
        EXPECT_FALSE(p.streams.empty()) << "piece " << k << " has no streams";
        EXPECT_TRUE(p.HasPictures()) << "piece " << k;
        if (programs.empty() || programs.back() != p.program)
            programs.push_back(p.program);
        if (p.reading != Reading::kWholeFile)
            own.push_back(Own{p.reading, p.pictureCodec, list.HasJumps() ? place : -1});
    }
    EXPECT_EQ(programs, c.programs);
    ASSERT_EQ(own.size(), c.own.size());
    for (size_t k = 0; k < own.size(); ++k) {
        EXPECT_EQ(int(own[k].reading), int(c.own[k].reading)) << "own piece " << k;
        EXPECT_EQ(own[k].codec, c.own[k].codec) << "own piece " << k;
        EXPECT_EQ(own[k].place, c.own[k].place) << "own piece " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, PieceList, ::testing::ValuesIn(kCases));

// The tables' walk over every packet tells, on the way, whether the
// pictures' decoding times ever fail to pass the one before, which the map
// takes for a jump (a join whose
// pieces overlap by a picture, or times that start again), walked whole or
// in stretches at once, wherever their edges fall.
TEST(PictureOrder, TheTablesWalkTellsWherePicturesFalter)
{
    const struct {
        const char* name;
        QString (*source)(bool sound);
        bool falters;
    } cases[] = {
        {"a plain clip", &linesources::PlainClip, false},
        {"two pieces overlapping by a picture", &linesources::JoinedOverlappingByAPicture, true},
        {"three pieces each starting their times again", &linesources::HevcBetweenH264, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.source(true);
        ASSERT_FALSE(file.isEmpty());
        CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
        ASSERT_TRUE(stream);
        const int64_t length = static_cast<int64_t>(stream->GetLength());
        for (const int stretches : {1, 3, 8}) {
            std::vector<int64_t> edges;
            for (int i = 1; i < stretches; ++i)
                edges.push_back(length * i / stretches / 188 * 188);
            CZMTsTimes pictures(256, -1, true); // ffmpeg's first stream's
            EXPECT_FALSE(ZMTsLayoutChangesSplit(stream.get(), length, edges, &pictures).empty());
            EXPECT_EQ(pictures.Jumped(), c.falters) << stretches << " stretches";
        }
    }
}

} // namespace

namespace {

// Each piece's streams with the parameters their own headers give; a piece
// begins where they change under the same tables, read by the whole file's
// reader.
struct ParamsListCase {
    const char* name;
    piecesources::ParamChange change;
    bool restart;
    int codec; // the pictures'
    // The second piece's pictures and sound (the first's: 128x72 in square
    // pixels, or 96x72 where the aspect changes; 48 kHz stereo AAC).
    int width, height, aspectNum, aspectDen, rate, channels;
};

const ParamsListCase kParamsCases[] = {
    {"sound rate and channels, times running on", piecesources::ParamChange::kSoundRate, false, AV_CODEC_ID_H264, 128,
     72, 1, 1, 44100, 1},
    {"sound rate and channels, times starting again", piecesources::ParamChange::kSoundRate, true, AV_CODEC_ID_H264,
     128, 72, 1, 1, 44100, 1},
    {"picture size, times running on", piecesources::ParamChange::kPictureSize, false, AV_CODEC_ID_H264, 96, 96, 1, 1,
     48000, 2},
    {"picture size, times starting again", piecesources::ParamChange::kPictureSize, true, AV_CODEC_ID_H264, 96, 96, 1,
     1, 48000, 2},
    {"pixel aspect, times running on", piecesources::ParamChange::kPixelAspect, false, AV_CODEC_ID_H264, 96, 72, 4, 3,
     48000, 2},
    {"pixel aspect, times starting again", piecesources::ParamChange::kPixelAspect, true, AV_CODEC_ID_H264, 96, 72, 4,
     3, 48000, 2},
    {"HEVC pixel aspect, times running on", piecesources::ParamChange::kHevcPixelAspect, false, AV_CODEC_ID_HEVC, 96,
     72, 4, 3, 48000, 2},
    {"HEVC pixel aspect, times starting again", piecesources::ParamChange::kHevcPixelAspect, true, AV_CODEC_ID_HEVC, 96,
     72, 4, 3, 48000, 2},
};

} // namespace

// Small cases, one process.
TEST(PieceParamsList, APieceBeginsWhereItsStreamsParametersChange)
{
    for (const ParamsListCase& c : kParamsCases) {
        SCOPED_TRACE(c.name);
        const QString file = piecesources::ParamsChange(c.change, c.restart, true);
        ASSERT_FALSE(file.isEmpty());
        CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
        ASSERT_TRUE(stream);
        const int64_t length = static_cast<int64_t>(stream->GetLength());
        const std::vector<ZMTsLayoutAt> tables = ZMTsLayoutChanges(stream.get(), length);
        ASSERT_FALSE(tables.empty());
        const int videoId = tables.front().streams.front().first;
        CZMPieceList list;
        list.FromTables(tables, length, videoId, tables.front().streams.back().first);
        const std::vector<ZMPiece>& pieces = list.Pieces();
        ASSERT_EQ(pieces.size(), 2u);
        // The second begins where its own file did: with its association table.
        EXPECT_EQ(pieces[0].to, pieces[1].from);
        uint8_t head[3] = {};
        ASSERT_EQ(stream->Seek(uint64_t(pieces[1].from)), 1);
        ASSERT_EQ(stream->Read(head, 3), 3u);
        EXPECT_EQ(head[0], 0x47);
        EXPECT_EQ(head[1], 0x40);
        EXPECT_EQ(head[2], 0x00);
        const struct {
            int width, height, aspectNum, aspectDen, rate, channels;
        } expected[2] = {{c.change == piecesources::ParamChange::kPixelAspect ||
                                  c.change == piecesources::ParamChange::kHevcPixelAspect
                              ? 96
                              : 128,
                          72, 1, 1, 48000, 2},
                         {c.width, c.height, c.aspectNum, c.aspectDen, c.rate, c.channels}};
        for (size_t k = 0; k < pieces.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "piece " << k);
            EXPECT_EQ(int(pieces[k].reading), int(Reading::kWholeFile));
            ASSERT_EQ(pieces[k].streams.size(), 2u);
            const ZMEsParams& v = pieces[k].streams[0].params;
            const ZMEsParams& a = pieces[k].streams[1].params;
            EXPECT_EQ(v.codec, c.codec);
            EXPECT_EQ(v.width, expected[k].width);
            EXPECT_EQ(v.height, expected[k].height);
            EXPECT_EQ(v.aspectNum, expected[k].aspectNum);
            EXPECT_EQ(v.aspectDen, expected[k].aspectDen);
            EXPECT_EQ(a.codec, AV_CODEC_ID_AAC);
            EXPECT_EQ(a.sampleRate, expected[k].rate);
            EXPECT_EQ(a.channels, expected[k].channels);
        }
    }
}

namespace {

// The parameters the tables' walk reads from a stream's own headers are
// those libavformat's probe of the whole file gives, in each codec the
// walk reads.
struct HeaderCase {
    const char* name;
    QStringList video, sound; // ffmpeg's options for each
};

const HeaderCase kHeaderCases[] = {
    {"H.264 in pixels 4:3 wide (128x72, a window of its coded 128x80), AAC at 44.1 kHz mono",
     {"-vf", "setsar=4/3", "-c:v", "libx264", "-pix_fmt", "yuv420p"},
     {"-c:a", "aac", "-ar", "44100", "-ac", "1"}},
    {"HEVC 96x90 (a window of its coded 96x96) in pixels 5:3 wide, MP2 at 48 kHz stereo",
     {"-vf", "scale=96:90", "-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p"},
     {"-c:a", "mp2", "-ar", "48000", "-ac", "2"}},
    {"HEVC 4:4:4 96x90 (its window in luma rows) in pixels 16:11 by the table's code, AAC at 48 kHz stereo",
     {"-vf", "scale=96:90", "-c:v", "libx265", "-x265-params", "sar=4:log-level=error", "-pix_fmt", "yuv444p"},
     {"-c:a", "aac", "-ar", "48000", "-ac", "2"}},
    {"H.264 4:4:4 128x72 (cropped in luma rows) in pixels 16:11 by the table's code, AAC at 48 kHz stereo",
     {"-vf", "setsar=16/11", "-c:v", "libx264", "-pix_fmt", "yuv444p"},
     {"-c:a", "aac", "-ar", "48000", "-ac", "2"}},
    {"MPEG-2 shown 4:3, AC-3 at 48 kHz in 5.1", {"-vf", "setdar=4/3", "-c:v", "mpeg2video"},
     {"-c:a", "ac3", "-ar", "48000", "-ac", "6"}},
    {"MPEG-2 in square pixels, MP3 at 32 kHz mono", {"-vf", "setsar=1", "-c:v", "mpeg2video"},
     {"-c:a", "libmp3lame", "-ar", "32000", "-ac", "1"}},
};

} // namespace

// Small cases, one process.
TEST(StreamHeaders, TheWalkReadsWhatTheProbeOfTheWholeFileGives)
{
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        const QString file = pipetest::MakeMedia(
            "stream_headers.ts",
            QStringList{"-f", "lavfi", "-i", "color=black:size=128x72:rate=25:duration=1", "-f", "lavfi", "-i",
                        "sine=f=1000:d=1"} +
                c.video + c.sound + QStringList{"-f", "mpegts"});
        ASSERT_FALSE(file.isEmpty());
        CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
        ASSERT_TRUE(stream);
        const std::vector<ZMTsLayoutAt> tables = ZMTsLayoutChanges(stream.get(), int64_t(stream->GetLength()));
        ASSERT_EQ(tables.size(), 1u);
        ASSERT_EQ(tables[0].params.size(), 2u);
        const ZMEsParams& v = tables[0].params[0];
        const ZMEsParams& a = tables[0].params[1];

        const QJsonObject video = testsupport::probeFirstStream(file, "video");
        EXPECT_EQ(avcodec_get_name(AVCodecID(v.codec)), video.value("codec_name").toString().toStdString());
        EXPECT_EQ(v.width, video.value("width").toInt());
        EXPECT_EQ(v.height, video.value("height").toInt());
        EXPECT_EQ(QString("%1:%2").arg(v.aspectNum).arg(v.aspectDen).toStdString(),
                  video.value("sample_aspect_ratio").toString().toStdString());
        const QJsonObject sound = testsupport::probeFirstStream(file, "audio");
        EXPECT_EQ(avcodec_get_name(AVCodecID(a.codec)), sound.value("codec_name").toString().toStdString());
        EXPECT_EQ(a.sampleRate, sound.value("sample_rate").toString().toInt());
        EXPECT_EQ(a.channels, sound.value("channels").toInt());
    }
}

// The list the demultiplexer keeps is the one piece model: where the file's
// times start again (or only pause) it is cut where each place on the line
// begins as well as where the tables change, and every piece carries the
// place it lies in and its streams with their parameters; a file without
// tables (FLV) has them from its walk over the tags.
TEST(PieceListLine, EveryPieceCarriesThePlaceItLiesIn)
{
    const struct {
        const char* name;
        QString (*source)(bool sound);
    } cases[] = {
        {"two TS pieces, the second starting its times before the first's", &linesources::JoinedDifferentStarts},
        {"H.264, HEVC, H.264 on one id, times starting again", &linesources::HevcBetweenH264},
        {"two FLV pieces joined with their headers", &linesources::JoinedFlvWithHeader},
        {"a TS whose pictures pause for 10.4 s", &linesources::MissedPause},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.source(true);
        ASSERT_FALSE(file.isEmpty());
        CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
        ASSERT_TRUE(stream);
        const int64_t length = static_cast<int64_t>(stream->GetLength());
        CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream.get()));
        ASSERT_TRUE(demuxer);
        ASSERT_EQ(demuxer->HasPieces(), 1u);
        const CZMPieceList* list = demuxer->Pieces();
        ASSERT_NE(list, nullptr);
        const std::vector<ZMLinePlace>& places = list->Places();
        const std::vector<ZMPiece>& pieces = list->Pieces();
        ASSERT_GE(places.size(), 2u);
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces.front().from, 0);
        EXPECT_EQ(pieces.back().to, length);
        size_t place = 0;
        for (size_t k = 0; k < pieces.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "piece " << k);
            const ZMPiece& p = pieces[k];
            EXPECT_LT(p.from, p.to);
            if (k > 0) {
                EXPECT_EQ(p.from, pieces[k - 1].to);
            }
            EXPECT_TRUE(p.HasPictures());
            for (const ZMPieceStream& s : p.streams) {
                if (s.kind == AVMEDIA_TYPE_VIDEO) {
                    EXPECT_NE(s.params.codec, 0);
                    EXPECT_GT(s.params.width, 0);
                } else if (s.kind == AVMEDIA_TYPE_AUDIO) {
                    EXPECT_NE(s.params.codec, 0);
                    EXPECT_GT(s.params.sampleRate, 0);
                }
            }
            // The place it lies in: the last that begins at or before it.
            while (place + 1 < places.size() && places[place + 1].pos <= p.from)
                ++place;
            EXPECT_EQ(p.place.offset, places[place].offset);
            EXPECT_EQ(p.place.pos, places[place].pos);
            EXPECT_EQ(p.beginsPlace, k == 0 || places[place].pos == p.from);
        }
        // Each place begins a piece.
        for (size_t k = 1; k < places.size(); ++k) {
            const bool begun = std::any_of(pieces.begin(), pieces.end(), [&](const ZMPiece& p) {
                return p.beginsPlace && p.from == places[k].pos && p.place.offset == places[k].offset;
            });
            EXPECT_TRUE(begun) << "place " << k << " begins no piece";
        }
    }
}

namespace {

// What a piece of an FLV or a program stream holds, as its walk over the
// headers read it: the pictures' codec and size, and its sound's codec,
// rate and channels (codec 0: no sound).
struct StreamsHeld {
    int video, width, height;
    int sound, rate, channels;
    bool operator==(const StreamsHeld& o) const
    {
        return video == o.video && width == o.width && height == o.height && sound == o.sound && rate == o.rate &&
               channels == o.channels;
    }
};

void PrintTo(const StreamsHeld& s, std::ostream* os)
{
    *os << avcodec_get_name(AVCodecID(s.video)) << " " << s.width << "x" << s.height << ", "
        << (s.sound ? avcodec_get_name(AVCodecID(s.sound)) : "no sound") << " " << s.rate << " Hz " << s.channels;
}

StreamsHeld HeldBy(const ZMPiece& p)
{
    StreamsHeld held{};
    for (const ZMPieceStream& s : p.streams) {
        if (s.kind == AVMEDIA_TYPE_VIDEO && held.video == 0) {
            held.video = s.params.codec;
            held.width = s.params.width;
            held.height = s.params.height;
        } else if (s.kind == AVMEDIA_TYPE_AUDIO && held.sound == 0) {
            held.sound = s.params.codec;
            held.rate = s.params.sampleRate;
            held.channels = s.params.channels;
        }
    }
    return held;
}

// A file opened by the engine's demultiplexer.
struct OpenedFile {
    CZMRef<IZMStream> stream;
    CZMRef<IZMDemuxer> demuxer;
};

OpenedFile OpenWhole(const QString& file)
{
    OpenedFile opened;
    opened.stream.reset(CZMBase::NewFile(file.toUtf8().constData(), 0));
    if (opened.stream)
        opened.demuxer.reset(CZMBase::NewDemuxer(opened.stream.get()));
    return opened;
}

// The pieces lie end to end, from the file's first byte to its end.
void ExpectEndToEnd(const std::vector<ZMPiece>& pieces, int64_t length)
{
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().from, 0);
    EXPECT_EQ(pieces.back().to, length);
    for (size_t k = 1; k < pieces.size(); ++k)
        EXPECT_EQ(pieces[k].from, pieces[k - 1].to) << "piece " << k;
}

struct StreamsCase {
    const char* name;
    QString (*source)();
    std::vector<StreamsHeld> pieces; // one for each run of pieces that hold the same
};

constexpr int kH264 = AV_CODEC_ID_H264, kMpeg2 = AV_CODEC_ID_MPEG2VIDEO;
const StreamsHeld kFlvMp3{kH264, 64, 48, AV_CODEC_ID_MP3, 44100, 1};
const StreamsHeld kFlvAac{kH264, 64, 48, AV_CODEC_ID_AAC, 48000, 1};
const StreamsHeld kFlvSilent{kH264, 64, 48, 0, 0, 0};
const StreamsHeld kPsMp2{kMpeg2, 64, 48, AV_CODEC_ID_MP2, 48000, 1};
const StreamsHeld kPsAc3{kMpeg2, 64, 48, AV_CODEC_ID_AC3, 48000, 1};
const StreamsHeld kPsSilent{kMpeg2, 64, 48, 0, 0, 0};

const StreamsCase kStreamsCases[] = {
    {"FLV: MP3, AAC, MP3, times running on", [] { return piecesources::FlvSoundCodecs(true); },
     {kFlvMp3, kFlvAac, kFlvMp3}},
    {"FLV: MP3, AAC, MP3, times starting again", [] { return piecesources::FlvSoundCodecsRestarting(true); },
     {kFlvMp3, kFlvAac, kFlvMp3}},
    {"FLV: no sound, AAC, MP3", [] { return piecesources::FlvSoundCodecsAfterSilence(true); },
     {kFlvSilent, kFlvAac, kFlvMp3}},
    {"FLV: pictures 128x72 then 96x96",
     [] { return piecesources::ParamsChange(piecesources::ParamChange::kPictureSize, false, true,
                                            piecesources::PieceFormat::kFlv); },
     {{kH264, 128, 72, AV_CODEC_ID_AAC, 48000, 2}, {kH264, 96, 96, AV_CODEC_ID_AAC, 48000, 2}}},
    {"FLV: sound 48 kHz stereo then 44.1 kHz mono, times starting again",
     [] { return piecesources::ParamsChange(piecesources::ParamChange::kSoundRate, true, true,
                                            piecesources::PieceFormat::kFlv); },
     {{kH264, 128, 72, AV_CODEC_ID_AAC, 48000, 2}, {kH264, 128, 72, AV_CODEC_ID_AAC, 44100, 1}}},
    {"program stream: MP2, AC-3, MP2, times running on", [] { return piecesources::PsSoundCodecs(true); },
     {kPsMp2, kPsAc3, kPsMp2}},
    {"program stream: MP2, AC-3, MP2, times starting again", [] { return piecesources::PsSoundCodecsRestarting(true); },
     {kPsMp2, kPsAc3, kPsMp2}},
    {"program stream: no sound, MP2, AC-3", [] { return piecesources::PsSoundCodecsAfterSilence(true); },
     {kPsSilent, kPsMp2, kPsAc3}},
    // MP2 of a steady tone holds bytes that look like a frame's start where
    // a packet begins inside a frame: they tell no change.
    {"program stream: MP2 and AC-3 beside it all through",
     [] {
         return pipetest::MakeMedia(
             "pieces_ps_two_sounds.mpg",
             {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=4", "-f", "lavfi", "-i",
              "sine=frequency=1000:sample_rate=48000:duration=4", "-f", "lavfi", "-i",
              "sine=frequency=500:sample_rate=48000:duration=4", "-map", "0", "-map", "1", "-map", "2", "-c:v",
              "mpeg2video", "-g", "25", "-c:a:0", "mp2", "-c:a:1", "ac3", "-f", "vob"});
     },
     {{kMpeg2, 64, 48, AV_CODEC_ID_MP2, 48000, 1}}},
    {"program stream: MPEG-2 128x72 then 96x96",
     [] { return piecesources::ParamsChange(piecesources::ParamChange::kPictureSize, false, true,
                                            piecesources::PieceFormat::kPs); },
     {{kMpeg2, 128, 72, AV_CODEC_ID_MP2, 48000, 2}, {kMpeg2, 96, 96, AV_CODEC_ID_MP2, 48000, 2}}},
};

} // namespace

// An FLV's or a program stream's pieces, found by its walk over the headers
// at open, hold their own streams and parameters: the list is cut wherever
// the pictures' size or the sound's codec, rate or channels change, whether
// the times run on or start again, and covers the file.
TEST(PieceStreamsList, APieceOfAnFlvOrAProgramStreamHoldsItsOwnStreams)
{
    for (const StreamsCase& c : kStreamsCases) {
        SCOPED_TRACE(c.name);
        const QString file = c.source();
        ASSERT_FALSE(file.isEmpty());
        CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
        ASSERT_TRUE(stream);
        const int64_t length = static_cast<int64_t>(stream->GetLength());
        CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream.get()));
        ASSERT_TRUE(demuxer);
        const std::vector<ZMPiece>& pieces = demuxer->Pieces()->Pieces();
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces.front().from, 0);
        EXPECT_EQ(pieces.back().to, length);
        std::vector<StreamsHeld> held;
        for (size_t k = 0; k < pieces.size(); ++k) {
            if (k > 0) {
                EXPECT_EQ(pieces[k].from, pieces[k - 1].to) << "piece " << k;
            }
            EXPECT_EQ(int(pieces[k].reading), int(Reading::kWholeFile));
            const StreamsHeld h = HeldBy(pieces[k]);
            if (held.empty() || !(held.back() == h))
                held.push_back(h);
        }
        EXPECT_EQ(held, c.pieces);

        // Walked for its pieces, a large file is walked in one stretch: a
        // stretch begun inside a piece would know nothing of its streams.
        // Wherever the edges would fall, the pieces are the whole walk's.
        const bool flv = file.endsWith(".flv");
        const ZMMappedStream which{AVMEDIA_TYPE_VIDEO, flv ? 0 : 0x1e0};
        const auto walk = [&](const std::vector<int64_t>& edges) {
            std::vector<ZMPiece> walked;
            if (flv)
                ZMWalkFlvTimesSplit(stream.get(), which, edges, &walked);
            else
                ZMWalkPsTimesSplit(stream.get(), which, edges, &walked);
            std::vector<std::pair<int64_t, StreamsHeld>> told;
            for (const ZMPiece& p : walked)
                told.emplace_back(p.from, HeldBy(p));
            return told;
        };
        const auto whole = walk({});
        ASSERT_EQ(whole.size(), c.pieces.size());
        for (int stretches : {2, 3, 5, 8}) {
            std::vector<int64_t> edges;
            for (int i = 1; i < stretches; ++i)
                edges.push_back(length * i / stretches);
            const auto split = walk(edges);
            ASSERT_EQ(split.size(), whole.size()) << stretches << " stretches";
            for (size_t k = 0; k < whole.size(); ++k) {
                EXPECT_EQ(split[k].first, whole[k].first) << stretches << " stretches, piece " << k;
                EXPECT_EQ(split[k].second, whole[k].second) << stretches << " stretches, piece " << k;
            }
        }
    }
}

// Pieces joined byte after byte switch from one sound to the other right at
// the join: with a steady tone, the sound before is still heard where the
// new one begins, as a second language would be, but it is never met again.
// The switch begins a piece of its own there, and each piece's sound (MP2,
// AC-3, MP2) reaches the output.
TEST(PieceStreamsList, ASoundThatTakesOverRightAtAJoinBeginsAPieceOfItsOwn)
{
    QStringList pieces;
    for (int i = 0; i < 3; ++i) {
        const QString codec = i == 1 ? "ac3" : "mp2";
        const QString piece = pipetest::MakeMedia(
            QString("pieces_ps_steady_%1_%2.mpg").arg(i).arg(codec),
            {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
             "sine=frequency=1000:sample_rate=48000:duration=2", "-c:v", "mpeg2video", "-q:v", "2", "-g", "25",
             "-bf", "2", "-c:a", codec, "-b:a", "128k", "-output_ts_offset", QString::number(10 + 2 * i), "-f",
             "vob"});
        ASSERT_FALSE(piece.isEmpty());
        pieces << piece;
    }
    const QString file = joinedtest::Joined("pieces_ps_steady.mpg", pieces);
    ASSERT_FALSE(file.isEmpty());

    CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
    ASSERT_TRUE(stream);
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream.get()));
    ASSERT_TRUE(demuxer);
    std::vector<int> sounds; // each run of pieces' sound codec
    for (const ZMPiece& p : demuxer->Pieces()->Pieces()) {
        const StreamsHeld h = HeldBy(p);
        int heard = 0;
        for (const ZMPieceStream& s : p.streams)
            heard += s.kind == AVMEDIA_TYPE_AUDIO ? 1 : 0;
        EXPECT_EQ(heard, 1) << "one sound a piece, at " << p.from;
        if (sounds.empty() || sounds.back() != h.sound)
            sounds.push_back(h.sound);
    }
    EXPECT_EQ(sounds, (std::vector<int>{AV_CODEC_ID_MP2, AV_CODEC_ID_AC3, AV_CODEC_ID_MP2}));
    demuxer.reset();
    stream.reset();

    const QString out = pipetest::ScratchPath("pieces_ps_steady_out.mkv");
    pipetest::Conversion how;
    how.container = "matroska";
    const pipetest::ConversionResult r = pipetest::Convert(file, out, how);
    ASSERT_EQ(r.completed, 1u);
    EXPECT_EQ(r.stopped, 1u);
    EXPECT_EQ(r.lostSound, 0u);
    EXPECT_GT(pipetest::StreamSeconds(out, "audio"), 5.9);
}

// Bytes that begin like an MPEG audio frame but carry a reserved value (a
// packet that begins inside a frame) tell no parameters.
TEST(PieceStreamsList, AnMpegAudioFrameHeaderWithAReservedValueIsNone)
{
    const struct {
        const char* name;
        uint8_t bytes[4];
        int codec; // 0: none read
    } cases[] = {
        {"MPEG-1 layer II, 48 kHz, mono", {0xff, 0xfd, 0xe4, 0xc4}, AV_CODEC_ID_MP2},
        {"bit rate index 15", {0xff, 0xff, 0xf7, 0xff}, 0},
        {"emphasis 2", {0xff, 0xfa, 0x14, 0x3a}, 0},
        {"sample rate index 3", {0xff, 0xeb, 0xfd, 0xf1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZMEsParams params;
        const bool read = ZMReadEsParams(0x03, c.bytes, 4, &params);
        EXPECT_EQ(read, c.codec != 0);
        if (c.codec != 0) {
            EXPECT_EQ(params.codec, c.codec);
            EXPECT_EQ(params.sampleRate, 48000);
            EXPECT_EQ(params.channels, 1);
        }
    }
}

namespace {

struct OggChainsCase {
    const char* name;
    QString (*source)();
    Reading reading; // of every piece
    std::vector<StreamsHeld> pieces; // one for each chain
};

constexpr int kTheora = AV_CODEC_ID_THEORA, kVorbisId = AV_CODEC_ID_VORBIS;

const OggChainsCase kOggChainsCases[] = {
    {"Theora and Vorbis, then Theora and Vorbis", [] { return linesources::JoinedOggFiles(true); },
     Reading::kOwnStreams, {{kTheora, 64, 48, kVorbisId, 48000, 1}, {kTheora, 64, 48, kVorbisId, 48000, 1}}},
    {"Theora 64x48, then Theora 128x96", [] { return linesources::JoinedOggFilesOfOtherSizes(false); },
     Reading::kOwnStreams, {{kTheora, 64, 48, 0, 0, 0}, {kTheora, 128, 96, 0, 0, 0}}},
    {"Vorbis 44.1 kHz mono, then Opus stereo",
     [] {
         return linesources::JoinedOggFiles("ogg_join_vorbis_opus",
                                            {{2, 0, {"libvorbis", 44100, 1}}, {2, 0, {"libopus", 48000, 2}}});
     },
     Reading::kOwnStreams, {{0, 0, 0, kVorbisId, 44100, 1}, {0, 0, 0, AV_CODEC_ID_OPUS, 48000, 2}}},
    {"Vorbis, then FLAC",
     [] {
         return linesources::JoinedOggFiles("ogg_join_vorbis_flac",
                                            {{2, 0, {"libvorbis", 48000, 1}}, {2, 0, {"flac", 48000, 1}}});
     },
     Reading::kOwnStreams, {{0, 0, 0, kVorbisId, 48000, 1}, {0, 0, 0, AV_CODEC_ID_FLAC, 48000, 1}}},
    {"Vorbis, then Vorbis alike: read on by the whole file's reader",
     [] {
         return linesources::JoinedOggFiles("ogg_join_vorbis_alike",
                                            {{2, 0, {"libvorbis", 48000, 1}}, {2, 0, {"libvorbis", 48000, 1}}});
     },
     Reading::kWholeFile, {{0, 0, 0, kVorbisId, 48000, 1}, {0, 0, 0, kVorbisId, 48000, 1}}},
    {"one Ogg file", [] { return linesources::JoinedOggFiles("ogg_one_file", {{2, 1, {"libvorbis", 48000, 1}}}); },
     Reading::kWholeFile, {{kTheora, 64, 48, kVorbisId, 48000, 1}}},
};

} // namespace

// An Ogg's pieces are its chains, each with the streams its identification
// headers name; those libavformat's reader would not read on as the same
// stream are read by readers of their own.
TEST(PieceStreamsList, AnOggChainHoldsItsOwnStreams)
{
    for (const OggChainsCase& c : kOggChainsCases) {
        SCOPED_TRACE(c.name);
        const QString file = c.source();
        ASSERT_FALSE(file.isEmpty());
        const OpenedFile opened = OpenWhole(file);
        ASSERT_TRUE(opened.demuxer);
        const std::vector<ZMPiece>& pieces = opened.demuxer->Pieces()->Pieces();
        ExpectEndToEnd(pieces, static_cast<int64_t>(opened.stream->GetLength()));
        std::vector<StreamsHeld> held;
        for (size_t k = 0; k < pieces.size(); ++k) {
            EXPECT_EQ(int(pieces[k].reading), int(c.reading)) << "piece " << k;
            // A piece the line cuts (the times starting again) is its chain's.
            if (!pieces[k].lineCut)
                held.push_back(HeldBy(pieces[k]));
        }
        EXPECT_EQ(held, c.pieces);
    }
}

namespace {

struct JoinedFilesCase {
    const char* name;
    QString (*source)();
    std::vector<StreamsHeld> pieces; // one for each file
    // Where each file's first picture lies on the line, s from the first
    // file's: its content time, where the file before ends. An AVI written
    // with MP3 holds its first picture one period longer (its own times say
    // so); a file that does not open follows the sound before it (an AAC
    // frame past the pictures).
    std::vector<double> lineStarts;
};

constexpr int kAac = AV_CODEC_ID_AAC;

const JoinedFilesCase kJoinedFilesCases[] = {
    {"MP4, the middle file twice as wide and high", [] { return linesources::JoinedMp4FilesOfOtherSizes(true); },
     {{kH264, 64, 48, kAac, 48000, 1}, {kH264, 128, 96, kAac, 48000, 1}, {kH264, 64, 48, kAac, 48000, 1}},
     {0, 1.2, 2.8}},
    {"MP4, the middle file unreadable", [] { return linesources::JoinedMp4FilesMiddleUnreadable(true); },
     {{kH264, 64, 48, kAac, 48000, 1}, {0, 0, 0, 0, 0, 0}, {kH264, 64, 48, kAac, 48000, 1}},
     {0, 1.2 + 1024 / 48000., 1.2 + 1024 / 48000.}},
    {"Matroska", [] { return linesources::JoinedMatroskaFiles(true); },
     {{kH264, 64, 48, kAac, 48000, 1}, {kH264, 64, 48, kAac, 48000, 1}},
     {0, 2}},
    {"WebM", [] { return linesources::JoinedWebmFiles(true); },
     {{AV_CODEC_ID_VP8, 64, 48, AV_CODEC_ID_OPUS, 48000, 1}, {AV_CODEC_ID_VP8, 64, 48, AV_CODEC_ID_OPUS, 48000, 1}},
     {0, 2}},
    {"AVI", [] { return linesources::JoinedAviFiles(true); },
     {{AV_CODEC_ID_MPEG4, 64, 48, AV_CODEC_ID_MP3, 48000, 1}, {AV_CODEC_ID_MPEG4, 64, 48, AV_CODEC_ID_MP3, 48000, 1}},
     {0, 2.04}},
    {"Ogg, Theora 64x48 then 128x96", [] { return linesources::JoinedOggFilesOfOtherSizes(false); },
     {{kTheora, 64, 48, 0, 0, 0}, {kTheora, 128, 96, 0, 0, 0}},
     {0, 2}},
};

} // namespace

// Each file of several joined with cat is one piece of the file's list:
// its bytes, read by a reader of its own, the streams that reader found
// with their parameters, and its place on the line, the first picture of
// each file following the last of the one before, also where the file's
// streams do not say where its pictures end (Matroska, whose AAC runs on
// 21 ms past them). A file no reader opens keeps its bytes and lists no
// streams.
TEST(PieceStreamsList, AFileJoinedWithCatIsAPieceWithItsStreamsInItsPlace)
{
    for (const JoinedFilesCase& c : kJoinedFilesCases) {
        SCOPED_TRACE(c.name);
        const QString file = c.source();
        ASSERT_FALSE(file.isEmpty());
        const OpenedFile opened = OpenWhole(file);
        ASSERT_TRUE(opened.demuxer);
        EXPECT_EQ(opened.demuxer->HasPieces(), 1u);
        const std::vector<ZMPiece>& pieces = opened.demuxer->Pieces()->Pieces();
        ASSERT_EQ(pieces.size(), c.pieces.size());
        ExpectEndToEnd(pieces, static_cast<int64_t>(opened.stream->GetLength()));
        std::vector<StreamsHeld> held;
        for (size_t k = 0; k < pieces.size(); ++k) {
            SCOPED_TRACE("piece " + std::to_string(k));
            const ZMPiece& p = pieces[k];
            EXPECT_EQ(p.reading, Reading::kOwnStreams);
            EXPECT_TRUE(p.beginsPlace);
            EXPECT_EQ(p.place.pos, p.from);
            EXPECT_NEAR(double(p.place.lineStart - pieces.front().place.lineStart) / 1e6, c.lineStarts[k], 0.001);
            EXPECT_EQ(p.place.lineStart - p.place.sourceStart, p.place.offset);
            held.push_back(HeldBy(p));
        }
        EXPECT_EQ(held, c.pieces);
        // The line is laid by the files' readers: the whole file's line
        // does not jump.
        EXPECT_FALSE(opened.demuxer->Pieces()->HasJumps());
    }
}
