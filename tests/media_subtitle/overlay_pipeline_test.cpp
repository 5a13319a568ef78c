// The overlays in the pipelines: a conversion with a burnt-in subtitle file
// and a text watermark read back by ffmpeg and checked by pixel; the media
// information reader's subtitle sources, drawn into its pictures.
#include <gtest/gtest.h>

#include "api/vantrel.h"
#include "subtitle_support.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

#include <QString>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace subtest;

namespace {

// Must match the size in the ffmpeg arguments of Input: ReadGray and Gray::Max cut the raw bytes
// into pictures of 320 * 240 = 76800 bytes by these numbers.
constexpr int kW = 320, kH = 240;

// The clip the conversions start from: 3 s at 25 pictures a second, so about 75 pictures, and
// picture n shows the time n / 25 s. It is black, so a bright pixel in an output can only have
// been drawn there.
const std::string& Input()
{
    // The lambda runs on the first call only; later tests in the same process share the file.
    static const std::string path = [] {
        const std::string p = Scratch("overlay_in.mp4");
        RunFfmpeg({"-f", "lavfi", "-i", "color=black:s=320x240:r=25:d=3", "-f", "lavfi", "-i", "sine=d=3", "-c:v",
                   "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", QString::fromStdString(p)});
        return p;
    }();
    return path;
}

// At 25 pictures a second the first cue covers pictures 13 to 37 and the second starts at picture
// 50 and ends around 65. The picture numbers in the tests below are chosen well inside or outside
// these ranges, so that a shift of a picture or two does not matter.
const char kSrt[] = "1\n00:00:00,500 --> 00:00:01,500\nXXXX\n\n2\n00:00:02,000 --> 00:00:02,600\nYYYY\n\n";

// Decoded pictures one after another, one byte per pixel and no padding between rows.
struct Gray {
    std::vector<uint8_t> data;
    int frames = 0;
    // Brightest byte of picture `f` with x0 and y0 included, x1 and y1 excluded; an empty region
    // gives 0. Nothing checks `f`, so callers first assert the number of frames. Pixel (2, 3) of
    // picture 1 is byte 76800 + 3 * 320 + 2 = 77762.
    int Max(int f, int x0, int y0, int x1, int y1) const
    {
        int m = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                m = std::max<int>(m, data[static_cast<size_t>(f) * kW * kH + y * kW + x]);
        return m;
    }
};

// Decodes a whole output to raw grey bytes through one scratch file, which each call overwrites;
// the bytes are copied into the result, so earlier results stay valid.
Gray ReadGray(const std::string& path)
{
    Gray g;
    const std::string raw = Scratch("gray.raw");
    // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the rate, which
    // would break the link between picture number and time. On failure the result has 0 frames,
    // and the frame count assertions of the callers stop the test.
    if (!RunFfmpeg({"-i", QString::fromStdString(path), "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray",
                    QString::fromStdString(raw)}))
        return g;
    const std::string bytes = ReadBytes(raw);
    g.data.assign(bytes.begin(), bytes.end());
    // Whole pictures only: the division drops a cut last one.
    g.frames = static_cast<int>(bytes.size() / (kW * kH));
    return g;
}

// Answers of Converter_Open and Converter_Stop. `stopped` stays 0 when the conversion could not be
// opened or started, so a check for 1 covers those failures as well.
struct Converted {
    uint32_t opened = 0, stopped = 0;
};

// Runs one conversion from settings to release. `configure` is a plain function pointer, so only
// lambdas without captures fit; that is why the callers work out their scratch paths again inside
// the lambda.
Converted Convert(uint32_t flags, const std::string& out, void (*configure)(void*), const std::string& in = Input())
{
    PinFonts();
    Converted r;
    void* converter = Converter_Create(flags);
    void* config = Config_Create();
    // The settings must be complete before Converter_Open, which receives them.
    configure(config);
    r.opened = Converter_Open(converter, in.c_str(), out.c_str(), "mp4", config);
    // Released before the conversion starts, so the tests also show that the converter does not
    // need the caller's settings object once it is open.
    Config_Release(config);
    if (r.opened == 1 && Converter_Start(converter) == 1) {
        // The number of rounds is bounded: a conversion that never completes goes on to
        // Converter_Stop instead of hanging the test run.
        for (int i = 0; i < 6000 && Converter_IsCompleted(converter) != 1; ++i)
            CZMBase::Sleep(10000);
        r.stopped = Converter_Stop(converter);
    }
    Converter_Release(converter);
    return r;
}

// Bright pixels in the bottom third (subtitles) and the top-left corner (watermark).
int Bottom(const Gray& g, int f) { return g.Max(f, 0, kH * 2 / 3, kW, kH); }
// Columns 0 to 159 and rows 0 to 59. Bottom takes rows 160 to 239 over the full width, so the two
// regions share no pixel and a subtitle cannot pass for the watermark.
int TopLeft(const Gray& g, int f) { return g.Max(f, 0, 0, kW / 2, kH / 4); }
// Columns 240 to 319 of the same rows, where nothing is expected.
int TopRight(const Gray& g, int f) { return g.Max(f, kW * 3 / 4, 0, kW, kH / 4); }

} // namespace

