// MP4 files joined with cat, each with its own movie box and times from 0:
// what the input count finds, what the demultiplexer hands out, and what the
// mp4 and avi outputs keep. The line table (line_table_test.cpp) holds play,
// seek, step, split and the media information to the same line.
#include "api/vantrel.h"
#include "base/izmstream.h"
#include "base/zmstreamparams.h"
#include "count/zmpacketcount.h"
#include "demux/izmdemuxer.h"
#include "demux/zmmp4walk.h"
#include "line_sources.h"
#include "picture_clock.h"
#include "pipeline_support.h"
#include "player_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <tuple>

extern "C" {
#include <libavcodec/packet.h>
}

using namespace linesources;

namespace {

std::vector<int> AllClocks()
{
    std::vector<int> v;
    for (int64_t t : JoinedMp4FilesPictures())
        v.push_back(ClockOf(t));
    return v;
}

CZMRef<IZMStream> OpenFile(const QString& path)
{
    return CZMRef<IZMStream>(CZMBase::NewFile(path.toUtf8().constData(), 0));
}

} // namespace

// The count that tells a conversion whole reads each file by itself: every
// picture of the three and their sound, not the first file's tracks over
// the others' bytes.
TEST(JoinedMp4Files, TheInputCountHoldsEveryPieceWhole)
{
    const QString file = JoinedMp4Files(true);
    ASSERT_FALSE(file.isEmpty());
    CZMRef<IZMStream> stream = OpenFile(file);
    ASSERT_TRUE(stream);
    std::atomic<bool> stop{false};
    ZMInputHolding holding;
    ASSERT_TRUE(ZMCountPackets(stream.get(), stop, &holding));
    EXPECT_TRUE(holding.counted);
    EXPECT_EQ(holding.pictures, JoinedMp4FilesPictures().size());
    // Each file's AAC: its 1.2, 1.6 or 1.2 s, the encoder's delay and the
    // last frame's padding.
    EXPECT_GE(holding.soundUs, 4000000u);
    EXPECT_LE(holding.soundUs, 4000000u + 3 * 3 * 21334u);
    EXPECT_EQ(holding.unreadableBytes, 0u);
}

// Read through, the demultiplexer hands out every picture once, the times
// of each stream never going back at a join, and the length is the three
// files' laid end to end. Segments after one init (one movie box) are no
// such files.
TEST(JoinedMp4Files, TheReadingRunsOnAcrossEachJoin)
{
    EXPECT_TRUE(ZMWalkMp4(OpenFile(JoinedFmp4Segments(false)).get()).joins.empty());
    const QString file = JoinedMp4Files(true);
    ASSERT_FALSE(file.isEmpty());
    CZMRef<IZMStream> stream = OpenFile(file);
    ASSERT_TRUE(stream);
    EXPECT_EQ(ZMWalkMp4(stream.get()).joins.size(), 2u);
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream.get()));
    ASSERT_TRUE(demuxer);
    // The last file's sound runs on past its pictures by its padding.
    EXPECT_GE(demuxer->GetDuration(), 3999000u);
    EXPECT_LE(demuxer->GetDuration(), 4100000u);
    size_t pictures = 0;
    int64_t lastVideo = -1000000, lastSound = -1000000;
    while (void* p = demuxer->GetPacket()) {
        const AVPacket* pkt = static_cast<const AVPacket*>(p);
        if (demuxer->IsVideoPacket(p)) {
            ++pictures;
            EXPECT_GT(pkt->dts, lastVideo) << "picture " << pictures;
            lastVideo = pkt->dts;
        } else if (demuxer->IsAudioPacket(p)) {
            // A later file's sound may begin a frame before the pictures
            // before it end (the encoder's delay): never further back.
            EXPECT_GT(pkt->dts, lastSound - 50000);
            lastSound = pkt->dts;
        }
        CZMBase::FreePacket(p);
    }
    EXPECT_EQ(demuxer->EndedByError(), 0u);
    EXPECT_EQ(demuxer->PicturesNotRead(), 0u);
    EXPECT_EQ(pictures, JoinedMp4FilesPictures().size());
    EXPECT_NEAR(double(lastVideo), 3960000.0, 2000.0);
}

