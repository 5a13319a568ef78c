// The converter driven through the exported functions, the way the
// application drives it; outputs checked with ffprobe.
#include "api/vantrel.h"
#include "pipeline/zmconverter.h"
#include "pipeline_support.h"
#include "ffprobe_json.h"
#include "test_environment.h"

#include <QFile>
#include <QJsonObject>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

using namespace pipetest;

namespace {

QString SixSeconds()
{
    return MakeMedia("six.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100:duration=6", "-c:v", "libx264", "-preset",
                                 "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-shortest"});
}

// Four seconds of pictures, sound only for the first one and a half.
QString ShortAudio()
{
    return MakeMedia("shortaudio.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-f", "lavfi",
                                        "-i", "sine=frequency=440:sample_rate=44100:duration=1.5", "-c:v", "libx264",
                                        "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac"});
}

void ExpectProgressSane(const ConversionResult& r)
{
    ASSERT_FALSE(r.progress.empty());
    for (size_t i = 1; i < r.progress.size(); ++i)
        ASSERT_GE(r.progress[i], r.progress[i - 1]) << "progress went back at sample " << i;
    for (uint64_t p : r.progress)
        ASSERT_LE(p, r.duration);
    // At the end the progress has reached (nearly) the whole length.
    EXPECT_GE(r.progress.back() + 200000, r.duration);
}

}  // namespace

TEST(Converter, SplitRanges)
{
    const QString in = SixSeconds();
    ASSERT_FALSE(in.isEmpty());
    struct Case {
        double start, length;
        bool accepted;
        double seconds; // expected output length
    } cases[] = {
        {2.0, 0.0, true, 4.0},
        {1.0, 2.0, true, 2.0},
        {4.0, 10.0, true, 2.0}, // ends at the end of the input
        {0.0, 3.0, true, 3.0},
        {100.0, 0.0, false, 0},
        {6.5, 1.0, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " length " << c.length);
        Conversion how;
        how.split = true;
        how.splitStart = static_cast<uint64_t>(c.start * 1e6);
        how.splitLength = static_cast<uint64_t>(c.length * 1e6);
        const QString out = ScratchPath(QString("split%1.mp4").arg(n++));
        const ConversionResult r = Convert(in, out, how);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.splitAccepted, c.accepted ? 1u : 0u);
        if (!c.accepted)
            continue;
        EXPECT_NEAR(r.duration / 1e6, c.seconds, 0.05);
        EXPECT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, 1u);
        ExpectProgressSane(r);
        EXPECT_NEAR(StreamSeconds(out, "video"), c.seconds, 0.15);
        EXPECT_NEAR(StreamSeconds(out, "audio"), c.seconds, 0.15);
        EXPECT_LT(FirstPacketSeconds(out, "video"), 0.1);
        // The first picture is the one at the split start: compare with ffmpeg's.
        const QByteArray ours = FfmpegPicture(out, 0.0);
        const QByteArray theirs = FfmpegPicture(in, c.start);
        ASSERT_EQ(ours.size(), theirs.size());
        long diff = 0;
        for (int i = 0; i < ours.size(); ++i)
            diff += std::abs(static_cast<uint8_t>(ours[i]) - static_cast<uint8_t>(theirs[i]));
        EXPECT_LT(diff / std::max<long>(1, ours.size()), 12) << "first picture is not the split start's";
    }
}

