// How much of a file the demultiplexer reads to open it and to seek in it,
// counted in bytes through the stream it reads from: a reader that goes
// through the whole file where a few samples would do, or one that never
// gives up a search, shows here as bytes, whatever the machine's speed.
#include "base/izmstream.h"
#include "demux/izmdemuxer.h"
#include "demux/zmlineknowledge.h"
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

// A file whose second reader (the reading beside) is held once it has read
// `holdAt` bytes, until the test lets it go; it counts what it reads after
// that and says when it is let go of.
class HeldBesideFile : public ForwardingFile {
public:
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;     // the reader beside waits
        bool let = false;      // the test let it go on
        bool released = false; // the reader beside is gone
        uint64_t readAfter = 0;

        void Set(bool Hold::*flag)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                this->*flag = true;
            }
            changed.notify_all();
        }
        void WaitFor(bool Hold::*flag)
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return this->*flag; });
        }
    };

    HeldBesideFile(const QString& path, std::shared_ptr<Hold> hold, uint64_t holdAt, bool beside = false)
        : ForwardingFile(path), m_hold(std::move(hold)), m_holdAt(holdAt), m_beside(beside)
    {
    }
    ~HeldBesideFile() override
    {
        if (m_beside)
            m_hold->Set(&Hold::released);
    }

    uint32_t Read(uint8_t* buffer, uint32_t size) override
    {
        if (!m_beside)
            return m_file->Read(buffer, size);
        if (!m_passed && m_read >= m_holdAt) {
            m_hold->Set(&Hold::held);
            m_hold->WaitFor(&Hold::let);
            m_passed = true;
        }
        const uint32_t n = m_file->Read(buffer, size);
        m_read += n;
        if (m_passed) {
            std::lock_guard<std::mutex> lock(m_hold->mutex);
            m_hold->readAfter += n;
        }
        return n;
    }
    IZMStream* OpenAnother() override
    {
        return m_beside ? nullptr : new HeldBesideFile(path(), m_hold, m_holdAt, true);
    }

private:
    std::shared_ptr<Hold> m_hold;
    uint64_t m_holdAt;
    bool m_beside;
    uint64_t m_read = 0;
    bool m_passed = false;
};

// Whether a thread of this process sleeps (waits for a lock, an event or
// another thread), from its state in /proc; read without allocating.
bool ThreadSleeps(long tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = 0;
    const char* end = std::strrchr(text, ')'); // the name may hold spaces
    return end && end[1] == ' ' && end[2] == 'S';
}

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

// A steady Ogg of VP8, whose times may jump (a new chain may start
// anywhere) but whose granules the open's walk does not time, so the open
// only samples them: what reads the file beside a player reads it. No
// other format libavformat marks as one whose times may jump, and ffmpeg
// writes, is still sampled with a length of its own (a raw MPEG-4 stream
// has none).
QStringList SteadyVp8Ogg(int seconds)
{
    // The encoder trades quality for speed when the machine is busy: a
    // ceiling on the quantizer keeps the file large enough (about 3.5 MB a
    // minute) however loaded the machine it is made on.
    return SteadyLossless(seconds, {"-c:v", "libvpx", "-b:v", "2M", "-qmin", "0", "-qmax", "8"}, "ogg");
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

// Before the first answer that depends on where a time lies, a steady Ogg
// of VP8 (only sampled at open) is read through once (a jump its samples
// missed would show there); a steady transport stream, FLV, program stream
// or Ogg of Theora, whose open walked every packet's, tag's, PES header's
// or page's time, reading the file once and no more than a quarter again,
// is not read again. Only once per open: asked
// again, after seeks, or after a reopen of the same file, nothing more is
// read for it.
TEST(ReadAmount, ASteadyFileIsReadThroughAtMostOnceAfterItsOpen)
{
    const struct {
        const char* name;
        QString file;
        bool readAhead;
    } kinds[] = {
        {"TS", MakeMedia("read_amount_ahead.ts", SteadyTs(60, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "20"})),
         false},
        {"FLV", MakeMedia("read_amount_ahead.flv", SteadyFlv(60)), false},
        {"MPEG-PS", MakeMedia("read_amount_ahead.mpg", SteadyPs(60)), false},
        {"Ogg of Theora", MakeMedia("read_amount_ahead.ogg", SteadyOgg(60)), false},
        {"Ogg of VP8", MakeMedia("read_amount_ahead_vp8.ogg", SteadyVp8Ogg(60)), true},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_FALSE(k.file.isEmpty());
        CZMRef<CountingFile> file(new CountingFile(k.file));
        ASSERT_TRUE(file->ok());
        const uint64_t size = file->GetLength();
        CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(file.get()));
        ASSERT_TRUE(demuxer);
        if (!k.readAhead) {
            EXPECT_LT(file->read(), size + size / 4) << "the open read " << file->read() << " of " << size << " bytes";
        }
        file->ResetCount();
        EXPECT_FALSE(demuxer->Line()->KnowTo(ZM_NOTIME)) << "no jumps in a steady file";
        if (k.readAhead) {
            EXPECT_GE(file->read(), size * 9 / 10)
                << "read through ahead: " << file->read() << " of " << size << " bytes";
            EXPECT_LE(file->read(), size + (1u << 20));
        } else {
            EXPECT_EQ(file->read(), 0u) << "read again after the open's walk";
        }
        EXPECT_NEAR(demuxer->GetDuration() / 1e6, 60.0, 0.5);

        const struct {
            const char* what;
            bool reopen;
            uint64_t seek;
        } again[] = {{"asked again", false, 0}, {"after a seek", false, 30000000}, {"after a reopen", true, 0}};
        for (const auto& a : again) {
            SCOPED_TRACE(a.what);
            if (a.reopen) {
                ASSERT_EQ(demuxer->Reopen(), 1u);
            }
            if (a.seek != 0) {
                ASSERT_EQ(demuxer->Seek(a.seek), 1u);
            }
            file->ResetCount();
            EXPECT_FALSE(demuxer->Line()->KnowTo(ZM_NOTIME));
            EXPECT_EQ(file->read(), 0u);
        }
    }
}

