// How much of a file the demultiplexer reads to open it and to seek in it,
// counted in bytes through the stream it reads from: a reader that goes
// through the whole file where a few samples would do, or one that never
// gives up a search, shows here as bytes, whatever the machine's speed.
#include "base/izmstream.h"
#include "demux/izmdemuxer.h"
#include "demux/zmpiecelist.h"
#include "demux/zmpiecescan.h"
#include "pipeline/izmconverter.h"
#include "forwarding_file.h"
#include "joined_media.h"
#include "pipeline_support.h"
#include "watchdog.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace pipetest;

namespace {

// A file that counts the bytes read from it.
class CountingFile : public ForwardingFile {
public:
    // `secondReader`: gives one other counting reader of the file, as a file
    // stream does (OpenAnother).
    explicit CountingFile(const QString& path, bool secondReader = false)
        : ForwardingFile(path), m_secondReader(secondReader)
    {
    }
    // The other reader handed out, if any.
    CountingFile* another() const { return m_another.get(); }
    uint64_t read() const { return m_read; }
    // Bytes read more than once since the count was reset.
    uint64_t readAgain() const
    {
        std::vector<std::pair<uint64_t, uint64_t>> spans = m_spans;
        std::sort(spans.begin(), spans.end());
        uint64_t once = 0, end = 0;
        for (const auto& s : spans) {
            const uint64_t from = std::max(s.first, end);
            if (s.second > from)
                once += s.second - from;
            end = std::max(end, s.second);
        }
        return m_read - once;
    }
    // Reads of at most `most` bytes that began at byte `at` (a box header).
    int SmallReadsAt(uint64_t at, uint64_t most) const
    {
        return static_cast<int>(std::count_if(m_spans.begin(), m_spans.end(), [&](const auto& s) {
            return s.first == at && s.second - s.first <= most;
        }));
    }
    void ResetCount()
    {
        m_read = 0;
        m_spans.clear();
    }