// Sound that ends early: with the audio filter's pad/drop switch on (the
// settings' Config_SetAudioPadDropFlag) it is padded with silence to the end
// of the pictures, the padding encoded before the encoders are drained. The
// switch is off unless set (the application never sets it): the sound then
// ends where the input's does, and every picture is still converted.
TEST(Converter, AudioEndingEarlyIsPaddedToTheVideoEnd)
{
    const QString in = ShortAudio();
    ASSERT_FALSE(in.isEmpty());
    struct Case {
        QString container, ext;
        bool setFlag;
        uint32_t padFlag;
    } cases[] = {
        {"mp4", "mp4", true, 1},       {"avi", "avi", true, 1},       {"matroska", "mkv", true, 1},
        {"mp4", "mp4", false, 0},      {"avi", "avi", false, 0},      {"matroska", "mkv", false, 0},
        {"matroska", "mkv", true, 0},
    };
    ASSERT_EQ(Filter_GetAudioFlag(0), 0u); // the process-wide default the switch starts from
    const double sound = StreamSeconds(in, "audio");
    ASSERT_NEAR(sound, 1.5, 0.1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.container.toStdString());
        SCOPED_TRACE(c.setFlag ? testing::Message() << "switch set to " << c.padFlag : testing::Message() << "switch left alone");
        const QString out = ScratchPath("padded." + c.ext);
        Conversion how{0x1B, c.container, {}, 0, 0, false};
        if (c.setFlag)
            how.configure = [&](void* cfg) { Config_SetAudioPadDropFlag(cfg, c.padFlag); };
        const ConversionResult r = Convert(in, out, how);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, 1u);
        ExpectProgressSane(r);
        const double video = StreamSeconds(out, "video");
        const double audio = StreamSeconds(out, "audio");
        EXPECT_NEAR(video, 4.0, 0.1);
        EXPECT_EQ(PacketCount(out, "video"), PacketCount(in, "video"));
        if (c.padFlag == 1) {
            EXPECT_GT(audio, video - 0.1) << "sound stops at " << audio << " s of " << video;
        } else {
            EXPECT_NEAR(audio, sound, 0.1) << "sound runs to " << audio << " s";
        }
    }
}

// A still period (1 s at 25 fps, 2 s without a new picture, 1 s more): MPEG-1/2
// video has one picture rate, so its output repeats the still picture on every
// tick of the period; an output that carries times per picture keeps the gap.
TEST(Converter, AStillPeriodIsRepeatedOnlyInConstantRateVideo)
{
    const QString in = MakeMedia("still_gap.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4",
                                                   "-vf", "select='lt(t,1)+gte(t,3)'", "-fps_mode", "passthrough",
                                                   "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(in.isEmpty());
    ASSERT_EQ(PacketCount(in, "video"), 50);
    struct Case {
        const char* container;
        int pictures;
    } cases[] = {{"dvd", 100}, {"vcd", 100}, {"mp4", 50}, {"matroska", 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.container);
        const QString out = ScratchPath(QString("still_gap_out.%1").arg(c.container));
        Conversion how;
        how.container = c.container;
        const ConversionResult r = Convert(in, out, how);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, 1u);
        EXPECT_EQ(PacketCount(out, "video"), c.pictures);
    }
}

// Pictures that end early: every bit of the sound is still converted; with
// the frame-rate switch on, the last picture is repeated up to the sound's end.
TEST(Converter, VideoEndingEarlyKeepsTheSound)
{
    const QString in = MakeMedia("shortvideo.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1.5",
                                                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4",
                                                    "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                                    "-c:a", "aac"});
    ASSERT_FALSE(in.isEmpty());
    struct Case {
        bool constantRate;
        double minVideo, maxVideo;
    } cases[] = {{false, 1.4, 1.6}, {true, 3.9, 4.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.constantRate ? "constant rate" : "source timing");
        const QString out = ScratchPath("shortvideo_out.mp4");
        Conversion how;
        if (c.constantRate)
            how.configure = [](void* cfg) {
                Config_SetVideoFrameRateFlag(cfg, 1);
                Config_SetVideoFrameRate(cfg, 25, 1);
            };
        const ConversionResult r = Convert(in, out, how);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, 1u);
        ExpectProgressSane(r);
        EXPECT_NEAR(StreamSeconds(out, "audio"), 4.0, 0.1);
        const double video = StreamSeconds(out, "video");
        EXPECT_GE(video, c.minVideo);
        EXPECT_LE(video, c.maxVideo);
    }
}

namespace {
// Two seconds of media in Matroska whose header states only half a second:
// the streams run on past the duration the converter is told. The Duration
// element (ID 0x4489, an 8-byte float in milliseconds) is rewritten in a
// copy of the file ffmpeg made.
QString LongerThanStated(const QString& tag, const QStringList& streams)
{
    const QString patched = ScratchPath("stated_short_" + tag + ".mkv");
    if (QFileInfo::exists(patched))
        return patched;
    const QString made = MakeMedia("stated_whole_" + tag + ".mkv", streams);
    QFile in(made);
    if (made.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    const int at = bytes.indexOf(QByteArray("\x44\x89\x88", 3));
    if (at < 0)
        return {};
    const double stated = 500.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &stated, sizeof bits);
    for (int i = 0; i < 8; ++i)
        bytes[at + 3 + i] = static_cast<char>(bits >> (56 - 8 * i));
    QFile out(patched);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return patched;
}
}  // namespace

