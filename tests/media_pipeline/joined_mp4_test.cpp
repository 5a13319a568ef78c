// MP4 files joined with cat, each with its own movie box and times from 0:
// what the input count finds, what the demultiplexer hands out, and what the
// mp4 and avi outputs keep. The line table (line_table_test.cpp) holds play,
// seek, step, split and the media information to the same line.
#include "base/izmstream.h"
#include "count/zmpacketcount.h"
#include "demux/izmdemuxer.h"
#include "demux/zmmp4walk.h"
#include "line_sources.h"
#include "picture_clock.h"
#include "pipeline_support.h"

#include <gtest/gtest.h>

#include <atomic>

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