    uint32_t Read(uint8_t* buffer, uint32_t size) override
    {
        const uint64_t at = m_file->GetPos();
        const uint32_t n = m_file->Read(buffer, size);
        m_read += n;
        if (n > 0)
            m_spans.emplace_back(at, at + n);
        return n;
    }
    IZMStream* OpenAnother() override
    {
        if (!m_secondReader || m_another)
            return nullptr;
        m_another = CZMRef<CountingFile>(new CountingFile(path()));
        m_another->AddRef();
        return m_another.get();
    }

private:
    bool m_secondReader = false;
    CZMRef<CountingFile> m_another;
    uint64_t m_read = 0;
    std::vector<std::pair<uint64_t, uint64_t>> m_spans; // [from, to) of each read
};

// Tiny pictures, a null-packet padded multiplex rate for a file of some
// size: an ordinary, steadily timed transport stream.
QStringList SteadyTs(int seconds, const QStringList& video)
{
    return QStringList{"-f", "lavfi", "-i", QString("testsrc2=size=64x48:rate=10:duration=%1").arg(seconds)} + video +
           QStringList{"-pix_fmt", "yuv420p", "-f", "mpegts", "-muxrate", "400k"};
}

// A steady file of some size (pictures coded without loss) in `container`.
QStringList SteadyLossless(int seconds, const QStringList& codec, const char* container)
{
    return QStringList{"-f", "lavfi", "-i", QString("testsrc2=size=320x240:rate=10:duration=%1").arg(seconds)} + codec +
           QStringList{"-bf", "0", "-g", "20", "-pix_fmt", "yuv420p", "-f", container};
}

// A steady FLV, whose open walks every tag header.
QStringList SteadyFlv(int seconds)
{
    return SteadyLossless(seconds, {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"}, "flv");
}

// A steady MPEG program stream, whose open walks every PES header.
QStringList SteadyPs(int seconds)
{
    return SteadyLossless(seconds, {"-c:v", "mpeg2video", "-q:v", "1"}, "mpeg");
}

// A steady Ogg of Theora, whose open walks every page's granule.
QStringList SteadyOgg(int seconds)
{
    return SteadyLossless(seconds, {"-c:v", "libtheora", "-q:v", "10"}, "ogg");
}

// A steady Ogg of VP8, whose open walks every page's granule as it does
// Theora's.
QStringList SteadyVp8Ogg(int seconds)
{
    // The encoder trades quality for speed when the machine is busy: a
    // ceiling on the quantizer keeps the file large enough (about 3.5 MB a
    // minute) however loaded the machine it is made on.
    return SteadyLossless(seconds, {"-c:v", "libvpx", "-b:v", "2M", "-qmin", "0", "-qmax", "8"}, "ogg");
}

// A steady raw MPEG-4 video stream: its reader's times may jump, and no walk
// over headers covers it, so its open reads it through.
QStringList SteadyRawMpeg4(int seconds)
{
    return SteadyLossless(seconds, {"-c:v", "mpeg4", "-q:v", "1"}, "m4v");
}

}  // namespace

// A steady transport stream's open walks its packets' headers once, for
// its program tables (a piece on another program may lie anywhere) and its
// times alike: it is not read through to map pieces it does not have. The
// open reads it once, and no more than a quarter again.
TEST(ReadAmount, ASteadyLongTransportStreamIsWalkedOnceAtOpen)
{
    const QString ts = MakeMedia("read_amount_steady.ts",
                                 SteadyTs(200, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "20"}));
    ASSERT_FALSE(ts.isEmpty());
    CZMRef<CountingFile> file(new CountingFile(ts));
    ASSERT_TRUE(file->ok());
    const uint64_t size = file->GetLength();
    ASSERT_GT(size, 8u << 20) << "a file much larger than the samples read";
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(file.get()));
    ASSERT_TRUE(demuxer);
    EXPECT_EQ(demuxer->HasPieces(), 0u);
    EXPECT_NEAR(demuxer->GetDuration() / 1e6, 200.0, 0.5);
    EXPECT_LT(file->read(), size + size / 4) << "the open read " << file->read() << " of " << size << " bytes";
}

// A conversion checks that it is whole against a count of what its input
// holds, read by a second reader of the file. Only a run over the whole
// input is compared with that count: a split range takes a part of it, and
// its input is read once, by the conversion alone.
TEST(ReadAmount, OnlyAWholeConversionReadsItsInputASecondTimeToCountIt)
{
    const QString ts = MakeMedia("read_amount_count.ts", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=4",
                                                          "-c:v", "libx264", "-g", "25", "-f", "mpegts"});
    ASSERT_FALSE(ts.isEmpty());
    const struct {
        const char* name;
        uint64_t splitStart, splitLength;
        bool counted;
    } cases[] = {
        {"whole", 0, 0, true},
        {"split from 1 s on", 1000000, 0, false},
        {"split of the first 2 s", 0, 2000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZMRef<CountingFile> file(new CountingFile(ts, true));
        ASSERT_TRUE(file->ok());
        CZMRef<IZMStream> out(CZMBase::NewFile(ScratchPath("read_amount_count.mkv").toUtf8().constData(), 1));
        ASSERT_TRUE(out);
        CZMRef<IZMConverter> converter(CZMBase::NewConverter(0x1B));
        ASSERT_EQ(converter->Open(file.get(), out.get(), "matroska", nullptr, nullptr, nullptr), 1u);
        if (c.splitStart != 0 || c.splitLength != 0) {
            ASSERT_EQ(converter->SetSplitTime(c.splitStart, c.splitLength), 1u);
        }
        ASSERT_EQ(converter->Start(), 1u);
        for (int i = 0; i < 6000 && converter->IsCompleted() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(converter->IsCompleted(), 1u);
        EXPECT_EQ(converter->Stop(), 1u);
        converter->Close();
        EXPECT_EQ(file->another() != nullptr, c.counted);
        if (file->another()) {
            EXPECT_GE(file->another()->read(), file->GetLength()) << "the count reads the whole input";
        }
    }
}

// What an MP4's boxes say beyond libavformat (its encrypted tracks, whether
// its segment index misleads, its fragments' spans) is read in one walk over
// its top-level boxes at opening: each box's header is read once.
TEST(ReadAmount, AnMp4sTopLevelBoxesAreWalkedOnceAtOpening)
{
    const QString mp4 = MakeMedia("read_amount_fragments.mp4",
                                  {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=4", "-c:v", "libx264",
                                   "-g", "25", "-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-f", "mp4"});
    ASSERT_FALSE(mp4.isEmpty());
    QFile in(mp4);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    std::vector<uint64_t> boxes;
    for (uint64_t at = 0; at + 8 <= uint64_t(bytes.size());) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData() + at);
        const uint64_t size = uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3];
        ASSERT_GE(size, 8u);
        boxes.push_back(at);
        at += size;
    }
    ASSERT_GE(boxes.size(), 6u) << "a file type, a movie box and fragments";
    CZMRef<CountingFile> file(new CountingFile(mp4));
    ASSERT_TRUE(file->ok());
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(file.get()));
    ASSERT_TRUE(demuxer);
    EXPECT_NEAR(demuxer->GetDuration() / 1e6, 4.0, 0.1);
    for (const uint64_t at : boxes)
        EXPECT_LE(file->SmallReadsAt(at, 16), 1) << "the header of the box at byte " << at;
}

