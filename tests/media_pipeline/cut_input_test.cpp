// An input that ends before its own header or sample table says, or inside
// its last tag or page (a download that stopped half way, a copy that broke
// off), is not a whole input: the demultiplexer says its end came by error
// and the conversion is not whole, while what was converted stays in the
// output. Whole files in the layouts ffmpeg writes end without such an alarm.
#include "api/vantrel.h"
#include "base/izmstream.h"
#include "demux/izmdemuxer.h"
#include "pipeline_support.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace pipetest;

namespace {

// Two seconds of pictures and sound (or sound alone) in a container layout.
struct Layout {
    const char* name;
    const char* file;
    QStringList options;
    const char* kept = "video"; // the stream a cut output is measured by
};

const QStringList kClip = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2",
                           "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                           "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                           "-c:a", "aac"};

const Layout kWhole[] = {
    {"mp4 index first", "front.mp4", {"-movflags", "+faststart"}},
    {"mp4 index last", "back.mp4", {}},
    {"fragmented mp4", "fragments.mp4", {"-movflags", "+frag_keyframe+empty_moov", "-g", "10"}},
    {"mkv", "plain.mkv", {}},
    {"mkv without cues, written live", "live.mkv", {"-live", "1"}},
    // The sound's last packet holds fewer samples than the others, the
    // picture's last one is shown for less than a tick.
    {"mp4 with a short last packet", "short.mp4", {"-t", "1.99"}},
    {"flv", "plain.flv", {}},
    {"avi", "plain.avi", {"-c:a", "libmp3lame"}},
    {"ogg", "plain.ogv", {"-c:v", "libtheora", "-c:a", "libvorbis"}},
    {"mp3 with its Info header", "plain.mp3", {"-vn", "-c:a", "libmp3lame"}, "audio"},
    {"wav", "plain.wav", {"-vn", "-c:a", "pcm_s16le"}, "audio"},
};

QString MakeWhole(const Layout& l)
{
    return MakeMedia(QString("cut_input_") + l.file, kClip + l.options);
}

// The first `share` of a file's bytes, as `head -c` would copy them.
QString MakeCut(const QString& whole, double share, const QString& name)
{
    QFile in(whole);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = in.readAll();
    const QString path = ScratchPath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    const qint64 keep = static_cast<qint64>(bytes.size() * share);
    if (out.write(bytes.constData(), keep) != keep)
        return {};
    return path;
}

struct Cut {
    const char* name;
    const char* from; // file of kWhole
    double share;
};

const Cut kCuts[] = {
    {"mp4 index first, half", "front.mp4", 0.5},
    {"mp4 index first, most", "front.mp4", 0.9},
    {"fragmented mp4, half", "fragments.mp4", 0.5},
    {"mkv, half", "plain.mkv", 0.5},
    {"mkv, most", "plain.mkv", 0.9},
    // Cut inside a tag, the RIFF chunk, a page, the bytes the Info header
    // counts.
    {"flv, half", "plain.flv", 0.5},
    {"flv, most", "plain.flv", 0.9},
    {"avi, half", "plain.avi", 0.5},
    {"ogg, half", "plain.ogv", 0.5},
    {"ogg, most", "plain.ogv", 0.9},
    {"mp3, half", "plain.mp3", 0.5},
    {"wav, half", "plain.wav", 0.5},
};

const Layout* LayoutOf(const char* file)
{
    for (const Layout& l : kWhole)
        if (QString(l.file) == file)
            return &l;
    return nullptr;
}

// Reads every packet; the demultiplexer's word on how the input ended.
uint32_t EndedByErrorAfterReadingAll(const QString& path, int* packets)
{
    CZMRef<IZMStream> file(CZMBase::NewFile(path.toUtf8().constData(), 0));
    if (!file)
        return 2;
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(file.get()));
    if (!demuxer)
        return 2;
    *packets = 0;
    while (void* pkt = demuxer->GetPacket()) {
        CZMBase::FreePacket(pkt);
        ++*packets;
    }
    return demuxer->EndedByError();
}

