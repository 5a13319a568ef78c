// What the overlay setters of the player, the media information reader and
// the conversion settings answer for files that cannot serve them: every
// answer is what was done, and nothing is read without bound on the way.
#include <gtest/gtest.h>

#include "api/vantrel.h"
#include "subtitle_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <string>

using namespace subtest;

namespace {

constexpr int kW = 320, kH = 240;
const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kSrt[] = "1\n00:00:00,500 --> 00:00:01,500\nXXXX\n\n";

// Grey pictures with a text subtitle track: `codec` decides whether
// captions can be read from them (MPEG-4 part 2 yes, MJPEG no).
std::string Clip(const char* name, const char* codec)
{
    const std::string srt = Scratch("setters_track.srt");
    WriteBytes(srt, kSrt);
    const std::string p = Scratch(name);
    if (!QFileInfo::exists(QString::fromStdString(p)))
        RunFfmpeg({"-f", "lavfi", "-i", "color=gray:s=320x240:r=25:d=2", "-i", QString::fromStdString(srt), "-map",
                   "0:v", "-map", "1:s", "-c:v", codec, "-c:s", "srt", QString::fromStdString(p)});
    return p;
}

// Brightest green byte of the bottom third of a BMP from Info_GetVideoImage.
int BmpBottom(const uint8_t* bmp)
{
    int m = 0;
    for (int y = kH * 2 / 3; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            m = std::max<int>(m, bmp[54 + (y * kW + x) * 4 + 1]);
    return m;
}

int InfoBottomAt(void* info, uint64_t time)
{
    uint8_t* bmp = Info_GetVideoImage(info, time, 0, 0, 0);
    if (!bmp)
        return -1;
    const int m = BmpBottom(bmp);
    Info_FreeVideoImage(info, bmp);
    return m;
}

// The files the setters are given, by name; a null path is a case too.
struct Inputs {
    std::string folder, empty, text, huge, missing, png, srt;
    Inputs()
    {
        folder = Scratch("setters_folder");
        QDir().mkpath(QString::fromStdString(folder));
        empty = Scratch("setters_empty.png");
        WriteBytes(empty, "");
        text = Scratch("setters_text.png");
        WriteBytes(text, "not a picture, a font or subtitles\n");
        // A picture's signature followed by a gigabyte of nothing (sparse).
        huge = Scratch("setters_huge.png");
        WriteBytes(huge, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(8, '\0'));
        QFile(QString::fromStdString(huge)).resize(qint64(1) << 30);
        missing = Scratch("setters_missing.png");
        png = Scratch("setters_mark.png");
        if (!QFileInfo::exists(QString::fromStdString(png)))
            RunFfmpeg({"-f", "lavfi", "-i", "color=red:s=64x32", "-frames:v", "1", QString::fromStdString(png)});
        srt = Scratch("setters_file.srt");
        WriteBytes(srt, kSrt);
    }
};

} // namespace

// One row per setter and input: the answer each family gives. The
// conversion settings record a readable file (a picture's or subtitles'
// content is checked when a conversion draws it), so there a folder, a
// device or a missing file is refused, and a font file must be a font; the
// player and the media information reader answer with what their blenders
// made of it.
TEST(OverlaySetters, AnswerWhatWasDone)
{
    PinFonts();
    ASSERT_TRUE(QFileInfo::exists(kFont)) << "fonts-dejavu-core is needed";
    const Inputs in;
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(in.png)));
    ASSERT_EQ(QFileInfo(QString::fromStdString(in.huge)).size(), qint64(1) << 30);
    const std::string mpeg4 = Clip("setters_mpeg4.mkv", "mpeg4");
    const std::string mjpeg = Clip("setters_mjpeg.mkv", "mjpeg");

    // No sound: nothing here needs a sound device.
    void* player = Player_Create(0xFFFFFFFF & ~0x2u);
    ASSERT_EQ(Player_Open(player, mpeg4.c_str()), 1u);
    ASSERT_EQ(Player_SetSubtlIndex(player, 0), 1u);
    void* info = Info_Create(0xFFFFFFFF);
    ASSERT_EQ(Info_Open(info, mpeg4.c_str()), 1u);
    ASSERT_EQ(Info_SetSubtlIndex(info, 0), 1u);
    void* config = Config_Create();

    using PathSetter = std::function<uint32_t(const char*)>;
    const struct {
        const char* name;
        PathSetter set;
        // Answers for: folder, empty, text, /dev/zero, huge, missing, null,
        // and the input that serves it (picture, font or subtitle file).
        uint32_t folder, empty, text, zero, huge, missing, null, good;
        const std::string* goodInput; // null: the font
    } setters[] = {
        {"Player_SetWatermarkImageFile", [&](const char* p) { return Player_SetWatermarkImageFile(player, p); },
         0, 0, 0, 0, 0, 0, 1, 1, &in.png},
        {"Player_SetWatermarkCImageFile", [&](const char* p) { return Player_SetWatermarkCImageFile(player, p); },
         0, 0, 0, 0, 0, 0, 1, 1, &in.png},
        {"Player_SetWatermarkTextFontFile",
         [&](const char* p) { return Player_SetWatermarkTextFontFile(player, p); }, 0, 0, 0, 0, 0, 0, 0, 1, nullptr},
        {"Player_SetSubtlTextFontFile", [&](const char* p) { return Player_SetSubtlTextFontFile(player, p); }, 0, 0,
         0, 0, 0, 0, 0, 1, nullptr},
        {"Info_SetSubtlTextFontFile", [&](const char* p) { return Info_SetSubtlTextFontFile(info, p); }, 0, 0, 0, 0,
         0, 0, 0, 1, nullptr},
        {"Config_SetWatermarkImageFile", [&](const char* p) { return Config_SetWatermarkImageFile(config, p); }, 0,
         1, 1, 0, 1, 0, 1, 1, &in.png},
        {"Config_SetWatermarkCImageFile", [&](const char* p) { return Config_SetWatermarkCImageFile(config, p); },
         0, 1, 1, 0, 1, 0, 1, 1, &in.png},
        {"Config_SetSubtlFile", [&](const char* p) { return Config_SetSubtlFile(config, p); }, 0, 1, 1, 0, 1, 0, 0,
         1, &in.srt},
        // A null font file clears the one recorded.
        {"Config_SetSubtlTextFontFile", [&](const char* p) { return Config_SetSubtlTextFontFile(config, p); }, 0, 0,
         0, 0, 0, 0, 1, 1, nullptr},
        {"Config_SetWatermarkTextFontFile",
         [&](const char* p) { return Config_SetWatermarkTextFontFile(config, p); }, 0, 0, 0, 0, 0, 0, 1, 1, nullptr},
        // Subtitle files go last: a refused one leaves no subtitles to style.
        {"Player_SetSubtlFile", [&](const char* p) { return Player_SetSubtlFile(player, p); }, 0, 0, 0, 0, 0, 0, 0,
         1, &in.srt},
        {"Info_SetSubtlFile", [&](const char* p) { return Info_SetSubtlFile(info, p); }, 0, 0, 0, 0, 0, 0, 0, 1,
         &in.srt},
    };
    for (const auto& s : setters) {
        const std::string good = s.goodInput ? *s.goodInput : std::string(kFont);
        const struct {
            const char* what;
            const char* path;
            uint32_t want;
        } rows[] = {
            {"folder", in.folder.c_str(), s.folder}, {"0-byte file", in.empty.c_str(), s.empty},
            {"text file", in.text.c_str(), s.text},  {"/dev/zero", "/dev/zero", s.zero},
            {"huge file", in.huge.c_str(), s.huge},  {"missing file", in.missing.c_str(), s.missing},
            {"null path", nullptr, s.null},          {"usable file", good.c_str(), s.good},
        };
        for (const auto& r : rows)
            EXPECT_EQ(s.set(r.path), r.want) << s.name << " with a " << r.what;
    }

    // Captions are read from MPEG-4 pictures, not from MJPEG ones.
    void* mjpegPlayer = Player_Create(0xFFFFFFFF & ~0x2u);
    ASSERT_EQ(Player_Open(mjpegPlayer, mjpeg.c_str()), 1u);
    void* mjpegInfo = Info_Create(0xFFFFFFFF);
    ASSERT_EQ(Info_Open(mjpegInfo, mjpeg.c_str()), 1u);
    const struct {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t want;
    } captions[] = {
        {"Player_EnableClosedCaption on MPEG-4", [&] { return Player_EnableClosedCaption(player, 1); }, 1},
        {"Info_EnableClosedCaption on MPEG-4", [&] { return Info_EnableClosedCaption(info, 1); }, 1},
        {"Player_EnableClosedCaption on MJPEG", [&] { return Player_EnableClosedCaption(mjpegPlayer, 1); }, 0},
        {"Info_EnableClosedCaption on MJPEG", [&] { return Info_EnableClosedCaption(mjpegInfo, 1); }, 0},
        {"Player_EnableClosedCaption(0) on MJPEG", [&] { return Player_EnableClosedCaption(mjpegPlayer, 0); }, 1},
        {"Info_EnableClosedCaption(0) on MJPEG", [&] { return Info_EnableClosedCaption(mjpegInfo, 0); }, 1},
    };
    for (const auto& c : captions)
        EXPECT_EQ(c.call(), c.want) << c.name;

    Info_Release(mjpegInfo);
    Player_Release(mjpegPlayer);
    Config_Release(config);
    Info_Release(info);
    Player_Release(player);
}

// A font file that is refused leaves the font in use: the subtitles are
// still drawn, not blanked by a file text cannot be drawn with.
TEST(OverlaySetters, RefusedFontFileKeepsTheTextDrawn)
{
    PinFonts();
    const Inputs in;
    void* info = Info_Create(0xFFFFFFFF);
    ASSERT_EQ(Info_Open(info, Clip("setters_mpeg4.mkv", "mpeg4").c_str()), 1u);
    ASSERT_EQ(Info_SetSubtlFile(info, in.srt.c_str()), 1u);
    ASSERT_EQ(Info_SetSubtlTextSize(info, 30), 1u);
    ASSERT_EQ(Info_SetSubtlTextColor(info, 0xFF00FF00), 1u);
    ASSERT_GT(InfoBottomAt(info, 1000000), 200);
    for (const std::string& bad : {in.text, in.empty, in.folder, std::string("/dev/zero")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Info_SetSubtlTextFontFile(info, bad.c_str()), 0u);
        EXPECT_GT(InfoBottomAt(info, 1000000), 200);
    }
    EXPECT_EQ(Info_SetSubtlTextFontFile(info, kFont), 1u);
    EXPECT_GT(InfoBottomAt(info, 1000000), 200);
    Info_Release(info);
}
