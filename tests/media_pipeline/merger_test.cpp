// The merger through the exported functions: segments joined one after
// another on one output time line, checked picture by picture against the
// sources with ffmpeg's framemd5.
#include "api/vantrel.h"
#include "ffprobe_json.h"
#include "framemd5.h"
#include "line_sources.h"
#include "picture_clock.h"
#include "pipeline_support.h"
#include "test_environment.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace pipetest;

namespace {

std::string U8(const QString& s) { return s.toStdString(); }

QString SegmentA()
{
    return MakeMedia("merge_a.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=10", "-c:v",
                                     "libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p"});
}

QString SegmentB()
{
    return MakeMedia("merge_b.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=10", "-c:v",
                                     "libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p"});
}

// One second of pictures of the given lavfi source.
QString ShortSegment(const QString& name, const QString& source)
{
    return MakeMedia(name, {"-f", "lavfi", "-i", source + "=size=320x240:rate=25:duration=1", "-c:v", "libx264",
                            "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p"});
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The hidden files a merger writes beside its output path until it stops.
QStringList FilesBeingMerged(const QString& out)
{
    const QFileInfo info(out);
    QStringList found;
    const QDir folder = info.absoluteDir();
    for (const QString& name :
         folder.entryList({"." + info.fileName() + ".merging-*"}, QDir::Files | QDir::Hidden | QDir::System))
        found << folder.filePath(name);
    return found;
}

QString SegmentWithSound()
{
    return MakeMedia("merge_av.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f",
                                      "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:v",
                                      "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                      "-shortest"});
}

QString SoundOnly()
{
    return MakeMedia("merge_sound.m4a",
                     {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:a", "aac"});
}

// Lossless pictures of the sources' size and rate, so that the output's
// pictures can be compared with the sources' bit for bit.
void LosslessVideo(void* cfg)
{
    Config_SetVideoFormat(cfg, AV_CODEC_ID_FFV1);
    Config_SetVideoFrameFormat(cfg, AV_PIX_FMT_YUV420P);
    Config_SetVideoSize(cfg, 320, 240);
    Config_SetVideoFrameRate(cfg, 25, 1);
}

void PcmSound(void* cfg)
{
    Config_SetAudioFormat(cfg, AV_CODEC_ID_PCM_S16LE);
    Config_SetAudioSampleRate(cfg, 44100);
    Config_SetAudioChannels(cfg, 1);
}

// A merger opened on out (in the container `format`) with the settings configure gives.
void* OpenMerger(uint32_t flags, const QString& out, const std::function<void(void*)>& configure,
                 const char* format = "matroska")
{
    void* m = Merger_Create(flags);
    void* cfg = Config_Create();
    configure(cfg);
    QFile::remove(out);
    const uint32_t opened = Merger_Open(m, U8(out).c_str(), format, cfg);
    Config_Release(cfg);
    if (opened != 1) {
        Merger_Release(m);
        return nullptr;
    }
    return m;
}

// Polls until the current task is done (or a generous limit).
bool WaitTask(void* m)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (std::chrono::steady_clock::now() < limit) {
        if (Merger_IsCompleted(m) == 1)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

uint32_t AddTask(void* m, const QString& in, double start = 0, double length = 0)
{
    return Merger_AddTask(m, U8(in).c_str(), static_cast<uint64_t>(start * 1e6), static_cast<uint64_t>(length * 1e6),
                          nullptr);
}

// The sums of the pictures whose times lie in [from, to].
std::vector<FrameSum> Between(const std::vector<FrameSum>& all, double from, double to)
{
    std::vector<FrameSum> r;
    for (const FrameSum& f : all)
        if (f.seconds >= from - 1e-6 && f.seconds <= to + 1e-6)
            r.push_back(f);
    return r;
}

// out[first..] holds the pictures of part, the first at time at, one every 40 ms.
void ExpectPictures(const std::vector<FrameSum>& out, size_t first, const std::vector<FrameSum>& part, double at)
{
    ASSERT_GE(out.size(), first + part.size());
    for (size_t i = 0; i < part.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "picture " << first + i);
        EXPECT_EQ(out[first + i].md5, part[i].md5);
        EXPECT_NEAR(out[first + i].seconds, at + 0.04 * static_cast<double>(i), 1e-6);
    }
}

// The clocks of every picture ffmpeg decodes from a file of the line
// sources' size, in order (-1 for a picture without one).
std::vector<int> Clocks(const QString& path)
{
    return pictureclock::ReadFile(path, linesources::kWidth, linesources::kHeight);
}

}  // namespace

// Two 10 s segments at 25 pictures per second: the second begins one picture
// after the first one's last (9.96 s), at 10.0 s, and the output lasts 20 s.
// On the way: tasks are refused before Start and while one runs, and an input
// that cannot be used is refused without touching the finished task.
TEST(Merger, TwoSegmentsFollowOneAnother)
{
    const QString a = SegmentA(), b = SegmentB();
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    const QString out = ScratchPath("merged_ab.mkv");
    void* m = OpenMerger(0x1, out, LosslessVideo);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Merger_HasVideo(m), 1u);
    EXPECT_EQ(Merger_HasAudio(m), 0u);
    EXPECT_EQ(AddTask(m, a), 0u) << "a task before Start";
    EXPECT_EQ(Merger_GetTotalTime(m), 0u);
    ASSERT_EQ(Merger_Start(m), 1u);
    EXPECT_EQ(Merger_IsCompleted(m), 1u) << "an idle merger waits for its first task";
    EXPECT_EQ(Merger_GetDuration(m), 0u);

    ASSERT_EQ(AddTask(m, a), 1u);
    EXPECT_NEAR(Merger_GetDuration(m) / 1e6, 10.0, 0.01);
    EXPECT_EQ(AddTask(m, b), 0u) << "a task while the previous one runs";
    ASSERT_TRUE(WaitTask(m));
    const uint64_t total = Merger_GetTotalTime(m);
    EXPECT_NEAR(total / 1e6, 9.96, 0.001);

    // Unusable inputs: the finished task stays, its time is not counted yet.
    const QString unusable[] = {testsupport::fixturePath("random.bin"), ScratchPath("no-such-segment.mp4"), SoundOnly()};
    for (const QString& bad : unusable) {
        SCOPED_TRACE(U8(bad));
        EXPECT_EQ(AddTask(m, bad), 0u);
        EXPECT_NEAR(Merger_GetDuration(m) / 1e6, 10.0, 0.01) << "the finished task is gone";
        EXPECT_EQ(Merger_GetTotalTime(m), total);
        EXPECT_EQ(Merger_IsCompleted(m), 1u);
    }
    EXPECT_EQ(AddTask(m, b, 10.0), 0u) << "a start at the segment's end";

    ASSERT_EQ(AddTask(m, b), 1u);
    ASSERT_TRUE(WaitTask(m));
    EXPECT_NEAR(Merger_GetTotalTime(m) / 1e6, 19.96, 0.001);
    EXPECT_EQ(Merger_Stop(m), 1u) << "a whole output";
    EXPECT_EQ(Merger_Start(m), 0u) << "a stopped merger is opened again instead";
    Merger_Release(m);

    const std::vector<FrameSum> sa = FrameMd5(a), sb = FrameMd5(b), so = FrameMd5(out);
    ASSERT_EQ(sa.size(), 250u);
    ASSERT_EQ(sb.size(), 250u);
    ASSERT_EQ(so.size(), 500u);
    ExpectPictures(so, 0, sa, 0.0);
    ExpectPictures(so, 250, sb, 10.0);
    EXPECT_NEAR(StreamSeconds(out, "video"), 20.0, 0.05);
}

// A task's split range: from 2 s for 3 s of the first segment, then the first
// second of the other; the second task follows the range's last picture.
TEST(Merger, SplitRangeOfATask)
{
    const QString a = SegmentA(), b = SegmentB();
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    const QString out = ScratchPath("merged_split.mkv");
    void* m = OpenMerger(0x1, out, LosslessVideo);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(Merger_Start(m), 1u);
    ASSERT_EQ(AddTask(m, a, 2.0, 3.0), 1u);
    EXPECT_NEAR(Merger_GetDuration(m) / 1e6, 3.0, 0.01);
    ASSERT_TRUE(WaitTask(m));
    ASSERT_EQ(AddTask(m, b, 0.0, 1.0), 1u);
    ASSERT_TRUE(WaitTask(m));
    EXPECT_EQ(Merger_Stop(m), 1u);
    Merger_Release(m);

    const std::vector<FrameSum> partA = Between(FrameMd5(a), 2.0, 5.0);
    const std::vector<FrameSum> partB = Between(FrameMd5(b), 0.0, 1.0);
    const std::vector<FrameSum> so = FrameMd5(out);
    ASSERT_EQ(so.size(), partA.size() + partB.size());
    ExpectPictures(so, 0, partA, 0.0);
    const double lastA = partA.back().seconds - 2.0;
    ExpectPictures(so, partA.size(), partB, lastA + 0.04);
}

// A task's split range starts with the picture on screen at its start, as a
// converter's split does: in a still period of a VFR source that is the
// picture before the start, not the next one seconds later.
TEST(Merger, TaskStartsWithThePictureOnScreen)
{
    using namespace linesources;
    const QString in = StillPeriods(false);
    ASSERT_FALSE(in.isEmpty());
    const std::vector<int64_t> times = StillPeriodsPictures();
    const int64_t frame = 1000000 / 60;
    const Split tasks[] = {
        // Ends fall between two pictures.
        {2000000, 2490000}, // from the middle of the still period
        {500000, 240000},   // among pictures that follow one another
    };
    const QString out = ScratchPath("merged_still.mkv");
    void* m = OpenMerger(0x1, out, [](void* cfg) {
        LosslessVideo(cfg);
        Config_SetVideoSize(cfg, kWidth, kHeight);
        Config_SetVideoFrameRate(cfg, 60, 1);
    });
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(Merger_Start(m), 1u);
    std::vector<int> expected;
    for (const Split& t : tasks) {
        ASSERT_EQ(AddTask(m, in, t.start / 1e6, t.length / 1e6), 1u);
        ASSERT_TRUE(WaitTask(m));
        for (size_t i = ShownFor(times, t.start, frame); i < Before(times, t.start + t.length); ++i)
            expected.push_back(ClockOf(times[i]));
    }
    EXPECT_EQ(Merger_Stop(m), 1u);
    Merger_Release(m);
    EXPECT_EQ(Clocks(out), expected);
}

// An AVI places its sound by the count of samples: a hole in a task's sound
// is written as silence, so the sound after it keeps its place (the burst of
// 6.5 s comes 4.5 s after the one of 2 s, not 0.5 s).
TEST(Merger, AHoleInATasksSoundIsKeptInAnAvi)
{
    using namespace linesources;
    const QString in = SoundHole(true);
    ASSERT_FALSE(in.isEmpty());
    const QString out = ScratchPath("merged_sound_hole.avi");
    void* m = OpenMerger(0x3, out, [](void* cfg) {
        Config_SetVideoFormat(cfg, AV_CODEC_ID_MPEG4);
        Config_SetVideoSize(cfg, kWidth, kHeight);
        Config_SetVideoFrameRate(cfg, 25, 1);
        Config_SetAudioFormat(cfg, AV_CODEC_ID_PCM_S16LE);
        Config_SetAudioSampleRate(cfg, 48000);
        Config_SetAudioChannels(cfg, 1);
    }, "avi");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(Merger_Start(m), 1u);
    ASSERT_EQ(AddTask(m, in), 1u);
    ASSERT_TRUE(WaitTask(m));
    EXPECT_EQ(Merger_Stop(m), 1u);
    Merger_Release(m);
    const std::vector<double> bursts = BurstStarts(out);
    ASSERT_FALSE(bursts.empty());
    auto nearest = [&](double t) {
        double best = bursts.front();
        for (double b : bursts)
            if (std::fabs(b - t) < std::fabs(best - t))
                best = b;
        return best;
    };
    const double before = nearest(2.0);
    EXPECT_NEAR(before, 2.0, 0.03);
    EXPECT_NEAR(nearest(before + 4.5), before + 4.5, 0.03);
    for (const SourceKind& k : Kinds()) {
        if (k.make == &SoundHole) {
            EXPECT_EQ(bursts.size(), ExpectedBursts(k).size());
        }
    }
}

// A task's range past a pause that the opening's samples miss (and no
// reader has reached yet) keeps the pictures playing through shows there,
// and a range that starts past the line's end is refused.
TEST(Merger, TaskPastAPauseTheSamplesMissed)
{
    using namespace linesources;
    const QString in = PauseInShortBurst();
    ASSERT_FALSE(in.isEmpty());
    const std::vector<int64_t> times = PauseInShortBurstPictures();
    const int64_t frame = times[1] - times[0];
    const int64_t line = times.back() + frame;
    const QString out = ScratchPath("merged_missed_pause.mkv");
    void* m = OpenMerger(0x1, out, [](void* cfg) {
        LosslessVideo(cfg);
        Config_SetVideoSize(cfg, kWidth, kHeight);
        Config_SetVideoFrameRate(cfg, 2, 1);
    });
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(Merger_Start(m), 1u);
    const Split task{200000000, 1990000};
    ASSERT_EQ(AddTask(m, in, task.start / 1e6, task.length / 1e6), 1u);
    ASSERT_TRUE(WaitTask(m));
    EXPECT_EQ(AddTask(m, in, (line + 5000000) / 1e6, 1.0), 0u) << "a start past the line's end";
    ASSERT_TRUE(WaitTask(m));
    std::vector<int> expected;
    for (size_t i = ShownFor(times, task.start, frame); i < Before(times, task.start + task.length); ++i)
        expected.push_back(ClockOf(times[i]));
    EXPECT_EQ(Merger_Stop(m), 1u);
    Merger_Release(m);
    EXPECT_EQ(Clocks(out), expected);
}

// Which segments a merger takes: it needs every stream it encodes and
// ignores the others.
TEST(Merger, SegmentsMustCarryTheMergersStreams)
{
    const QString video = SegmentA(), both = SegmentWithSound(), sound = SoundOnly();
    ASSERT_FALSE(video.isEmpty());
    ASSERT_FALSE(both.isEmpty());
    ASSERT_FALSE(sound.isEmpty());
    struct Case {
        const char* what;
        uint32_t flags;
        QString segment;
        uint32_t accepted;
        const char* codecs; // of the output, when accepted
    } cases[] = {
        {"sound and pictures, segment without sound", 0x3, video, 0, nullptr},
        {"sound and pictures, segment without pictures", 0x3, sound, 0, nullptr},
        {"sound and pictures, segment with both", 0x3, both, 1, "ffv1 pcm_s16le"},
        {"pictures only, segment with sound", 0x1, both, 1, "ffv1"},
        {"sound only, segment with pictures", 0x2, both, 1, "pcm_s16le"},
        {"sound only, segment without sound", 0x2, video, 0, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = ScratchPath(QString("merged_streams%1.mkv").arg(n++));
        void* m = OpenMerger(c.flags, out, [](void* cfg) {
            LosslessVideo(cfg);
            PcmSound(cfg);
        });
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(Merger_Start(m), 1u);
        EXPECT_EQ(AddTask(m, c.segment), c.accepted);
        if (c.accepted) {
            ASSERT_TRUE(WaitTask(m));
            // The same segment once more: both are on the output, one after the other.
            ASSERT_EQ(AddTask(m, c.segment), 1u);
            ASSERT_TRUE(WaitTask(m));
        }
        EXPECT_EQ(Merger_Stop(m), 1u);
        Merger_Release(m);
        if (!c.accepted)
            continue;
        EXPECT_EQ(U8(CodecNames(out)), c.codecs);
        if (c.flags & 0x1) {
            EXPECT_EQ(PacketCount(out, "video"), 2 * PacketCount(both, "video"));
            EXPECT_NEAR(StreamSeconds(out, "video"), 4.0, 0.1);
        }
        if (c.flags & 0x2) {
            EXPECT_NEAR(StreamSeconds(out, "audio"), 4.0, 0.1);
        }
    }
}

// Merger_Stop tells whether the output is whole, as Converter_Stop does: a
// run stopped in the middle of a task is not.
TEST(Merger, StopTellsAnOutputCutShort)
{
    const QString a = SegmentA();
    ASSERT_FALSE(a.isEmpty());
    struct Case {
        const char* what;
        bool addTask, waitTask;
        uint32_t stopped;
    } cases[] = {
        {"no task", false, false, 1},
        {"a task converted to its end", true, true, 1},
        {"stopped in the middle of a task", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = ScratchPath("merged_stop.mkv");
        void* m = OpenMerger(0x1, out, LosslessVideo);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(Merger_Start(m), 1u);
        if (c.addTask) {
            ASSERT_EQ(AddTask(m, a), 1u);
        }
        if (c.waitTask) {
            ASSERT_TRUE(WaitTask(m));
        }
        EXPECT_EQ(Merger_Stop(m), c.stopped);
        EXPECT_EQ(Merger_Close(m), c.stopped) << "the run's answer, given again";
        Merger_Release(m);
    }
}

// The output file: none is left by an open that failed.
TEST(Merger, OpenLeavesNoFileWhenItFails)
{
    struct Case {
        const char* what;
        QString out;
        const char* format;
        uint32_t flags;
        uint32_t opened;
    } cases[] = {
        {"output folder missing", ScratchPath("no/such/folder/m.mkv"), "matroska", 0x1, 0},
        {"unknown container", ScratchPath("m1.mkv"), "no-such-muxer", 0x1, 0},
        {"no stream asked for", ScratchPath("m2.mkv"), "matroska", 0x0, 0},
        {"good", ScratchPath("m3.mkv"), "matroska", 0x1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(c.out);
        void* m = Merger_Create(c.flags);
        void* cfg = Config_Create();
        LosslessVideo(cfg);
        EXPECT_EQ(Merger_Open(m, U8(c.out).c_str(), c.format, cfg), c.opened);
        Config_Release(cfg);
        // Even a good open makes nothing: the output comes when the merger has stopped.
        EXPECT_FALSE(QFileInfo::exists(c.out));
        if (c.opened != 1) {
            EXPECT_EQ(Merger_Start(m), 0u);
        }
        Merger_Release(m);
        EXPECT_FALSE(QFileInfo::exists(c.out));
        EXPECT_EQ(FilesBeingMerged(c.out), QStringList());
    }
}

// A merger's output path may name a file it takes as an input, at any task
// until it stops: that file stays as it was until then, and the output takes
// its place only once the merger has stopped with a whole file. The file
// being written is never an input, whatever name it is given.
TEST(Merger, AFileThatMayStillBeAnInputIsLeftWhole)
{
    const QString a = ShortSegment("merge_short_a.mp4", "testsrc2"), b = ShortSegment("merge_short_b.mp4", "testsrc");
    const QString longer = SegmentA();
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    ASSERT_FALSE(longer.isEmpty());
    const std::vector<FrameSum> sa = FrameMd5(a), sb = FrameMd5(b);
    ASSERT_EQ(sa.size(), 25u);
    ASSERT_EQ(sb.size(), 25u);
    enum class Input { Own, Other, Written };
    struct Case {
        const char* what;
        QString before;             // the file at the output path
        std::vector<Input> tasks;   // in order; each converted to its end unless cutShort
        bool start, cutShort;
        uint32_t stopped;
        std::vector<const std::vector<FrameSum>*> after; // the output's pictures; none: the file as it was
    } cases[] = {
        {"opened and closed without a run", a, {}, false, false, 0, {}},
        {"its own file, then another", a, {Input::Own, Input::Other}, true, false, 1, {&sa, &sb}},
        {"another, then its own file", a, {Input::Other, Input::Own}, true, false, 1, {&sb, &sa}},
        {"the file being written, by its name and by a second name", a,
         {Input::Other, Input::Written}, true, false, 1, {&sb}},
        {"stopped in the middle of its own file", longer, {Input::Own}, true, true, 0, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = ScratchPath(QString("merged_into_itself%1.mkv").arg(n++));
        QFile::remove(out);
        ASSERT_TRUE(QFile::copy(c.before, out));
        const QByteArray original = ReadAll(out);
        void* m = Merger_Create(0x1);
        void* cfg = Config_Create();
        LosslessVideo(cfg);
        ASSERT_EQ(Merger_Open(m, U8(out).c_str(), "matroska", cfg), 1u);
        Config_Release(cfg);
        EXPECT_EQ(ReadAll(out), original) << "the open touched the file";
        if (c.start) {
            ASSERT_EQ(Merger_Start(m), 1u);
        }
        for (const Input task : c.tasks) {
            if (task == Input::Written) {
                const QStringList written = FilesBeingMerged(out);
                ASSERT_EQ(written.size(), 1);
                const QString secondName = ScratchPath("merged_into_itself_alias.mkv");
                QFile::remove(secondName);
                ASSERT_EQ(::link(U8(written[0]).c_str(), U8(secondName).c_str()), 0);
                EXPECT_EQ(AddTask(m, written[0]), 0u);
                EXPECT_EQ(AddTask(m, secondName), 0u);
                QFile::remove(secondName);
                continue;
            }
            ASSERT_EQ(AddTask(m, task == Input::Own ? out : b), 1u);
            if (!c.cutShort) {
                ASSERT_TRUE(WaitTask(m));
            }
            EXPECT_EQ(ReadAll(out), original) << "the file changed before the merger stopped";
        }
        if (c.start) {
            EXPECT_EQ(Merger_Stop(m), c.stopped);
        }
        Merger_Release(m);
        EXPECT_EQ(FilesBeingMerged(out), QStringList()) << "a file being merged was left behind";
        if (c.after.empty()) {
            EXPECT_EQ(ReadAll(out), original);
            continue;
        }
        std::vector<FrameSum> expected;
        for (const std::vector<FrameSum>* part : c.after)
            expected.insert(expected.end(), part->begin(), part->end());
        const std::vector<FrameSum> so = FrameMd5(out);
        ASSERT_EQ(so.size(), expected.size());
        for (size_t i = 0; i < so.size(); ++i)
            EXPECT_EQ(so[i].md5, expected[i].md5) << "picture " << i;
    }
}

namespace {

// The id of a process that has ended and been waited for: no process has it.
pid_t GonePid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return child;
}

void WriteSome(const QString& path)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("left over");
}

}  // namespace

// The file being written is refused as a task's input by what it is, not by
// its name: here it is a transport stream that already holds ten seconds of
// pictures and would open like any other input, reached through names that
// are not its own (a hard link and a symbolic link beside it).
TEST(Merger, TheFileBeingWrittenIsRefusedUnderAnyName)
{
    const QString longer = SegmentA();
    ASSERT_FALSE(longer.isEmpty());
    const QString out = ScratchPath("merged_by_other_names.ts");
    void* m = Merger_Create(0x1);
    void* cfg = Config_Create();
    Config_SetVideoFormat(cfg, AV_CODEC_ID_MPEG2VIDEO);
    Config_SetVideoSize(cfg, 320, 240);
    Config_SetVideoFrameRate(cfg, 25, 1);
    QFile::remove(out);
    ASSERT_EQ(Merger_Open(m, U8(out).c_str(), "mpegts", cfg), 1u);
    Config_Release(cfg);
    ASSERT_EQ(Merger_Start(m), 1u);
    ASSERT_EQ(AddTask(m, longer), 1u);
    ASSERT_TRUE(WaitTask(m));

    const QStringList written = FilesBeingMerged(out);
    ASSERT_EQ(written.size(), 1);
    const QString hardLink = ScratchPath("merged_by_other_names_link.ts");
    const QString symLink = ScratchPath("merged_by_other_names_symlink.ts");
    QFile::remove(hardLink);
    QFile::remove(symLink);
    ASSERT_EQ(::link(U8(written[0]).c_str(), U8(hardLink).c_str()), 0);
    ASSERT_EQ(::symlink(U8(written[0]).c_str(), U8(symLink).c_str()), 0);
    // What it holds so far reads as an input: only its identity refuses it.
    void* info = Info_Create(0);
    const QString copy = ScratchPath("merged_by_other_names_copy.ts");
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(written[0], copy));
    EXPECT_EQ(Info_Open(info, U8(copy).c_str()), 1u);
    EXPECT_GT(Info_GetDuration(info), 5000000u) << "a copy of the file being written is a usable input";
    Info_Release(info);
    ASSERT_EQ(AddTask(m, copy), 1u) << "a copy is another file and is taken";
    ASSERT_TRUE(WaitTask(m));

    for (const QString& name : {written[0], hardLink, symLink}) {
        SCOPED_TRACE(U8(name));
        EXPECT_EQ(AddTask(m, name), 0u);
    }
    EXPECT_EQ(Merger_Stop(m), 1u);
    Merger_Release(m);
    QFile::remove(hardLink);
    QFile::remove(symLink);
    QFile::remove(copy);
}

// A merge killed in the middle leaves its hidden file beside the output; the
// next open at that path removes the hidden files of processes that are gone,
// and keeps those of processes still alive and those of other paths.
TEST(Merger, OpenRemovesHiddenFilesOfMergesThatAreGone)
{
    const QString out = ScratchPath("merged_after_a_kill.mkv");
    const QString other = ScratchPath("merged_elsewhere.mkv");
    const pid_t gone = GonePid();
    ASSERT_GT(gone, 0);
    const auto hidden = [](const QString& of, long pid, const QString& serial) {
        const QFileInfo info(of);
        return info.absolutePath() + "/." + info.fileName() + QString(".merging-%1-%2").arg(pid).arg(serial);
    };
    const QStringList leftovers = {hidden(out, gone, "0"), hidden(out, gone, "17")};
    const QStringList kept = {
        hidden(out, getpid(), "100000"),  // this process: alive
        hidden(out, 1, "0"),              // alive, and perhaps not ours to signal
        hidden(other, gone, "0"),         // another path's
        hidden(out, gone, "x"),           // not a name a merge gives
    };
    for (const QString& f : leftovers + kept)
        WriteSome(f);

    void* m = OpenMerger(0x1, out, LosslessVideo);
    ASSERT_NE(m, nullptr);
    for (const QString& f : leftovers)
        EXPECT_FALSE(QFileInfo::exists(f)) << U8(f) << " was left";
    for (const QString& f : kept)
        EXPECT_TRUE(QFileInfo::exists(f)) << U8(f) << " was removed";
    Merger_Release(m);
    for (const QString& f : kept)
        QFile::remove(f);
}
