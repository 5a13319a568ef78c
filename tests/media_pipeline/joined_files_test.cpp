// Files joined with cat: Ogg files, each its own chain, and Matroska, WebM
// and AVI files. What the input count finds, and what a conversion keeps of
// the sound of Ogg chains that libavformat's reader would not read on
// (several streams, another codec, other parameters); each file's sound
// handed out from its first packet, and decoded afresh where it was encoded
// apart. The line table (line_table_test.cpp) holds play, seek, step, split
// and the media information of the joins with pictures.
#include "base/izmstream.h"
#include "base/zmpacketcodec.h"
#include "count/zmpacketcount.h"
#include "demux/izmdemuxer.h"
#include "demux/zmpiecelist.h"
#include "demux/zmjoinedstarts.h"
#include "forwarding_file.h"
#include "line_sources.h"
#include "pipeline_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/crc.h>
}

using namespace linesources;

namespace {

CZMRef<IZMStream> OpenFile(const QString& path)
{
    return CZMRef<IZMStream>(CZMBase::NewFile(path.toUtf8().constData(), 0));
}

const OggSound kVorbis48Mono{"libvorbis", 48000, 1};
const OggSound kVorbis44Mono{"libvorbis", 44100, 1};
const OggSound kOpusStereo{"libopus", 48000, 2};
const OggSound kFlacMono{"flac", 48000, 1};

struct SoundJoin {
    const char* name;
    const char* stem;
    OggSound first, second;
    size_t files; // as the engine reads them (1: libavformat reads the chains on)
};

const SoundJoin kSoundJoins[] = {
    {"Vorbis 44.1 kHz mono, then Opus 48 kHz stereo", "ogg_join_vorbis_opus", kVorbis44Mono, kOpusStereo, 2},
    {"Vorbis, then FLAC", "ogg_join_vorbis_flac", kVorbis48Mono, kFlacMono, 2},
    {"Vorbis 44.1 kHz, then Vorbis 48 kHz", "ogg_join_vorbis_rates", kVorbis44Mono, kVorbis48Mono, 2},
    {"Vorbis, then Vorbis alike (song after song)", "ogg_join_vorbis_alike", kVorbis48Mono, kVorbis48Mono, 1},
};

QString SoundJoinSource(const SoundJoin& c)
{
    return JoinedOggFiles(c.stem, {{2, 0, c.first}, {2, 0, c.second}});
}

// A stream of a file that says it cannot seek: no reader cuts it into the
// files it joins.
class UnseekableFile : public ForwardingFile {
public:
    using ForwardingFile::ForwardingFile;
    uint32_t CanSeek() override { return 0; }
};

// The Ogg CRC of a page (its own field as zeros) written into it.
void FixPageChecksum(QByteArray& bytes, int page)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + page;
    const int segments = p[26];
    int size = 27 + segments;
    for (int i = 0; i < segments; ++i)
        size += p[27 + i];
    for (int i = 22; i < 26; ++i)
        bytes[page + i] = 0;
    const uint32_t crc =
        av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0, reinterpret_cast<const uint8_t*>(bytes.constData()) + page, size);
    for (int i = 0; i < 4; ++i)
        bytes[page + 22 + i] = char((crc >> (24 - 8 * i)) & 0xff);
}