// Converted whole into the outputs whose times are written otherwise than
// Matroska's (MP4's sample table, AVI's picture ticks), every picture is
// kept in order and the run answers whole, none lost.
TEST(JoinedMp4Files, Mp4AndAviKeepEveryPicture)
{
    const QString in = JoinedMp4Files(true);
    ASSERT_FALSE(in.isEmpty());
    for (const char* container : {"mp4", "avi"}) {
        SCOPED_TRACE(container);
        pipetest::Conversion how;
        how.container = container;
        const QString out = pipetest::ScratchPath(QString("joined_mp4_files.%1").arg(container));
        const pipetest::ConversionResult r = pipetest::Convert(in, out, how);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, 1u);
        EXPECT_EQ(r.lostPictures, 0u);
        EXPECT_EQ(r.hasAudio, 1u);
        EXPECT_GE(r.duration, 3999000u);
        EXPECT_LE(r.duration, 4100000u);
        EXPECT_EQ(pictureclock::ReadFile(out, kWidth, kHeight), AllClocks());
    }
}

// Other forms of joined MP4 files, without sound: the same three files
// with B pictures, each file's pictures starting 0.08 s into its own times;
// as plain MP4 files whose index comes last; and HLS segments each after its
// own init, whose times run on. The length is the pictures' together, the
// media information's picture for a time in each file is the one of that
// time, and a conversion keeps every picture.
TEST(JoinedMp4Files, OtherFormsAreReadWholeToo)
{
    const struct {
        const char* name;
        QString (*make)();
        size_t pictures; // at 25 a second from 0
        std::vector<int64_t> targets;
    } forms[] = {
        {"B pictures", &JoinedMp4FilesWithBPictures, 100, {500000, 1300000, 2800000, 3500000}},
        {"plain MP4 files", &JoinedPlainMp4Files, 100, {500000, 1300000, 2800000, 3500000}},
        {"HLS segments each with its init", &HlsSegmentsEachWithItsInit, 75, {500000, 800000, 1600000, 2500000}},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const QString file = form.make();
        ASSERT_FALSE(file.isEmpty());
        std::vector<int64_t> times = JoinedMp4FilesPictures();
        times.resize(form.pictures);
        std::vector<int> clocks;
        for (int64_t t : times)
            clocks.push_back(ClockOf(t));
        std::unique_ptr<void, void (*)(void*)> info(Info_Create(0xFFFFFFFF), &Info_Release);
        ASSERT_NE(info.get(), nullptr);
        ASSERT_EQ(Info_Open(info.get(), file.toStdString().c_str()), 1u);
        EXPECT_NEAR(double(Info_GetDuration(info.get())), double(times.back() + 40000), 2000.0);
        for (int64_t target : form.targets) {
            SCOPED_TRACE(testing::Message() << "picture for " << target);
            uint8_t* image = Info_GetVideoImage(info.get(), uint64_t(target), 0, 0, 0);
            ASSERT_NE(image, nullptr);
            int32_t width = 0, height = 0;
            std::memcpy(&width, image + 18, 4);
            std::memcpy(&height, image + 22, 4);
            EXPECT_EQ(pictureclock::ReadBgra(image + 54, width, -height, width * 4).value_or(-1),
                      ClockOf(times[ShownFor(times, target, times[1] - times[0])]));
            Info_FreeVideoImage(info.get(), image);
        }
        pipetest::Conversion how;
        how.container = "matroska";
        const QString out = pipetest::ScratchPath(QString("joined_mp4_form_%1.mkv").arg(form.name).replace(' ', '_'));
        const pipetest::ConversionResult r = pipetest::Convert(file, out, how);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.stopped, 1u);
        EXPECT_EQ(pictureclock::ReadFile(out, kWidth, kHeight), clocks);
    }
}