// A source whose streams run past the duration its header states: the whole
// of it is converted, and the progress stops at the duration the converter
// gives, never beyond, whichever stream drives it.
TEST(Converter, ProgressNeverPassesAStatedDurationTheStreamsOutrun)
{
    const QStringList picture{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "mpeg4"};
    const QStringList sound{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:a", "aac"};
    struct Case {
        const char* tag;
        QStringList streams;
        const char* kind; // the stream whose length the output keeps
    } cases[] = {
        {"av", picture + sound, "video"},
        {"v", picture, "video"},
        {"a", sound, "audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const QString in = LongerThanStated(c.tag, c.streams);
        ASSERT_FALSE(in.isEmpty());
        const QString out = ScratchPath(QString("stated_short_%1_out.mkv").arg(c.tag));
        Conversion how;
        how.container = "matroska";
        const ConversionResult r = Convert(in, out, how);
        ASSERT_EQ(r.opened, 1u);
        ASSERT_NEAR(r.duration / 1e6, 0.5, 0.01) << "the header's duration is what the converter is told";
        EXPECT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, 1u);
        ExpectProgressSane(r);
        EXPECT_EQ(r.progress.back(), r.duration);
        EXPECT_NEAR(StreamSeconds(out, c.kind), 2.0, 0.1) << "the streams past the stated end are converted too";
    }
}

// The stream block of the settings chooses the input's programme.
TEST(Converter, SettingsChooseTheProgramme)
{
    const QString in = testsupport::fixturePath("clip_2prog.ts");
    struct Case {
        int program;
        const char* sampleRate; // the two programmes differ in their sound
    } cases[] = {{-1, "44100"}, {0, "44100"}, {1, "48000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const QString out = ScratchPath("programme.mkv");
        Conversion how;
        how.container = "matroska";
        how.configure = [&](void* cfg) {
            if (c.program >= 0)
                Config_SetProgrIndex(cfg, static_cast<uint32_t>(c.program));
        };
        const ConversionResult r = Convert(in, out, how);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.stopped, 1u);
        EXPECT_EQ(testsupport::probeFirstStream(out, "audio").value("sample_rate").toString().toStdString(),
                  c.sampleRate);
    }
}

TEST(Converter, AudioOnlyInputConvertsAudioOnly)
{
    const QString in = testsupport::fixturePath("tone.wav");
    void* c = Converter_Create(0x1B);
    const QString out = ScratchPath("tone.mp3");
    ASSERT_EQ(Converter_Open(c, in.toUtf8().constData(), out.toUtf8().constData(), "mp3", nullptr), 1u);
    EXPECT_EQ(Converter_HasVideo(c), 0u);
    EXPECT_EQ(Converter_HasAudio(c), 1u);
    int view = 0;
    EXPECT_EQ(Converter_SetVideoView(c, &view), 0u);
    EXPECT_EQ(Converter_SetVideoMaxShowRate(c, 25), 0u);
    EXPECT_EQ(Converter_ShowVideoFrame(c), 0u);
    EXPECT_EQ(Converter_SetVideoFrameHandle(c, [](void*, void*) -> uint32_t { return 1; }, nullptr), 0u);
    EXPECT_EQ(Converter_SetAudioFrameHandle(c, [](void*, void*) -> uint32_t { return 1; }, nullptr), 1u);
    ASSERT_EQ(Converter_Start(c), 1u);
    ASSERT_TRUE(WaitCompleted(c));
    EXPECT_EQ(Converter_Stop(c), 1u);
    Converter_Release(c);
    EXPECT_EQ(CodecNames(out), "mp3");
    EXPECT_NEAR(StreamSeconds(out, "audio"), 2.0, 0.1);
}

namespace {
// A preview callback that holds the worker at a picture until the test lets
// it go on, one picture at a time: a run can be cut at a known place.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int frames = 0;
    int allowed = std::numeric_limits<int>::max();
};
uint32_t GateFrame(void* user, void*)
{
    auto* g = static_cast<Gate*>(user);
    std::unique_lock<std::mutex> lock(g->m);
    ++g->frames;
    g->cv.notify_all();
    g->cv.wait(lock, [g] { return g->frames <= g->allowed; });
    return 1;
}
}  // namespace