// JoinedOggFiles(true) with the second file's identification headers
// (Theora's and Vorbis's) renamed to no codec, their pages' checksums kept
// right: no reader reads the second file.
QString SecondFileUnreadable()
{
    const QString joined = JoinedOggFiles(true);
    QFile in(joined);
    if (joined.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    int broken = 0;
    for (const char* magic : {"\x80theora", "\x01vorbis"}) {
        const int first = bytes.indexOf(magic);
        const int second = first < 0 ? -1 : bytes.indexOf(magic, first + 1);
        // Past the first file's setup header, which names its codec too.
        const int later = second < 0 ? -1 : bytes.indexOf(QByteArray(magic), bytes.size() / 3);
        if (later < 0)
            return {};
        bytes[later + 1] = 'X';
        const int page = bytes.lastIndexOf("OggS", later);
        if (page < 0)
            return {};
        FixPageChecksum(bytes, page);
        ++broken;
    }
    const QString path = pipetest::ScratchPath("ogg_join_second_unreadable.ogg");
    QFile out(path);
    if (broken != 2 || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

std::vector<double> ExpectedBurstSeconds(double seconds)
{
    std::vector<double> v;
    for (int64_t t = 0; t < int64_t(seconds * 1e6); t += kBeepEvery)
        v.push_back(double(t) / 1e6);
    return v;
}

} // namespace

// The count reads each file of the join by a reader of its own: the sound
// of both, whatever the second changes, and the pictures of both. So it
// does of Matroska, WebM and AVI files, where libavformat's reader ends at
// the first Matroska Segment, or reads the AVI files on.
TEST(JoinedFiles, TheInputCountHoldsEveryFileWhole)
{
    for (const SoundJoin& c : kSoundJoins) {
        SCOPED_TRACE(c.name);
        const QString file = SoundJoinSource(c);
        ASSERT_FALSE(file.isEmpty());
        CZMRef<IZMStream> stream = OpenFile(file);
        ASSERT_TRUE(stream);
        EXPECT_EQ(ZMJoinedFileStarts(stream.get()).size(), c.files == 1 ? 0u : c.files);
        std::atomic<bool> stop{false};
        ZMInputHolding holding;
        ASSERT_TRUE(ZMCountPackets(stream.get(), stop, &holding));
        EXPECT_TRUE(holding.counted);
        EXPECT_NEAR(double(holding.soundUs), 4e6, 100000.0);
        EXPECT_EQ(holding.unreadableBytes, 0u);
    }
    for (QString (*make)(bool) : {&JoinedOggFiles, &JoinedMatroskaFiles, &JoinedWebmFiles, &JoinedAviFiles}) {
        const QString file = make(true);
        SCOPED_TRACE(file.toStdString());
        CZMRef<IZMStream> stream = OpenFile(file);
        ASSERT_TRUE(stream);
        EXPECT_EQ(ZMJoinedFileStarts(stream.get()).size(), 2u);
        std::atomic<bool> stop{false};
        ZMInputHolding holding;
        ASSERT_TRUE(ZMCountPackets(stream.get(), stop, &holding));
        EXPECT_EQ(holding.pictures, 100u);
        EXPECT_NEAR(double(holding.soundUs), 4e6, 100000.0);
        EXPECT_EQ(holding.unreadableBytes, 0u);
    }
}

namespace {

// The line times of the first sound and the first picture the demultiplexer
// hands out from where it reads now.
struct FirstTimes {
    int64_t sound = -1, picture = -1;
};

FirstTimes FirstSoundAndPicture(IZMDemuxer* demuxer)
{
    FirstTimes first;
    for (int n = 0; n < 200 && (first.sound < 0 || first.picture < 0); ++n) {
        void* p = demuxer->GetPacket();
        if (!p)
            break;
        const int64_t t = static_cast<const AVPacket*>(p)->pts;
        if (demuxer->IsAudioPacket(p) && first.sound < 0)
            first.sound = t;
        if (demuxer->IsVideoPacket(p) && first.picture < 0)
            first.picture = t;
        CZMBase::FreePacket(p);
    }
    return first;
}

} // namespace

// Each Matroska or WebM file's sound begins before its first picture (an
// AAC's priming, an Opus's pre-skip), in its first packet, before the first
// key picture. It is handed out whole: read from the start, read again from
// the start after a seek there (of a file alone too, whose cues index its
// pictures alone), and from the start of the second file sought to its
// first picture; a seek inside a file lands on its key picture and would
// pass that packet over.
TEST(JoinedFiles, EachFilesSoundIsHandedOutFromItsFirstPacket)
{
    // A file alone, sought back to its start.
    const QStringList tone{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-f", "lavfi", "-i",
                           "sine=frequency=1000:sample_rate=48000:duration=1"};
    const QString singles[] = {
        pipetest::MakeMedia("first_sound.mkv", tone + QStringList{"-c:v", "libx264", "-c:a", "aac"}),
        pipetest::MakeMedia("first_sound.webm", tone + QStringList{"-c:v", "libvpx", "-c:a", "libopus"}),
    };
    for (const QString& single : singles) {
        SCOPED_TRACE(single.toStdString());
        ASSERT_FALSE(single.isEmpty());
        CZMRef<IZMStream> stream = OpenFile(single);
        ASSERT_TRUE(stream);
        CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream.get()));
        ASSERT_TRUE(demuxer);
        const FirstTimes opened = FirstSoundAndPicture(demuxer.get());
        EXPECT_LT(opened.sound, opened.picture);
        ASSERT_EQ(demuxer->Seek(0), 1u);
        const FirstTimes again = FirstSoundAndPicture(demuxer.get());
        EXPECT_EQ(again.sound, opened.sound) << "sought to the start";
        EXPECT_EQ(again.picture, opened.picture);
    }
    for (QString (*make)(bool) : {&JoinedMatroskaFiles, &JoinedWebmFiles}) {
        const QString file = make(true);
        SCOPED_TRACE(file.toStdString());
        CZMRef<IZMStream> stream = OpenFile(file);
        ASSERT_TRUE(stream);
        CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream.get()));
        ASSERT_TRUE(demuxer);
        const std::vector<ZMPiece>& pieces = demuxer->Pieces()->Pieces();
        ASSERT_EQ(pieces.size(), 2u);
        const FirstTimes opened = FirstSoundAndPicture(demuxer.get());
        EXPECT_GE(opened.sound, 0);
        EXPECT_LT(opened.sound, opened.picture) << "read from the start";
        ASSERT_EQ(demuxer->Seek(0), 1u);
        const FirstTimes again = FirstSoundAndPicture(demuxer.get());
        EXPECT_EQ(again.sound, opened.sound) << "sought to the start";
        EXPECT_EQ(again.picture, opened.picture);
        const int64_t second = pieces[1].place.lineStart;
        ASSERT_EQ(demuxer->Seek(uint64_t(second)), 1u);
        const FirstTimes later = FirstSoundAndPicture(demuxer.get());
        EXPECT_EQ(later.picture, second);
        EXPECT_LT(later.sound, later.picture) << "sought to the second file's first picture";
        EXPECT_EQ(later.sound, pieces[1].place.offset) << "its first sound packet is its own time 0";
    }
}