// Segments each saved after the same init are laid from their own boxes,
// a reader opened for each only when the reading reaches it: read through
// and after a seek, they hand out every packet at the times they have where
// each init differs (by its handler's name alone), which a reader opened
// over each file lays.
TEST(JoinedMp4Files, SegmentsAfterOneInitAreLaidAsTheirReadersLayThem)
{
    struct Read {
        uint64_t length = 0;
        size_t pictures = 0;
        // kind (v, a), times, size and flags of each packet
        std::vector<std::tuple<char, int64_t, int64_t, int, int>> packets;
    };
    const auto readFrom = [](const QString& file, int64_t seek) {
        Read read;
        CZMRef<IZMStream> stream = OpenFile(file);
        CZMRef<IZMDemuxer> demuxer(stream ? CZMBase::NewDemuxer(stream.get()) : nullptr);
        if (!demuxer)
            return read;
        read.length = demuxer->GetDuration();
        if (seek >= 0 && demuxer->Seek(uint64_t(seek)) != 1)
            return read;
        while (void* p = demuxer->GetPacket()) {
            const AVPacket* pkt = static_cast<const AVPacket*>(p);
            const char kind = demuxer->IsVideoPacket(p) ? 'v' : demuxer->IsAudioPacket(p) ? 'a' : '?';
            read.pictures += kind == 'v';
            read.packets.emplace_back(kind, pkt->pts, pkt->dts, pkt->size, pkt->flags);
            CZMBase::FreePacket(p);
        }
        return read;
    };
    const QString oneInit = HlsSoundSegmentsEachWithAnInit(false);
    const QString ownInits = HlsSoundSegmentsEachWithAnInit(true);
    ASSERT_FALSE(oneInit.isEmpty());
    ASSERT_FALSE(ownInits.isEmpty());
    ASSERT_GE(ZMWalkMp4(OpenFile(oneInit).get()).joins.size(), 3u);
    for (const int64_t seek : {int64_t(-1), int64_t(1600000), int64_t(2300000)}) {
        SCOPED_TRACE(testing::Message() << "sought to " << seek);
        const Read laid = readFrom(oneInit, seek);
        const Read opened = readFrom(ownInits, seek);
        if (seek < 0) {
            EXPECT_EQ(laid.pictures, JoinedFmp4SegmentsPictures().size());
        }
        EXPECT_GT(laid.pictures, 0u);
        EXPECT_EQ(laid.length, opened.length);
        EXPECT_EQ(laid.packets, opened.packets);
    }
}

// A later file whose movie box cannot be read is passed over, never as a
// whole conversion: the run answers not whole (as for a TS piece that does
// not open, whose pictures cannot be counted), and the files around it are
// kept in their order.
TEST(JoinedMp4Files, AnUnreadableFileIsToldLost)
{
    const QString in = JoinedMp4FilesMiddleUnreadable(true);
    ASSERT_FALSE(in.isEmpty());
    EXPECT_EQ(ZMWalkMp4(OpenFile(in).get()).joins.size(), 2u);
    pipetest::Conversion how;
    how.container = "matroska";
    const QString out = pipetest::ScratchPath("joined_mp4_unreadable.mkv");
    const pipetest::ConversionResult r = pipetest::Convert(in, out, how);
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.completed, 1u);
    EXPECT_EQ(r.stopped, 0u);
    std::vector<int> kept = AllClocks();
    kept.erase(kept.begin() + 30, kept.begin() + 70);
    EXPECT_EQ(pictureclock::ReadFile(out, kWidth, kHeight), kept);
}

// Subtitles that only the second file has are the whole file's subtitles,
// their cue at its time on the line.
TEST(JoinedMp4Files, SubtitlesOnlyALaterFileHasAreHandedOut)
{
    const QString file = JoinedMp4SubtitlesOnlyInTheSecond();
    ASSERT_FALSE(file.isEmpty());
    CZMRef<IZMStream> stream = OpenFile(file);
    ASSERT_TRUE(stream);
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream.get()));
    ASSERT_TRUE(demuxer);
    ASSERT_EQ(demuxer->HasSubtl(), 1u);
    EXPECT_EQ(demuxer->GetSubtlCount(), 1u);
    EXPECT_EQ(demuxer->GetSubtlCodec()->CodecId(), AV_CODEC_ID_MOV_TEXT);
    std::vector<int64_t> cues;
    size_t pictures = 0;
    while (void* p = demuxer->GetPacket()) {
        const AVPacket* pkt = static_cast<const AVPacket*>(p);
        if (demuxer->IsSubtlPacket(p) && pkt->size > 2)
            cues.push_back(pkt->pts);
        pictures += demuxer->IsVideoPacket(p);
        CZMBase::FreePacket(p);
    }
    EXPECT_EQ(pictures, 100u);
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_NEAR(double(cues[0]), 2500000.0, 2000.0);
}