// In a transport stream the key frame before a seek's time is looked for by
// reading back, twice as far each turn, up to 64 s; with none that near, the
// search gives up and the seek lands the plain way. One key frame in 150 s:
// the search reads a bounded amount, and reading goes on after the seek.
TEST(ReadAmount, TheTransportStreamKeyFrameSearchGivesUp)
{
    const QString ts = MakeMedia(
        "read_amount_one_key.ts",
        SteadyTs(150, {"-c:v", "libx264", "-preset", "ultrafast", "-x264-params",
                       "keyint=100000:min-keyint=100000:scenecut=0"}));
    ASSERT_FALSE(ts.isEmpty());
    CZMRef<CountingFile> file(new CountingFile(ts));
    ASSERT_TRUE(file->ok());
    const uint64_t size = file->GetLength();
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(file.get()));
    ASSERT_TRUE(demuxer);
    for (const uint64_t target : {uint64_t(140000000), uint64_t(100000000), uint64_t(30000000)}) {
        SCOPED_TRACE(target);
        file->ResetCount();
        {
            // A search that never gives up never returns: the watchdog ends
            // the program with this message (a seek takes milliseconds).
            testsupport::Watchdog watch(std::chrono::seconds(120), "a seek in a TS with one key frame");
            EXPECT_EQ(demuxer->Seek(target), 1u);
        }
        // 1 + 2 + ... + 64 s read back from the time, at most the file twice over.
        EXPECT_LT(file->read(), 2 * size) << "the search read " << file->read() << " bytes of a file of " << size;
        void* pkt = demuxer->GetVideoPacket();
        EXPECT_NE(pkt, nullptr) << "reading goes on after the seek";
        CZMBase::FreePacket(pkt);
    }
}