// The sound of a file encoded apart from the sound before it (its priming
// overlaps that sound, or a silent file lies between) is decoded afresh:
// its first sound packet carries its parameters marked so, and only that
// one. Segments of one recording each saved after its init run on: their
// decoder decodes on.
TEST(JoinedFiles, ASoundEncodedApartIsDecodedAfresh)
{
    const struct {
        const char* name;
        QString (*source)();
        size_t afresh; // packets marked
    } cases[] = {
        {"Matroska", [] { return JoinedMatroskaFiles(true); }, 1},
        {"WebM", [] { return JoinedWebmFiles(true); }, 1},
        {"MP4, sound around a silent file", [] { return JoinedMp4SoundAroundASilentFile(true); }, 1},
        {"HLS segments each after its init", [] { return HlsSoundSegmentsEachWithAnInit(false); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.source();
        ASSERT_FALSE(file.isEmpty());
        CZMRef<IZMStream> stream = OpenFile(file);
        ASSERT_TRUE(stream);
        CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream.get()));
        ASSERT_TRUE(demuxer);
        ASSERT_EQ(demuxer->HasPieces(), 1u);
        const std::vector<ZMPiece>& pieces = demuxer->Pieces()->Pieces();
        std::vector<int64_t> marked;
        bool firstOfItsFile = false;
        size_t piece = 0;
        while (void* p = demuxer->GetPacket()) {
            const AVPacket* pkt = static_cast<const AVPacket*>(p);
            while (piece + 1 < pieces.size() && pkt->pos >= pieces[piece + 1].from) {
                ++piece;
                firstOfItsFile = true;
            }
            if (demuxer->IsAudioPacket(p)) {
                const ZMStreamParams* carried = ZMPacketCodec(pkt);
                if (carried && carried->startsAfresh) {
                    marked.push_back(pkt->pts);
                    EXPECT_TRUE(firstOfItsFile) << "at " << pkt->pts;
                }
                firstOfItsFile = false;
            }
            CZMBase::FreePacket(p);
        }
        EXPECT_EQ(marked.size(), c.afresh);
    }
}