// Read beside its reader (a player's), a steady Ogg of VP8 (whose open only
// sampled it) is read through once by a reader of its own: a seek to a time it has read past waits for nothing
// more, the reader's own stream is not read through, and once done nothing
// reads it again. A source that gives no second reader is read through by
// its own reader at the first seek, as before. A reopen keeps the reading
// beside.
TEST(ReadAmount, ALineScoutReadsTheFileOnceBesideTheReader)
{
    const QString ts = MakeMedia("read_amount_ahead_vp8.ogg", SteadyVp8Ogg(60));
    ASSERT_FALSE(ts.isEmpty());
    struct Opened {
        CZMRef<CountingFile> file;
        CZMRef<IZMDemuxer> demuxer;
        uint64_t size = 0;
    };
    const auto open = [&](bool secondReader) {
        Opened o;
        o.file = CZMRef<CountingFile>(new CountingFile(ts, secondReader));
        if (o.file->ok()) {
            o.size = o.file->GetLength();
            o.demuxer = CZMRef<IZMDemuxer>(CZMBase::NewDemuxer(o.file.get()));
        }
        return o;
    };
    {
        const Opened o = open(true);
        ASSERT_TRUE(o.demuxer);
        o.file->ResetCount();
        o.demuxer->Line()->ScoutBeside();
        CountingFile* scout = o.file->another();
        ASSERT_TRUE(scout) << "no reader beside";
        EXPECT_FALSE(o.demuxer->Line()->KnowTo(30000000));
        EXPECT_EQ(o.file->read(), 0u) << "the seek's own reader read the file";
        ASSERT_EQ(o.demuxer->Seek(30000000), 1u);
        EXPECT_FALSE(o.demuxer->Line()->KnowTo(ZM_NOTIME)) << "no jumps in a steady file";
        EXPECT_TRUE(o.demuxer->Line()->Knows(ZM_NOTIME));
        EXPECT_GE(scout->read(), o.size * 9 / 10) << "read through beside: " << scout->read() << " of " << o.size;
        EXPECT_LE(scout->read(), o.size + (1u << 20));
        // An Ogg file has no index: it is sought by libavformat's search over
        // its bytes, which reads a buffer at each landing: not the whole
        // file.
        EXPECT_LT(o.file->read(), o.size / 2) << "the reader's own stream: " << o.file->read() << " of " << o.size;
        EXPECT_NEAR(o.demuxer->GetDuration() / 1e6, 60.0, 0.5);
        o.file->ResetCount();
        scout->ResetCount();
        ASSERT_EQ(o.demuxer->Reopen(), 1u);
        EXPECT_FALSE(o.demuxer->Line()->KnowTo(ZM_NOTIME));
        EXPECT_FALSE(o.demuxer->Line()->KnowTo(50000000));
        EXPECT_EQ(scout->read(), 0u);
        EXPECT_LT(o.file->read(), o.size + o.size / 4)
            << "read again after the reopen: " << o.file->read() << " of " << o.size;
    }
    {
        const Opened o = open(false);
        ASSERT_TRUE(o.demuxer);
        o.file->ResetCount();
        o.demuxer->Line()->ScoutBeside();
        EXPECT_TRUE(o.demuxer->Line()->Knows(30000000)) << "nothing reads beside";
        EXPECT_FALSE(o.demuxer->Line()->KnowTo(30000000));
        EXPECT_GE(o.file->read(), o.size * 9 / 10) << "read through at the seek: " << o.file->read() << " of " << o.size;
    }
    {
        // Reopened at once, while the reading beside has hardly begun: it
        // goes on, and nothing reads the file through again.
        const Opened o = open(true);
        ASSERT_TRUE(o.demuxer);
        o.demuxer->Line()->ScoutBeside();
        ASSERT_EQ(o.demuxer->Reopen(), 1u);
        o.file->ResetCount();
        EXPECT_FALSE(o.demuxer->Line()->KnowTo(ZM_NOTIME));
        ASSERT_TRUE(o.file->another());
        EXPECT_GE(o.file->another()->read(), o.size * 9 / 10) << "the reading beside ended at the reopen";
        EXPECT_LT(o.file->read(), o.size / 4) << "read through again after the reopen";
    }
}