// A seek in a transport stream reads little more than a reader started at
// the key frame before the time must read to get there: the search for that
// key frame reads each stretch once (a later turn stops where the one before
// began; a search by time lands by decoding times, which lie before the
// times shown where pictures are reordered), and what it read from the key
// frame on is not read again. Steady bytes (a padded multiplex rate), a key
// frame every 2 s, two reordered pictures between references.
TEST(ReadAmount, ATransportStreamSeekReadsLittleMoreThanFromItsKeyFrame)
{
    constexpr int kRate = 10;
    constexpr int64_t kBytesPerSecond = 2000000 / 8; // the multiplex rate
    const QString ts = MakeMedia(
        "read_amount_seek.ts",
        QStringList{"-f", "lavfi", "-i", QString("testsrc2=size=64x48:rate=%1:duration=120").arg(kRate), "-c:v",
                    "libx264", "-preset", "ultrafast", "-x264-params",
                    "keyint=20:min-keyint=20:scenecut=0:bframes=2:b-adapt=0", "-pix_fmt", "yuv420p", "-f", "mpegts",
                    "-muxrate", "2000k"});
    ASSERT_FALSE(ts.isEmpty());
    CZMRef<CountingFile> file(new CountingFile(ts));
    ASSERT_TRUE(file->ok());
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(file.get()));
    ASSERT_TRUE(demuxer);
    ASSERT_EQ(demuxer->HasPieces(), 0u);
    // Key frames at every even second: targets on one, just after one, and
    // up to a picture before the next, where the first second looked back
    // holds no key frame.
    // keyInFirstLookBack: the key frame lies within the first second (and
    // the reordering) looked back, so nothing but the search's own landings
    // is read twice.
    const struct {
        int64_t target;
        int64_t key;
        bool keyInFirstLookBack;
    } cases[] = {{60000000, 60000000, true},  {80300000, 80000000, true},  {100900000, 100000000, true},
                 {71500000, 70000000, false}, {91900000, 90000000, false}, {40900000, 40000000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        file->ResetCount();
        ASSERT_EQ(demuxer->Seek(uint64_t(c.target)), 1u);
        // Read on to the first picture shown at or after the target.
        int64_t first = -1;
        for (;;) {
            void* pkt = demuxer->GetVideoPacket();
            ASSERT_NE(pkt, nullptr) << "reading goes on after the seek";
            const int64_t pts = int64_t(CZMBase::GetPacketPTS(pkt));
            if (first < 0)
                first = pts;
            CZMBase::FreePacket(pkt);
            if (pts >= c.target)
                break;
        }
        EXPECT_EQ(first, c.key) << "reading starts at the key frame before the time";
        // What must be read: from the key frame to the time. Allowed on top:
        // twice the first look-back (a second and the reordering, read once
        // by the search and once more from the key frame when the key frame
        // lay behind it) and libavformat's search for the time, a reading
        // buffer filled at each of a dozen places.
        const uint64_t needed = uint64_t((c.target - c.key) * kBytesPerSecond / 1000000);
        const uint64_t allowed = needed + uint64_t(kBytesPerSecond * 12 / 5) + 12 * 32768;
        EXPECT_LE(file->read(), allowed) << "the seek read " << file->read() << " bytes where " << needed
                                         << " lie between its key frame and its time";
        // Read twice: some of the search's buffers (its landings overlap);
        // and where the key frame lay behind the first look-back, that
        // look-back once more.
        const uint64_t again = 6 * 32768 + (c.keyInFirstLookBack ? 0 : uint64_t(kBytesPerSecond * 7 / 5));
        EXPECT_LE(file->readAgain(), again) << "bytes read more than once: " << file->readAgain();
    }
}