TEST(OverlayConversion, BurntInSubtitleAndTextWatermark)
{
    ASSERT_FALSE(Input().empty());
    WriteBytes(Scratch("burn.srt"), kSrt);
    const std::string out = Scratch("burnt.mp4");
    const Converted r = Convert(0x11B, out, [](void* cfg) {
        Config_SetSubtlFile(cfg, Scratch("burn.srt").c_str());
        Config_SetSubtlTextFont(cfg, "DejaVuSans");
        Config_SetSubtlTextSize(cfg, 28);
        Config_SetWatermarkText(cfg, "WM");
        Config_SetWatermarkTextFont(cfg, "DejaVuSans");
        Config_SetWatermarkTextSize(cfg, 28);
        Config_SetWatermarkTextPosition(cfg, 0.05, 0.02);
    });
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.stopped, 1u);
    const Gray g = ReadGray(out);
    ASSERT_GE(g.frames, 70);
    // Times at 25 pictures a second: 5 is 0.2 s, before the first cue; 20 and 30 are 0.8 and 1.2
    // s, inside it; 42 is 1.68 s, between the cues; 55 is 2.2 s, in the second; 70 is 2.8 s, after
    // both.
    const struct {
        int frame;
        bool subtitle;
    } cases[] = {{5, false}, {20, true}, {30, true}, {42, false}, {55, true}, {70, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        // The limits 150 and 60 lie far apart to leave room for coding noise on the black picture
        // and for softened glyph edges.
        if (c.subtitle)
            EXPECT_GT(Bottom(g, c.frame), 150);
        else
            EXPECT_LT(Bottom(g, c.frame), 60);
        EXPECT_GT(TopLeft(g, c.frame), 150) << "watermark on every picture";
        EXPECT_LT(TopRight(g, c.frame), 60) << "and nowhere else";
    }
}

// Cue times belong to the input's clock. With a split at 1.8 s, output picture 10 is 0.4 s, input
// 2.2 s, inside the second cue. Timed by the output clock instead, picture 10 would fall before
// the first cue and picture 24 (0.96 s) inside it, so both checks would fail.
TEST(OverlayConversion, SplitRangeAndRestartKeepTheSubtitlesInPlace)
{
    PinFonts();
    WriteBytes(Scratch("split.srt"), kSrt);
    const struct {
        uint64_t split;
        int off, on, offAgain; // output frames without, with, without subtitles
    } cases[] = {
        {0, 5, 20, 45},       // cues at 0.5 to 1.5 s and 2.0 to 2.6 s
        {1800000, 2, 10, 24}, // output 0 s is input 1.8 s: the second cue at 0.2 to 0.8 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.split);
        const std::string out = Scratch("split.mp4");
        void* converter = Converter_Create(0x1B);
        void* config = Config_Create();
        Config_SetSubtlFile(config, Scratch("split.srt").c_str());
        Config_SetSubtlTextFont(config, "DejaVuSans");
        ASSERT_EQ(Converter_Open(converter, Input().c_str(), out.c_str(), "mp4", config), 1u);
        // Released before either run, so the second start also has to work from what the converter
        // kept.
        Config_Release(config);
        // The zero case leaves the split call out and so covers a converter whose range was never
        // set.
        if (c.split) {
            ASSERT_EQ(Converter_SetSplitTime(converter, c.split, 0), 1u);
        }
        // Twice: the second run reopens the input, the subtitle file and the output.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            ASSERT_EQ(Converter_Start(converter), 1u);
            for (int i = 0; i < 6000 && Converter_IsCompleted(converter) != 1; ++i)
                CZMBase::Sleep(10000);
            // Stopping comes before reading, so that ReadGray sees a finished file. Both runs
            // write the same path, and the second result replaces the first.
            EXPECT_EQ(Converter_Stop(converter), 1u);
            const Gray g = ReadGray(out);
            // Strictly greater, because `offAgain` is used as a picture index below.
            ASSERT_GT(g.frames, c.offAgain);
            EXPECT_LT(Bottom(g, c.off), 60);
            EXPECT_GT(Bottom(g, c.on), 150);
            EXPECT_LT(Bottom(g, c.offAgain), 60);
        }
        Converter_Release(converter);
    }
}