// Closed while reading beside: the reading ends with it. The reader beside
// is held inside the file until the closing call waits for it; let go then,
// it finishes at most the read it was in (a mebibyte at most), where a
// reading that closing does not stop reads the rest of the file.
TEST(ReadAmount, ClosingEndsTheReadingBeside)
{
    const QString ts = MakeMedia("read_amount_ahead_vp8.ogg", SteadyVp8Ogg(60));
    ASSERT_FALSE(ts.isEmpty());
    constexpr uint64_t kHoldAt = 256 << 10;
    constexpr uint64_t kOneRead = 1 << 20;
    auto hold = std::make_shared<HeldBesideFile::Hold>();
    CZMRef<HeldBesideFile> file(new HeldBesideFile(ts, hold, kHoldAt));
    ASSERT_TRUE(file->ok());
    const uint64_t size = file->GetLength();
    ASSERT_GT(size - kHoldAt, 2 * (kOneRead + kHoldAt)) << "too little left to tell a stopped reading";
    // Closed by letting its one reference go, as its owners do.
    IZMDemuxer* demuxer = CZMBase::NewDemuxer(file.get());
    ASSERT_TRUE(demuxer);
    demuxer->Line()->ScoutBeside();
    testsupport::Watchdog watch(std::chrono::seconds(120), "closing while reading beside");
    hold->WaitFor(&HeldBesideFile::Hold::held);

    std::atomic<long> closer{0};
    std::atomic<bool> closed{false};
    std::thread closing([&] {
        closer.store(::syscall(SYS_gettid));
        demuxer->Release();
        closed.store(true);
    });
    // The closing call runs until it waits for the held reader (or ends).
    while (!closed.load() && !(closer.load() != 0 && ThreadSleeps(closer.load())))
        std::this_thread::yield();
    hold->Set(&HeldBesideFile::Hold::let);
    closing.join();

    std::lock_guard<std::mutex> lock(hold->mutex);
    EXPECT_TRUE(hold->released) << "the reader beside outlived the close";
    EXPECT_LT(hold->readAfter, kOneRead + kHoldAt) << "read on after the close: " << hold->readAfter << " of the "
                                            << size - kHoldAt << " bytes left";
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
    const bool mapped = ZMMapPieces(file.get(), ts, video, 0, 3 * joinedtest::kPiecePictures * joinedtest::kFrame, &map);
    // A line of the log is still printed once the mapping is over.
    CZMBase::DebugLog("mapped\n");
    const std::string printed = testing::internal::GetCapturedStdout();
    CZMBase::EnablePrintLog(0);
    CZMBase::RegisterAVLog(0);
    EXPECT_TRUE(mapped) << "joined pieces are mapped";
    EXPECT_EQ(printed, "[null] DEBUG: mapped\n");
}