// Stop ends a run with the trailer; the next Start writes a fresh file from
// the beginning, whether the first run finished or was cut short. A run cut
// short is told by Stop and leaves a closed file with what was converted.
TEST(Converter, StopThenStartMakesAFreshFile)
{
    const QString in = SixSeconds();
    const QString out = ScratchPath("restart.mp4");
    Gate gate;
    void* c = Converter_Create(0x1B);
    ASSERT_EQ(Converter_Open(c, in.toUtf8().constData(), out.toUtf8().constData(), "mp4", nullptr), 1u);
    ASSERT_EQ(Converter_SetVideoFrameHandle(c, GateFrame, &gate), 1u);
    ASSERT_EQ(Converter_Start(c), 1u);
    EXPECT_EQ(Converter_Start(c), 1u); // a second Start only resumes
    ASSERT_TRUE(WaitCompleted(c));
    EXPECT_EQ(Converter_Stop(c), 1u);
    const int videoPackets = PacketCount(out, "video");
    EXPECT_GT(videoPackets, 140);
    EXPECT_EQ(Converter_GetConvertTime(c), 0u);

    constexpr int kCutAt = 20; // pictures converted before the cut
    struct Case {
        bool cutShort;
    } cases[] = {{false}, {true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cutShort ? "after a cut-short run" : "after a whole run");
        if (k.cutShort) {
            {
                std::lock_guard<std::mutex> lock(gate.m);
                gate.frames = 0;
                gate.allowed = kCutAt;
            }
            ASSERT_EQ(Converter_Start(c), 1u);
            {
                std::unique_lock<std::mutex> lock(gate.m);
                gate.cv.wait(lock, [&] { return gate.frames > kCutAt; });
            }
            // The worker waits inside the callback; Pause is served after
            // that step. Let pictures through one by one until it is.
            std::atomic<bool> paused{false};
            std::thread pauser([&] {
                EXPECT_EQ(Converter_Pause(c), 1u);
                paused = true;
            });
            while (!paused) {
                std::unique_lock<std::mutex> lock(gate.m);
                if (gate.frames > gate.allowed)
                    ++gate.allowed;
                gate.cv.notify_all();
                gate.cv.wait_for(lock, std::chrono::milliseconds(20));
            }
            pauser.join();
            int passed;
            {
                std::lock_guard<std::mutex> lock(gate.m);
                passed = gate.frames;
                gate.allowed = std::numeric_limits<int>::max();
            }
            ASSERT_LT(passed, videoPackets / 2);
            EXPECT_EQ(Converter_IsCompleted(c), 0u);
            EXPECT_EQ(Converter_Stop(c), 0u) << "a run cut short was called whole";
            // The cut file is closed and holds what was converted.
            const int cut = PacketCount(out, "video");
            EXPECT_GE(cut, kCutAt);
            EXPECT_LE(cut, passed);
            EXPECT_EQ(CodecNames(out).split(' ').size(), 2);
        }
        ASSERT_EQ(Converter_Start(c), 1u);
        ASSERT_TRUE(WaitCompleted(c));
        EXPECT_EQ(Converter_Stop(c), 1u);
        EXPECT_EQ(PacketCount(out, "video"), videoPackets);
        EXPECT_NEAR(StreamSeconds(out, "video"), 6.0, 0.1);
    }
    Converter_Release(c);
}