TEST(CutInput, WholeFilesEndWithoutAnAlarm)
{
    for (const Layout& l : kWhole) {
        SCOPED_TRACE(l.name);
        const QString path = MakeWhole(l);
        ASSERT_FALSE(path.isEmpty());
        int packets = 0;
        EXPECT_EQ(EndedByErrorAfterReadingAll(path, &packets), 0u);
        EXPECT_GT(packets, 40); // a WAV of 2 s holds 44

        const QString out = ScratchPath("cut_input_whole_out.mp4");
        const ConversionResult r = Convert(path, out, Conversion{});
        ASSERT_EQ(r.opened, 1u);
        ASSERT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, 1u) << "a whole input converts to a whole file";
        EXPECT_EQ(r.stoppedAgain, 1u) << "asked again, the same answer";
        EXPECT_EQ(r.inputEndedEarly, 0u);
        EXPECT_EQ(r.inputReadFailed, 0u);
    }
}

TEST(CutInput, ACutFileEndsByErrorAndIsNotConvertedWhole)
{
    for (const Cut& c : kCuts) {
        SCOPED_TRACE(c.name);
        const Layout* layout = LayoutOf(c.from);
        ASSERT_NE(layout, nullptr);
        const QString whole = MakeWhole(*layout);
        ASSERT_FALSE(whole.isEmpty());
        const QString cut = MakeCut(whole, c.share, QString("cut_%1_%2").arg(c.share).arg(c.from));
        ASSERT_FALSE(cut.isEmpty());

        int packets = 0;
        EXPECT_EQ(EndedByErrorAfterReadingAll(cut, &packets), 1u);
        CZMRef<IZMStream> file(CZMBase::NewFile(cut.toUtf8().constData(), 0));
        ASSERT_TRUE(file);
        CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(file.get()));
        ASSERT_TRUE(demuxer);
        while (void* pkt = demuxer->GetPacket())
            CZMBase::FreePacket(pkt);
        EXPECT_EQ(demuxer->EndedByReadFailure(), 0u) << "cut, not failing";
        EXPECT_GT(packets, 0);

        const QString out = ScratchPath("cut_input_cut_out.mp4");
        QFile::remove(out);
        const ConversionResult r = Convert(cut, out, Conversion{});
        ASSERT_EQ(r.opened, 1u) << "the part that is there can be read";
        ASSERT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, 0u) << "a cut input is not a whole conversion";
        EXPECT_EQ(r.stoppedAgain, 0u) << "asked again, the same answer";
        EXPECT_EQ(r.inputEndedEarly, 1u) << "the output is whole, only the input gave out";
        EXPECT_EQ(r.inputReadFailed, 0u) << "the input was cut short, it did not fail while being read";
        // What was converted stays: a file with the pictures that were there.
        EXPECT_TRUE(QFileInfo::exists(out));
        EXPECT_GT(PacketCount(out, layout->kept), 10);
        EXPECT_LT(StreamSeconds(out, layout->kept), 1.95);
    }
}