// Every file whose times may jump is known whole at its open: a steady
// transport stream, FLV, program stream or Ogg (of Theora or of VP8) has
// every header walked, the file read once and no more than a quarter
// again; a raw MPEG-4 stream, which no walk covers, is read through once.
// Nothing reads beside the reader (no second reader is opened) and nothing
// reads the file through again: not a seek, nor a reopen of the same file.
TEST(ReadAmount, EveryFileIsReadThroughAtMostOnceAtItsOpen)
{
    const struct {
        const char* name;
        QString file;
        bool walked;
    } kinds[] = {
        {"TS", MakeMedia("read_amount_ahead.ts", SteadyTs(60, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "20"})),
         true},
        {"FLV", MakeMedia("read_amount_ahead.flv", SteadyFlv(60)), true},
        {"MPEG-PS", MakeMedia("read_amount_ahead.mpg", SteadyPs(60)), true},
        {"Ogg of Theora", MakeMedia("read_amount_ahead.ogg", SteadyOgg(60)), true},
        {"Ogg of VP8", MakeMedia("read_amount_ahead_vp8.ogg", SteadyVp8Ogg(60)), true},
        {"raw MPEG-4", MakeMedia("read_amount_ahead.m4v", SteadyRawMpeg4(60)), false},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_FALSE(k.file.isEmpty());
        CZMRef<CountingFile> file(new CountingFile(k.file, true));
        ASSERT_TRUE(file->ok());
        const uint64_t size = file->GetLength();
        CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(file.get()));
        ASSERT_TRUE(demuxer);
        if (k.walked) {
            EXPECT_LT(file->read(), size + size / 4) << "the open read " << file->read() << " of " << size << " bytes";
        } else {
            EXPECT_GE(file->read(), size) << "the open read " << file->read() << " of " << size << " bytes";
            EXPECT_LT(file->read(), 2 * size + size / 4) << "the open read " << file->read() << " of " << size;
        }
        EXPECT_EQ(file->another(), nullptr) << "a reader beside was opened";
        EXPECT_EQ(demuxer->HasPieces(), 0u);
        const uint64_t length = demuxer->GetDuration();
        if (k.walked) {
            EXPECT_NEAR(length / 1e6, 60.0, 0.5);
        }

        // A raw stream has no index: a seek reads from its start up to the
        // time (libavformat's index built on the way), half of it here.
        file->ResetCount();
        ASSERT_EQ(demuxer->Seek(30000000), 1u);
        const uint64_t seekMost = k.walked ? size / 2 : size * 3 / 4;
        EXPECT_LT(file->read(), seekMost) << "the seek read " << file->read() << " of " << size << " bytes";
        // A reopen walks a transport stream's tables again, but reads no
        // file through for its line again.
        file->ResetCount();
        ASSERT_EQ(demuxer->Reopen(), 1u);
        const uint64_t reopenMost = k.walked ? size + size / 4 : size / 4;
        EXPECT_LT(file->read(), reopenMost) << "the reopen read " << file->read() << " of " << size << " bytes";
        EXPECT_EQ(demuxer->GetDuration(), length);
        EXPECT_EQ(file->another(), nullptr) << "a reader beside was opened";
    }
}

// The readers that map a file's pieces land inside packets on purpose; what
// FFmpeg says about that is not printed, even with the engine's log on.
TEST(ReadAmount, MappingPiecesPrintsNothing)
{
    QStringList pieces;
    for (int k = 0; k < 3; ++k)
        pieces << joinedtest::Piece(k * joinedtest::kPiecePictures, 64, 48, true);
    const QString joined = joinedtest::Joined("read_amount_quiet.ts", pieces);
    ASSERT_FALSE(joined.isEmpty());
    CZMRef<IZMStream> file(CZMBase::NewFile(joined.toUtf8().constData(), 0));
    ASSERT_TRUE(file);
    const AVInputFormat* ts = av_find_input_format("mpegts");
    ASSERT_NE(ts, nullptr);
    ZMMappedStream video;
    video.type = AVMEDIA_TYPE_VIDEO;
    video.id = 0x100; // ffmpeg's first elementary stream
    CZMPieceList map;
    CZMBase::RegisterAVLog(1);
    CZMBase::EnablePrintLog(1);
    testing::internal::CaptureStdout();
    const bool mapped = ZMReadPieces(file.get(), ts, video, 0, &map);
    // A line of the log is still printed once the mapping is over.
    CZMBase::DebugLog("mapped\n");
    const std::string printed = testing::internal::GetCapturedStdout();
    CZMBase::EnablePrintLog(0);
    CZMBase::RegisterAVLog(0);
    EXPECT_TRUE(mapped) << "joined pieces are mapped";
    EXPECT_EQ(printed, "[null] DEBUG: mapped\n");
}