// Converted, every burst of both files' sound is kept at its time, the
// length is both files', and the run answers whole.
TEST(JoinedOggFiles, TheSoundOfEveryFileIsConvertedAtItsTime)
{
    for (const SoundJoin& c : kSoundJoins) {
        for (const char* container : {"matroska", "mp4"}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << container);
            const QString in = SoundJoinSource(c);
            ASSERT_FALSE(in.isEmpty());
            pipetest::Conversion how;
            how.container = container;
            const QString out = pipetest::ScratchPath(QString("%1.%2").arg(c.stem).arg(container));
            const pipetest::ConversionResult r = pipetest::Convert(in, out, how);
            ASSERT_EQ(r.opened, 1u);
            EXPECT_EQ(r.completed, 1u);
            EXPECT_EQ(r.stopped, 1u);
            EXPECT_EQ(r.lostSound, 0u);
            EXPECT_NEAR(double(r.duration), 4e6, 60000.0);
            const std::vector<double> bursts = BurstStarts(out);
            const std::vector<double> expected = ExpectedBurstSeconds(4.0);
            ASSERT_EQ(bursts.size(), expected.size());
            for (size_t k = 0; k < bursts.size(); ++k)
                EXPECT_NEAR(bursts[k], expected[k], 0.03) << "burst " << k;
        }
    }
}

// A later file that no reader opens is lost, and told: the count holds it
// as unreadable bytes, and the conversion of the first file alone does not
// answer whole.
TEST(JoinedOggFiles, AFileNoReaderReadsIsToldLost)
{
    const QString in = SecondFileUnreadable();
    ASSERT_FALSE(in.isEmpty());
    CZMRef<IZMStream> stream = OpenFile(in);
    ASSERT_TRUE(stream);
    std::atomic<bool> stop{false};
    ZMInputHolding holding;
    ASSERT_TRUE(ZMCountPackets(stream.get(), stop, &holding));
    // The first file's 50 pictures and 2 s, and as much again held in the
    // bytes no reader reads.
    EXPECT_GT(holding.unreadableBytes, uint64_t(stream->GetLength() / 3));
    EXPECT_GE(holding.pictures, 75u);
    EXPECT_GE(holding.soundUs, 3000000u);

    pipetest::Conversion how;
    how.container = "matroska";
    const pipetest::ConversionResult r = pipetest::Convert(in, pipetest::ScratchPath("ogg_join_unreadable.mkv"), how);
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.completed, 1u);
    EXPECT_EQ(r.stopped, 0u);
    EXPECT_GE(r.lostPictures, 25u);
}

// The count's safety net: where its reader stops with an error well before
// the end (here the whole file's reader at a chain of several streams, the
// input not cut into its files), the bytes it did not reach are unreadable,
// holding what the bytes read hold per byte, which the conversion must
// give. A file its reader reads to the end with bytes after the last packet
// (an index, tags) has none.
TEST(JoinedOggFiles, BytesAReaderStoppedBeforeAreUnreadable)
{
    CZMRef<UnseekableFile> joined(new UnseekableFile(JoinedOggFiles(true)));
    ASSERT_TRUE(joined->ok());
    std::atomic<bool> stop{false};
    ZMInputHolding holding;
    ASSERT_TRUE(ZMCountPackets(joined.get(), stop, &holding));
    EXPECT_GT(holding.unreadableBytes, uint64_t(joined->GetLength() / 3));
    EXPECT_GE(holding.pictures, 75u);
    EXPECT_GE(holding.soundUs, 3000000u);

    const QString mkv = pipetest::MakeMedia(
        "ogg_join_safety_cues.mkv", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                                     "sine=frequency=1000:sample_rate=48000:duration=2", "-c:v", "libx264", "-c:a",
                                     "aac", "-metadata", "title=tags at the end", "-f", "matroska"});
    for (const QString& whole : {mkv, SoundJoinSource(kSoundJoins[3])}) {
        SCOPED_TRACE(whole.toStdString());
        CZMRef<UnseekableFile> file(new UnseekableFile(whole));
        ASSERT_TRUE(file->ok());
        ZMInputHolding h;
        ASSERT_TRUE(ZMCountPackets(file.get(), stop, &h));
        EXPECT_TRUE(h.counted);
        EXPECT_EQ(h.unreadableBytes, 0u);
    }
}