// Only a run that wrote its whole output and was cut short by its input says
// so: not a run stopped before the input's end, not one whose writes failed,
// and the answer goes with the next open.
TEST(CutInput, OnlyAWholeOutputOfACutInputSaysTheInputEndedEarly)
{
    const QString whole = MakeWhole(*LayoutOf("front.mp4"));
    ASSERT_FALSE(whole.isEmpty());
    const QString cut = MakeCut(whole, 0.5, "cut_told_front.mp4");
    ASSERT_FALSE(cut.isEmpty());

    // Writes that fail: every write to /dev/full runs out of room (the
    // transport stream's header is held back, so its packets fail).
    Conversion ts;
    ts.container = "mpegts";
    ConversionResult full = Convert(cut, "/dev/full", ts);
    ASSERT_EQ(full.opened, 1u);
    ASSERT_EQ(full.started, 1u);
    EXPECT_EQ(full.stopped, 0u);
    EXPECT_EQ(full.stoppedAgain, 0u) << "a failed run stays failed when asked again";
    EXPECT_EQ(full.inputEndedEarly, 0u) << "a failed write is not a whole output";

    void* converter = Converter_Create(0x1B);
    void* config = Config_Create();
    const QString out = ScratchPath("cut_told_out.mp4");
    QFile::remove(out);
    ASSERT_EQ(Converter_Open(converter, cut.toUtf8().constData(), out.toUtf8().constData(), "mp4", config), 1u);
    // A run that starts paused and is stopped never reached the input's end.
    ASSERT_EQ(Converter_Pause(converter), 1u);
    EXPECT_EQ(Converter_Stop(converter), 0u);
    EXPECT_EQ(Converter_Stop(converter), 0u) << "asked again";
    EXPECT_EQ(Converter_InputEndedEarly(converter), 0u) << "a stopped run did not reach the cut";

    // Run to the cut: told; the next open starts without it.
    ASSERT_EQ(Converter_Start(converter), 1u);
    ASSERT_TRUE(WaitCompleted(converter));
    EXPECT_EQ(Converter_Stop(converter), 0u);
    EXPECT_EQ(Converter_Stop(converter), 0u) << "asked again";
    EXPECT_EQ(Converter_InputEndedEarly(converter), 1u) << "still told after the second Stop";
    EXPECT_EQ(Converter_InputEndedEarly(nullptr), 0u);
    EXPECT_EQ(Converter_InputReadFailed(nullptr), 0u);
    ASSERT_EQ(Converter_Open(converter, whole.toUtf8().constData(), out.toUtf8().constData(), "mp4", config), 1u);
    EXPECT_EQ(Converter_InputEndedEarly(converter), 0u);
    ASSERT_EQ(Converter_Start(converter), 1u);
    ASSERT_TRUE(WaitCompleted(converter));
    EXPECT_EQ(Converter_Stop(converter), 1u);
    EXPECT_EQ(Converter_InputEndedEarly(converter), 0u);
    EXPECT_EQ(Converter_Close(converter), 1u) << "the run's answer, given again";
    Config_Release(config);
    Converter_Release(converter);
}

// A seek after a cut end starts over: the next end is judged afresh.
TEST(CutInput, ASeekClearsTheAlarm)
{
    const QString whole = MakeWhole(*LayoutOf("front.mp4"));
    ASSERT_FALSE(whole.isEmpty());
    const QString cut = MakeCut(whole, 0.5, "cut_seek_front.mp4");
    ASSERT_FALSE(cut.isEmpty());
    CZMRef<IZMStream> file(CZMBase::NewFile(cut.toUtf8().constData(), 0));
    ASSERT_TRUE(file);
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(file.get()));
    ASSERT_TRUE(demuxer);
    while (void* pkt = demuxer->GetPacket())
        CZMBase::FreePacket(pkt);
    EXPECT_EQ(demuxer->EndedByError(), 1u);
    EXPECT_EQ(demuxer->Seek(0), 1u);
    EXPECT_EQ(demuxer->EndedByError(), 0u);
    void* pkt = demuxer->GetPacket();
    EXPECT_NE(pkt, nullptr);
    CZMBase::FreePacket(pkt);
}

} // namespace

// Some writers put the data's length alone behind each FLV tag, not the
// tag's: libavformat reads such a file whole, and nothing in it says it was
// cut or damaged.
TEST(CutInput, AnFlvWhoseWriterPutsOtherSizesBehindItsTagsIsWhole)
{
    const QString whole = MakeWhole(*LayoutOf("plain.flv"));
    ASSERT_FALSE(whole.isEmpty());
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    const auto byteAt = [&](int at) { return static_cast<uint8_t>(bytes[at]); };
    int tags = 0;
    for (int at = 9 + 4; at + 11 <= bytes.size();) {
        const int size = (byteAt(at + 1) << 16) | (byteAt(at + 2) << 8) | byteAt(at + 3);
        const int behind = at + 11 + size;
        if (behind + 4 > bytes.size())
            break;
        for (int i = 0; i < 4; ++i)
            bytes[behind + i] = static_cast<char>((size >> (24 - 8 * i)) & 0xff);
        at = behind + 4;
        ++tags;
    }
    ASSERT_GT(tags, 50);
    const QString path = ScratchPath("cut_input_other_sizes.flv");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();

    const ConversionResult r = Convert(path, ScratchPath("cut_input_other_sizes_out.mp4"), Conversion{});
    ASSERT_EQ(r.completed, 1u);
    EXPECT_EQ(r.stopped, 1u);
    EXPECT_EQ(r.inputEndedEarly, 0u);
    EXPECT_EQ(r.lostPictures, 0u);
    EXPECT_EQ(r.lostSound, 0u);
}