TEST(OverlayConversion, MergerTakesEachTasksSubtitlesAndKeepsTheWatermark)
{
    PinFonts();
    WriteBytes(Scratch("task.srt"), kSrt);
    const std::string out = Scratch("merged.mkv");
    void* m = Merger_Create(0x119);
    void* cfg = Config_Create();
    // FFV1 is lossless, so encoding adds no noise to the pixels checked below.
    Config_SetVideoFormat(cfg, AV_CODEC_ID_FFV1);
    Config_SetVideoFrameFormat(cfg, AV_PIX_FMT_YUV420P);
    // The output is opened before any task is added, so its size and rate are given here and not
    // taken from an input.
    Config_SetVideoSize(cfg, kW, kH);
    // With 25 pictures a second each 3 s task fills about 75 pictures, which is where the `75 +
    // 25` below comes from.
    Config_SetVideoFrameRate(cfg, 25, 1);
    Config_SetWatermarkText(cfg, "WM");
    Config_SetWatermarkTextFont(cfg, "DejaVuSans");
    Config_SetWatermarkTextSize(cfg, 28);
    Config_SetWatermarkTextPosition(cfg, 0.05, 0.02);
    ASSERT_EQ(Merger_Open(m, out.c_str(), "matroska", cfg), 1u);
    Config_Release(cfg);
    ASSERT_EQ(Merger_Start(m), 1u);
    // Called after each AddTask, so the first task is finished before the second is added, while
    // the merger stays started in between. The rounds are bounded as in Convert.
    auto wait = [&] {
        for (int i = 0; i < 6000 && Merger_IsCompleted(m) != 1; ++i)
            CZMBase::Sleep(10000);
    };
    // The first task with the subtitle file, the second without.
    void* withSubs = Config_Create();
    Config_SetSubtlFile(withSubs, Scratch("task.srt").c_str());
    Config_SetSubtlTextFont(withSubs, "DejaVuSans");
    // The first task repeats the watermark of the output. The second task has no settings at all,
    // so a watermark seen there can only come from those given to Merger_Open.
    Config_SetWatermarkText(withSubs, "WM");
    Config_SetWatermarkTextFont(withSubs, "DejaVuSans");
    Config_SetWatermarkTextSize(withSubs, 28);
    Config_SetWatermarkTextPosition(withSubs, 0.05, 0.02);
    ASSERT_EQ(Merger_AddTask(m, Input().c_str(), 0, 0, withSubs), 1u);
    Config_Release(withSubs);
    wait();
    ASSERT_EQ(Merger_AddTask(m, Input().c_str(), 0, 0, nullptr), 1u);
    wait();
    EXPECT_EQ(Merger_Stop(m), 1u);
    Merger_Release(m);
    const Gray g = ReadGray(out);
    // Two tasks give about 150 pictures; a few may be missing at the ends.
    ASSERT_GE(g.frames, 145);
    EXPECT_GT(Bottom(g, 25), 150) << "first task: its subtitle";
    // Picture 100 is 1 s into the second task, a time at which the first task's cue would be
    // showing, so subtitles carried over from that task would be seen here.
    EXPECT_LT(Bottom(g, 75 + 25), 60) << "second task: none";
    EXPECT_GT(TopLeft(g, 25), 150);
    EXPECT_GT(TopLeft(g, 75 + 25), 150) << "the watermark of the output stays";
}

TEST(OverlayConversion, UnreadableSubtitleFileConvertsWithoutSubtitles)
{
    // The length is given because the text starts with a zero byte and would otherwise come out
    // empty: 4 + 7 + 1 = 12 bytes.
    WriteBytes(Scratch("broken.srt"), std::string("\x00\x01\x02\x03garbage\xFF", 12));
    const std::string out = Scratch("nosubs.mp4");
    const Converted r = Convert(0x1B, out, [](void* cfg) { Config_SetSubtlFile(cfg, Scratch("broken.srt").c_str()); });
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.stopped, 1u);
    const Gray g = ReadGray(out);
    ASSERT_GE(g.frames, 70);
    // The pictures that show text in BurntInSubtitleAndTextWatermark.
    for (int f : {20, 30, 55})
        EXPECT_LT(Bottom(g, f), 60);
}