// One length for every interface on each form of joined MP4 files, also
// where a stream only a later file has (sound from the middle file alone, or
// a middle file without it): the media information, the player and the
// converter read the same length (a list row's: lists_line_rows_test), the pictures' end or the last file's sound past it; and the
// media information's picture for a time in each file is the one of that
// time.
TEST(JoinedMp4Files, EveryInterfaceReadsOneLength)
{
    const struct {
        const char* name;
        QString file;
        size_t pictures; // at 25 a second from 0
        bool soundAtEnd; // the last file has sound, whose padding may run on
        std::vector<int64_t> targets;
    } forms[] = {
        {"three files with sound", JoinedMp4Files(true), 100, true, {500000, 1300000, 3500000}},
        {"sound only in the middle file", JoinedMp4SoundOnlyInTheMiddle(true), 150, false,
         {1000000, 1960000, 2000000, 3000000, 4000000, 5000000, 5960000}},
        {"the middle file without sound", JoinedMp4SoundAroundASilentFile(true), 150, true,
         {1000000, 1960000, 2000000, 3000000, 4000000, 5000000, 5960000}},
        {"HLS segments each with its init", HlsSegmentsEachWithItsInit(), 75, false, {}},
        {"plain MP4 files", JoinedPlainMp4Files(), 100, false, {}},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        ASSERT_FALSE(form.file.isEmpty());
        std::vector<int64_t> times = JoinedMp4FilesPictures();
        for (int64_t t = int64_t(times.size()) * 40000; times.size() < form.pictures; t += 40000)
            times.push_back(t);
        times.resize(form.pictures);
        const int64_t picturesEnd = times.back() + 40000;

        std::unique_ptr<void, void (*)(void*)> info(Info_Create(0xFFFFFFFF), &Info_Release);
        ASSERT_NE(info.get(), nullptr);
        ASSERT_EQ(Info_Open(info.get(), form.file.toStdString().c_str()), 1u);
        const int64_t byPath = int64_t(Info_GetDuration(info.get()));
        for (int64_t target : form.targets) {
            SCOPED_TRACE(testing::Message() << "picture for " << target);
            uint8_t* image = Info_GetVideoImage(info.get(), uint64_t(target), 0, 0, 0);
            ASSERT_NE(image, nullptr);
            int32_t width = 0, height = 0;
            std::memcpy(&width, image + 18, 4);
            std::memcpy(&height, image + 22, 4);
            EXPECT_EQ(pictureclock::ReadBgra(image + 54, width, -height, width * 4).value_or(-1),
                      ClockOf(times[ShownFor(times, target, 40000)]));
            Info_FreeVideoImage(info.get(), image);
        }

        CZMRef<IZMPlayer2> player(playertest::OpenPlayer(form.file));
        ASSERT_TRUE(player);
        const int64_t played = int64_t(player->GetDuration());
        EXPECT_EQ(player->Close(), 1u);

        pipetest::Conversion how;
        how.container = "matroska";
        const QString out = pipetest::ScratchPath(QString("joined_mp4_length_%1.mkv").arg(form.name).replace(' ', '_'));
        const pipetest::ConversionResult r = pipetest::Convert(form.file, out, how);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.stopped, 1u);
        const int64_t converted = int64_t(r.duration);

        const std::vector<int64_t> lengths{byPath, played, converted};
        SCOPED_TRACE(testing::Message() << "information " << byPath << ", player " << played << ", converter "
                                        << converted);
        EXPECT_EQ(*std::min_element(lengths.begin(), lengths.end()), *std::max_element(lengths.begin(), lengths.end()));
        EXPECT_GE(byPath, picturesEnd - 2000);
        // The last AAC frame's padding, at most.
        EXPECT_LE(byPath, picturesEnd + (form.soundAtEnd ? 50000 : 2000));
    }
}