namespace {

// Converts `in` in a second converter until it has made `seconds` of it:
// time enough for a converter that runs to move on, measured by one that
// does rather than guessed for a machine whose load is unknown.
bool TwinHasConverted(const QString& in, uint64_t seconds)
{
    void* twin = Converter_Create(0x1B);
    const QString out = ScratchPath("twin.mp4");
    bool moved = Converter_Open(twin, in.toUtf8().constData(), out.toUtf8().constData(), "mp4", nullptr) == 1 &&
                 Converter_Start(twin) == 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (moved && Converter_GetConvertTime(twin) < seconds * 1000000 && !Converter_IsCompleted(twin)) {
        if (std::chrono::steady_clock::now() > end)
            moved = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Converter_Stop(twin);
    Converter_Release(twin);
    return moved;
}

}  // namespace

TEST(Converter, PauseHoldsProgress)
{
    const QString in = MakeMedia("ten.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=10", "-f",
                                             "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10",
                                             "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
    const QString out = ScratchPath("paused.mp4");
    void* c = Converter_Create(0x1B);
    ASSERT_EQ(Converter_Open(c, in.toUtf8().constData(), out.toUtf8().constData(), "mp4", nullptr), 1u);
    // Paused before it ever ran: nothing moves.
    ASSERT_EQ(Converter_Pause(c), 1u);
    ASSERT_TRUE(TwinHasConverted(in, 1));
    EXPECT_EQ(Converter_GetConvertTime(c), 0u);
    EXPECT_EQ(Converter_IsCompleted(c), 0u);

    ASSERT_EQ(Converter_Start(c), 1u);
    while (Converter_GetConvertTime(c) == 0 && !Converter_IsCompleted(c))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Converter_Pause(c), 1u);
    const uint64_t held = Converter_GetConvertTime(c);
    ASSERT_TRUE(TwinHasConverted(in, 2));
    EXPECT_EQ(Converter_GetConvertTime(c), held);
    EXPECT_EQ(Converter_IsCompleted(c), 0u);

    ASSERT_EQ(Converter_Start(c), 1u);
    ASSERT_TRUE(WaitCompleted(c));
    EXPECT_EQ(Converter_Stop(c), 1u);
    Converter_Release(c);
    EXPECT_NEAR(StreamSeconds(out, "video"), 10.0, 0.1);
}

// Pictures piling up while the sound has ended (far beyond the bound on
// kept packets) are all converted: nothing is thrown away to save memory.
TEST(Converter, KeptPacketsAreNeverThrownAway)
{
    // Raw 640x480 pictures: 460 KB each, 8 s of them; sound for 1 s only.
    const QString in = MakeMedia("raw.avi", {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=8", "-f",
                                             "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=1",
                                             "-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
    ASSERT_FALSE(in.isEmpty());
    const int frames = PacketCount(in, "video");
    ASSERT_EQ(frames, 200);
    ASSERT_GT(frames * 640LL * 480 * 3 / 2 - 25 * 640LL * 480 * 3 / 2,
              static_cast<long long>(CZMConverter::kVideoBacklogBytes));
    const QString out = ScratchPath("raw_out.avi");
    const ConversionResult r = Convert(in, out, Conversion{0x1B, "avi", {}, 0, 0, false});
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.stopped, 1u);
    EXPECT_EQ(PacketCount(out, "video"), frames);
    QFile::remove(in);
}

namespace {
struct Seen {
    std::atomic<int> frames{0};
    std::atomic<uint32_t> width{0}, height{0};
    std::thread::id thread;
};
uint32_t OnFrame(void* user, void* frame)
{
    auto* s = static_cast<Seen*>(user);
    s->width = Frame_GetVideoWidth(frame);
    s->height = Frame_GetVideoHeight(frame);
    if (s->frames++ == 0)
        s->thread = std::this_thread::get_id();
    return 1;
}
}  // namespace

// The preview: a frame callback set before Start sees the converted pictures
// on the worker; ShowVideoFrame before Start shows one picture, which is
// still converted afterwards.
TEST(Converter, PreviewFrames)
{
    const QString in = testsupport::fixturePath("clip.mp4");
    const int inputFrames = PacketCount(in, "video");
    struct Case {
        bool showFirst;
    } cases[] = {{false}, {true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.showFirst ? "shown before start" : "callback only");
        const QString out = ScratchPath("preview.mp4");
        Seen seen;
        void* c = Converter_Create(0x1B);
        ASSERT_EQ(Converter_Open(c, in.toUtf8().constData(), out.toUtf8().constData(), "mp4", nullptr), 1u);
        EXPECT_EQ(Converter_ShowVideoFrame(c), 0u); // no preview yet
        ASSERT_EQ(Converter_SetVideoFrameHandle(c, OnFrame, &seen), 1u);
        if (k.showFirst) {
            EXPECT_EQ(Converter_ShowVideoFrame(c), 1u);
            EXPECT_EQ(seen.frames, 1);
            EXPECT_EQ(Converter_GetConvertTime(c), 0u);
        }
        ASSERT_EQ(Converter_Start(c), 1u);
        ASSERT_TRUE(WaitCompleted(c));
        // Finished: the last picture is shown once more, and the file stays whole.
        const int shown = seen.frames;
        EXPECT_EQ(Converter_ShowVideoFrame(c), 1u);
        EXPECT_EQ(seen.frames, shown + 1);
        EXPECT_EQ(Converter_Stop(c), 1u);
        Converter_Release(c);
        EXPECT_GT(seen.frames, 10);
        EXPECT_NE(seen.thread, std::this_thread::get_id());
        EXPECT_EQ(seen.width, 160u);
        EXPECT_EQ(seen.height, 120u);
        EXPECT_EQ(PacketCount(out, "video"), inputFrames);
    }
}

// Ending a run part way: Stop, Close and the last Release each stop the
// worker and close the file (ffprobe reads both streams of what was written);
// a run ended before its end is not reported as a whole file.
TEST(Converter, EndingARunPartWay)
{
    const QString in = MakeMedia("ten.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=10", "-f",
                                             "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10",
                                             "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
    ASSERT_FALSE(in.isEmpty());
    enum class End { Stop, Close, Release };
    struct Case {
        const char* what;
        End end;
        bool paused; // paused first, so the run is certainly not over
    } cases[] = {
        {"stop while running", End::Stop, false},  {"close while running", End::Close, false},
        {"release while running", End::Release, false}, {"stop while paused", End::Stop, true},
        {"close while paused", End::Close, true},  {"release while paused", End::Release, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = ScratchPath(QString("partway%1.mkv").arg(n++));
        void* h = Converter_Create(0x1B);
        ASSERT_EQ(Converter_Open(h, in.toUtf8().constData(), out.toUtf8().constData(), "matroska", nullptr), 1u);
        ASSERT_EQ(Converter_Start(h), 1u);
        while (Converter_GetConvertTime(h) == 0 && Converter_IsCompleted(h) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (c.paused) {
            ASSERT_EQ(Converter_Pause(h), 1u);
            ASSERT_EQ(Converter_IsCompleted(h), 0u);
        }
        if (c.end == End::Stop) {
            const uint32_t stopped = Converter_Stop(h);
            if (c.paused) {
                EXPECT_EQ(stopped, 0u);
            }
            EXPECT_EQ(Converter_GetConvertTime(h), 0u);
            EXPECT_EQ(Converter_IsCompleted(h), 0u);
            EXPECT_EQ(Converter_Close(h), stopped) << "the run's answer, given again";
        } else if (c.end == End::Close) {
            const uint32_t closed = Converter_Close(h);
            if (c.paused) {
                EXPECT_EQ(closed, 0u);
            }
            EXPECT_EQ(Converter_GetDuration(h), 0u);
            EXPECT_EQ(Converter_Start(h), 0u);
        }
        Converter_Release(h);
        EXPECT_EQ(CodecNames(out).split(' ').size(), 2) << "the file was not closed: " << CodecNames(out).toStdString();
        EXPECT_GT(PacketCount(out, "video"), 0);
    }
}

// The split range belongs to a run that has not begun: refused before Open,
// and once the worker exists.
TEST(Converter, SplitRangeOnlyBeforeTheRun)
{
    const QString in = SixSeconds();
    ASSERT_FALSE(in.isEmpty());
    void* c = Converter_Create(0x1B);
    EXPECT_EQ(Converter_SetSplitTime(c, 1000000, 0), 0u); // nothing open
    ASSERT_EQ(Converter_Open(c, in.toUtf8().constData(), ScratchPath("splitlate.mp4").toUtf8().constData(), "mp4",
                             nullptr),
              1u);
    const uint64_t whole = Converter_GetDuration(c);
    ASSERT_EQ(Converter_Pause(c), 1u);
    EXPECT_EQ(Converter_SetSplitTime(c, 1000000, 0), 0u);
    EXPECT_EQ(Converter_GetDuration(c), whole);
    ASSERT_EQ(Converter_Start(c), 1u);
    EXPECT_EQ(Converter_SetSplitTime(c, 1000000, 1000000), 0u);
    ASSERT_TRUE(WaitCompleted(c));
    EXPECT_EQ(Converter_SetSplitTime(c, 1000000, 0), 0u);
    EXPECT_EQ(Converter_Stop(c), 1u);
    EXPECT_EQ(Converter_SetSplitTime(c, 1000000, 0), 0u); // the worker stays until Close
    EXPECT_EQ(Converter_GetDuration(c), whole);
    Converter_Release(c);
}

// Pixels that are not square: kept as they are, or made square by the pad
// switch (the picture is then padded to the source's display shape).
TEST(Converter, PadSwitchGivesSquarePixels)
{
    const QString in = MakeMedia("wide_pixels.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1",
                                                     "-vf", "setsar=2/1", "-c:v", "libx264", "-preset", "veryfast",
                                                     "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(in.isEmpty());
    struct Case {
        uint32_t pad;
        bool square;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pad);
        const QString out = ScratchPath(QString("pixels%1.mp4").arg(k.pad));
        Conversion how;
        how.configure = [&](void* cfg) { Config_SetVideoPadAndColor(cfg, k.pad, 0); };
        const ConversionResult r = Convert(in, out, how);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.stopped, 1u);
        const QJsonObject v = testsupport::probeFirstStream(out, "video");
        const QString sar = v.value("sample_aspect_ratio").toString();
        EXPECT_EQ(v.value("width").toInt(), 320);
        EXPECT_EQ(v.value("height").toInt(), 240);
        // Brightest colour byte of a picture row.
        const QByteArray picture = FfmpegPicture(out, 0.5);
        ASSERT_EQ(picture.size(), 320 * 240 * 4);
        auto rowPeak = [&](int row) {
            int peak = 0;
            for (int i = 0; i < 320 * 4; ++i)
                if (i % 4 != 3)
                    peak = std::max(peak, static_cast<int>(static_cast<uint8_t>(picture[row * 320 * 4 + i])));
            return peak;
        };
        EXPECT_GT(rowPeak(120), 40);
        if (k.square) {
            EXPECT_TRUE(sar.isEmpty() || sar == "1:1" || sar == "0:1") << sar.toStdString();
            // The wide display shape fits at full width: black bands above and below.
            EXPECT_LT(rowPeak(5), 20);
            EXPECT_LT(rowPeak(234), 20);
        } else {
            EXPECT_EQ(sar.toStdString(), "2:1");
            EXPECT_GT(rowPeak(5), 40);
        }
    }
}

// Pictures stamped later than they are shown in a file whose times may not
// jump (MP4): the pictures after them go back in time. By a little (0.05 s)
// the picture after the late one comes out stamped alike and one goes, and
// the conversion is whole. One picture a second late lies ahead of both
// its neighbours: it alone is wrong and is moved back between them, so
// every picture is kept. Two in a row a second late are not ahead of both
// neighbours: the pictures of that second are lost, though the output could
// have held them had their times been right, so the conversion, which goes
// on to the end, is not whole.
TEST(Converter, PicturesLostOutOfTimeOrderAreNotAWholeConversion)
{
    struct Case {
        const char* later; // how much later the eleventh picture is stamped (s)
        int count;         // ... and how many pictures from there
        uint32_t stopped;
        int fewest, most;  // pictures in the output
    } cases[] = {{"0", 1, 1, 100, 100}, {"0.05", 1, 1, 99, 99}, {"1", 1, 1, 100, 100}, {"1", 2, 0, 70, 80}};
    const QString plain = MakeMedia("plain25.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4",
                                                    "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-pix_fmt",
                                                    "yuv420p"});
    ASSERT_FALSE(plain.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.later) + " s late, pictures: " + std::to_string(c.count));
        const QString name = QString("late%1x%2").arg(c.later).arg(c.count);
        const QString in = MakeMedia(name + ".mp4", {"-i", plain, "-c:v", "copy", "-bsf:v",
                                                     QString("setts=pts=if(between(N\\,10\\,%1)\\,PTS+%2/TB\\,PTS)")
                                                         .arg(9 + c.count)
                                                         .arg(c.later)});
        ASSERT_FALSE(in.isEmpty());
        Conversion how;
        how.container = "matroska";
        const QString converted = ScratchPath(name + ".mkv");
        const ConversionResult r = Convert(in, converted, how);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, c.stopped);
        const int pictures = PacketCount(converted, "video");
        EXPECT_GE(pictures, c.fewest);
        EXPECT_LE(pictures, c.most);
    }
}