// A font file the settings took may be gone or be something else by the
// time a conversion draws with it: here it has become a named pipe. The
// conversion must not wait on the pipe, must still draw the subtitles and
// the watermark (with the font chosen by name), and must say why in the log.
TEST(OverlayConversion, FontFileThatWentBadKeepsTheTextDrawn)
{
    ASSERT_FALSE(Input().empty());
    WriteBytes(Scratch("gone_font.srt"), kSrt);
    const std::string font = Scratch("gone_font.ttf");
    // Starts as a copy of a real font, since the setters below are expected to take it.
    WriteBytes(font, ReadBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    // Static because the lambda handed to Convert cannot capture; it is filled before the call.
    static std::string s_font;
    s_font = font;
    const std::string out = Scratch("gone_font.mp4");
    // Text still buffered from earlier would otherwise end up in the captured log.
    std::fflush(stdout);
    CZMBase::EnablePrintLog(1);
    testing::internal::CaptureStdout();
    const Converted r = Convert(0x11B, out, [](void* cfg) {
        Config_SetSubtlFile(cfg, Scratch("gone_font.srt").c_str());
        Config_SetSubtlTextFont(cfg, "DejaVuSans");
        Config_SetSubtlTextSize(cfg, 28);
        Config_SetWatermarkText(cfg, "WM");
        Config_SetWatermarkTextFont(cfg, "DejaVuSans");
        Config_SetWatermarkTextSize(cfg, 28);
        Config_SetWatermarkTextPosition(cfg, 0.05, 0.02);
        // Both setters must have seen the real font before it is removed. Convert opens the
        // converter only after this lambda returns, so the conversion meets the pipe.
        const bool took = Config_SetSubtlTextFontFile(cfg, s_font.c_str()) == 1 &&
                          Config_SetWatermarkTextFontFile(cfg, s_font.c_str()) == 1;
        EXPECT_TRUE(took) << "a real font file is taken";
        std::remove(s_font.c_str());
        // Opening a pipe for reading normally blocks until a writer comes, and none ever does
        // here, so a conversion that simply opened the path would hang.
        EXPECT_EQ(mkfifo(s_font.c_str(), 0600), 0);
    });
    std::fflush(stdout);
    const std::string log = testing::internal::GetCapturedStdout();
    // Switched off before the first assertion, because a failing ASSERT leaves the test at once
    // and later tests would run with the log still on.
    CZMBase::EnablePrintLog(0);
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.stopped, 1u);
    EXPECT_NE(log.find("subtitle font file cannot be used"), std::string::npos) << log;
    EXPECT_NE(log.find("watermark font file cannot be used"), std::string::npos) << log;
    const Gray g = ReadGray(out);
    ASSERT_GE(g.frames, 70);
    EXPECT_GT(Bottom(g, 20), 150) << "the subtitle is drawn";
    EXPECT_GT(TopLeft(g, 20), 150) << "the watermark is drawn";
}

TEST(OverlayConversion, SubtitleFileWithoutTheFileFlagShowsNothing)
{
    WriteBytes(Scratch("flag.srt"), kSrt);
    const std::string out = Scratch("noflag.mp4");
    // 0x0B is the 0x1B of the tests above without bit 0x10, the flag for subtitle files. Picture
    // 30, at 1.2 s, lies inside the first cue, so the text would show if the file were used.
    const Converted r = Convert(0x0B, out, [](void* cfg) { Config_SetSubtlFile(cfg, Scratch("flag.srt").c_str()); });
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.stopped, 1u);
    const Gray g = ReadGray(out);
    ASSERT_GE(g.frames, 30);
    EXPECT_LT(Bottom(g, 30), 60);
}

// The file's cue runs from 0 to 3 s, while the track inside the input pauses from 1.5 to 2.0 s.
// Text at 1 s shows that some source is drawn, and text at 1.8 s can only come from the file, so
// two pictures tell the three outcomes apart.
TEST(OverlayConversion, SubtitleSourceChoice)
{
    WriteBytes(Scratch("choice.srt"), "1\n00:00:00,000 --> 00:00:03,000\nFILE\n\n");
    WriteBytes(Scratch("own.srt"), kSrt);
    const std::string mkv = Scratch("own.mkv");
    // Pictures and sound are copied and the SRT becomes the one subtitle track, which is why the
    // cases use index 0.
    ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(Input()), "-i", QString::fromStdString(Scratch("own.srt")), "-map",
                           "0", "-map", "1", "-c:v", "copy", "-c:a", "copy", "-c:s", "srt", QString::fromStdString(mkv)}));
    const struct {
        const char* name;
        uint32_t flags;
        void (*configure)(void*);
        bool at1s, at1_8s; // subtitle seen at 1 s (both sources) and 1.8 s (the file only)
    } cases[] = {
        {"own subtitles by index", 0x1B, [](void* c) { Config_SetSubtlIndex(c, 0); }, true, false},
        {"own subtitles need their flag", 0x13, [](void* c) { Config_SetSubtlIndex(c, 0); }, false, false},
        {"no index, no subtitles", 0x1B, [](void*) {}, false, false},
        {"the file wins over the index", 0x1B,
         [](void* c) {
             Config_SetSubtlIndex(c, 0);
             Config_SetSubtlFile(c, Scratch("choice.srt").c_str());
         },
         true, true},
        {"the file without its flag: none at all", 0x0B,
         [](void* c) {
             Config_SetSubtlIndex(c, 0);
             Config_SetSubtlFile(c, Scratch("choice.srt").c_str());
         },
         false, false},
        {"captions switch turns own subtitles off", 0x3B,
         [](void* c) {
             Config_SetSubtlIndex(c, 0);
             Config_EnableClosedCaption(c, 1);
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Scratch("choice.mp4");
        const Converted r = Convert(c.flags, out, c.configure, mkv);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_EQ(r.stopped, 1u);
        const Gray g = ReadGray(out);
        ASSERT_GE(g.frames, 50);
        // Picture 25 is at 1.0 s and picture 45 at 1.8 s.
        EXPECT_EQ(Bottom(g, 25) > 150, c.at1s);
        EXPECT_EQ(Bottom(g, 45) > 150, c.at1_8s);
    }
}

namespace {

// Brightest green byte of the bottom third of a BMP from Info_GetVideoImage.
int BmpBottom(const uint8_t* bmp, int w, int h)
{
    // Skips 54 bytes of headers, then reads 4 bytes per pixel with rows from the top down and no
    // padding. At 320 pixels width the first byte read is 54 + 160 * 320 * 4 + 1 = 204855. The
    // size must be that of the returned picture, not of the video, when a smaller one was asked
    // for.
    int m = 0;
    for (int y = h * 2 / 3; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m = std::max<int>(m, bmp[54 + (y * w + x) * 4 + 1]);
    return m;
}

} // namespace

TEST(OverlayMediaInfo, SubtitleFileIsDrawnIntoPictures)
{
    PinFonts();
    WriteBytes(Scratch("info.srt"), kSrt);
    void* info = Info_Create(0xFFFFFFFF);
    ASSERT_EQ(Info_Open(info, Input().c_str()), 1u);
    EXPECT_EQ(Info_HasSubtl(info), 0u);
    // Text settings have nothing to act on until a subtitle source is chosen, so the same call
    // answers 1 further down.
    EXPECT_EQ(Info_SetSubtlTextSize(info, 30), 0u) << "no blender yet";
    // A picture at 1 s without subtitles shows that the brightness found later at this time comes
    // from the file.
    uint8_t* plain = Info_GetVideoImage(info, 1000000, 0, 0, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_LT(BmpBottom(plain, kW, kH), 60);
    Info_FreeVideoImage(info, plain);

    ASSERT_EQ(Info_SetSubtlFile(info, Scratch("info.srt").c_str()), 1u);
    EXPECT_EQ(Info_HasSubtl(info), 1u);
    EXPECT_STREQ(Info_GetSubtlName(info), "SRT");
    EXPECT_EQ(Info_GetSubtlFormat(info), static_cast<uint32_t>(AV_CODEC_ID_SUBRIP));
    EXPECT_EQ(Info_SetSubtlTextFont(info, "DejaVuSans"), 1u);
    EXPECT_EQ(Info_SetSubtlTextSize(info, 30), 1u);
    EXPECT_EQ(Info_SetSubtlAlpha(info, 255), 1u);
    EXPECT_EQ(Info_SetSubtlTextColor(info, 0xFFFFFFFF), 1u);
    EXPECT_EQ(Info_SetSubtlTextOutlineSize(info, 1.5), 1u);
    // In microseconds. The last time lies before the others, so the reader must also go back and
    // drop a cue that it has already drawn.
    const struct {
        uint64_t t;
        bool shown;
    } cases[] = {{1000000, true}, {1800000, false}, {2200000, true}, {200000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        uint8_t* bmp = Info_GetVideoImage(info, c.t, 0, 0, 0);
        ASSERT_NE(bmp, nullptr);
        if (c.shown)
            EXPECT_GT(BmpBottom(bmp, kW, kH), 150);
        else
            EXPECT_LT(BmpBottom(bmp, kW, kH), 60);
        Info_FreeVideoImage(info, bmp);
    }
    // Scaled: the subtitles are drawn before the picture is made smaller.
    uint8_t* small = Info_GetVideoImage(info, 1000000, 0, 160, 120);
    ASSERT_NE(small, nullptr);
    // A lower limit than 150, since shrinking mixes thin white strokes with the black around them.
    EXPECT_GT(BmpBottom(small, 160, 120), 120);
    Info_FreeVideoImage(info, small);

    // A file no subtitle reader takes: 0, and no subtitles any more.
    WriteBytes(Scratch("bad.srt"), std::string(64, '\x01'));
    EXPECT_EQ(Info_SetSubtlFile(info, Scratch("bad.srt").c_str()), 0u);
    // A refused file also removes the subtitles that were in use, so the text size setter is back
    // to answering 0.
    EXPECT_EQ(Info_HasSubtl(info), 0u);
    EXPECT_EQ(Info_SetSubtlTextSize(info, 30), 0u);
    Info_Release(info);
}

TEST(OverlayMediaInfo, EmbeddedSubtitlesAndCaptions)
{
    PinFonts();
    WriteBytes(Scratch("embed.srt"), kSrt);
    const std::string mkv = Scratch("embedded.mkv");
    ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(Input()), "-i", QString::fromStdString(Scratch("embed.srt")), "-map",
                           "0", "-map", "1", "-c:v", "copy", "-c:a", "copy", "-c:s", "srt", "-metadata:s:s:0",
                           "language=fra", QString::fromStdString(mkv)}));
    void* info = Info_Create(0xFFFFFFFF);
    ASSERT_EQ(Info_Open(info, mkv.c_str()), 1u);
    EXPECT_EQ(Info_GetSubtlCount(info), 1u);
    ASSERT_EQ(Info_SetSubtlIndex(info, 0), 1u);
    EXPECT_EQ(Info_HasSubtl(info), 1u);
    EXPECT_STREQ(Info_GetSubtlName(info), "SRT");
    EXPECT_STREQ(Info_GetSubtlLanguage(info), "fra");
    uint8_t* bmp = Info_GetVideoImage(info, 1000000, 0, 0, 0);
    ASSERT_NE(bmp, nullptr);
    EXPECT_GT(BmpBottom(bmp, kW, kH), 150);
    Info_FreeVideoImage(info, bmp);

    // Captions replace the chosen track: the name changes, and the picture at 1 s is dark although
    // the track has a cue there.
    EXPECT_EQ(Info_EnableClosedCaption(info, 1), 1u);
    EXPECT_EQ(Info_HasSubtl(info), 1u);
    EXPECT_STREQ(Info_GetSubtlName(info), "CC");
    EXPECT_EQ(Info_GetSubtlFormat(info), 0x43432020u);
    bmp = Info_GetVideoImage(info, 1000000, 0, 0, 0);
    ASSERT_NE(bmp, nullptr);
    EXPECT_LT(BmpBottom(bmp, kW, kH), 60) << "this video carries no captions";
    Info_FreeVideoImage(info, bmp);
    EXPECT_EQ(Info_EnableClosedCaption(info, 0), 1u);
    // Switching captions off does not bring the earlier track back; it would have to be chosen
    // again.
    EXPECT_EQ(Info_HasSubtl(info), 0u);
    Info_Release(info);

    // Without the subtitle flags, nothing is chosen.
    void* plain = Info_Create(3);
    ASSERT_EQ(Info_Open(plain, mkv.c_str()), 1u);
    // The file does contain a track, but without the flags it is not counted, and each way of
    // choosing a source answers 0.
    EXPECT_EQ(Info_GetSubtlCount(plain), 0u);
    EXPECT_EQ(Info_SetSubtlIndex(plain, 0), 0u);
    EXPECT_EQ(Info_SetSubtlFile(plain, Scratch("embed.srt").c_str()), 0u);
    EXPECT_EQ(Info_EnableClosedCaption(plain, 1), 0u);
    EXPECT_EQ(Info_HasSubtl(plain), 0u);
    Info_Release(plain);
}
