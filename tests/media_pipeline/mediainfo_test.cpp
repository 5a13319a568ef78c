// Media information against ffprobe, and pictures against ffmpeg's.
#include "api/vantrel.h"
#include "ffprobe_json.h"
#include "pipeline_support.h"
#include "test_environment.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

using namespace pipetest;

namespace {

std::string U8(const QString& s) { return s.toStdString(); }

uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

struct Bmp {
    int width = 0, height = 0, bpp = 0;
    uint32_t fileSize = 0, offset = 0, imageSize = 0;
};
Bmp ReadBmp(const uint8_t* b)
{
    Bmp r;
    r.fileSize = Get32(b + 2);
    r.offset = Get32(b + 10);
    r.width = static_cast<int32_t>(Get32(b + 18));
    r.height = static_cast<int32_t>(Get32(b + 22));
    r.bpp = b[28] | b[29] << 8;
    r.imageSize = Get32(b + 34);
    return r;
}

// Largest difference of colour bytes between our picture and ffmpeg's.
int MaxDiff(const uint8_t* pixels, const QByteArray& ref)
{
    int worst = 0;
    for (int i = 0; i < ref.size(); ++i)
        if (i % 4 != 3)
            worst = std::max(worst, std::abs(pixels[i] - static_cast<uint8_t>(ref[i])));
    return worst;
}

}  // namespace

namespace {

// "num/den" of ffprobe as a pair; {0, 0} when absent or malformed.
std::pair<int64_t, int64_t> Fraction(const QJsonObject& o, const char* key, char sep = '/')
{
    const QStringList parts = o.value(key).toString().split(sep);
    if (parts.size() != 2)
        return {0, 0};
    return {parts[0].toLongLong(), parts[1].toLongLong()};
}

// A stream tag as ffprobe prints it (keys compared without case, as the
// demultiplexer's look-up does); empty when the stream has none.
std::string Tag(const QJsonObject& stream, const QString& key)
{
    const QJsonObject tags = stream.value("tags").toObject();
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return U8(it.value().toString());
    return {};
}

std::string OrEmpty(const char* s) { return s ? s : ""; }

// The frame rate the video decoder reports: the stream's base rate unless it
// exceeds the average rate by a frame per second or more.
std::pair<int64_t, int64_t> ExpectedRate(const QJsonObject& v)
{
    const auto r = Fraction(v, "r_frame_rate");
    const auto a = Fraction(v, "avg_frame_rate");
    const bool rOk = r.first && r.second, aOk = a.first && a.second;
    if (rOk && aOk)
        return r.first * a.second < r.second * (a.first + a.second) ? r : a;
    return rOk ? r : a;
}

// Media with stream titles, languages, non-square pixels, an NTSC rate and
// 24-bit sound, made in the test's own folder.
QString TaggedMatroska()
{
    return MakeMedia("tagged.mkv",
                     {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30000/1001:duration=1", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=1", "-vf", "setsar=2/1", "-c:v", "libx264",
                      "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "flac", "-sample_fmt", "s32", "-ac", "2",
                      "-metadata:s:v:0", "title=Camera one", "-metadata:s:v:0", "language=ger",
                      "-metadata:s:a:0", "title=Commentary", "-metadata:s:a:0", "language=fre"});
}
QString TaggedMp4()
{
    return MakeMedia("tagged.mp4",
                     {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=15:duration=1", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=22050:duration=1", "-c:v", "mpeg4", "-b:v", "300k", "-c:a", "aac",
                      "-b:a", "48k", "-metadata:s:v:0", "language=ita", "-metadata:s:a:0", "language=spa"});
}

}  // namespace

TEST(MediaInfo, GettersAgreeWithFfprobe)
{
    const QString tagged[] = {TaggedMatroska(), TaggedMp4()};
    for (const QString& t : tagged)
        ASSERT_FALSE(t.isEmpty());
    QStringList files;
    for (const char* name : {"clip.mp4", "clip.mkv", "clip.avi", "clip.flv", "clip.webm", "clip_rotate90.mov",
                             "clip_2prog.ts", "tone.wav", "tone.mp3", "tone.flac"})
        files << testsupport::fixturePath(name);
    for (const QString& t : tagged)
        files << t;
    for (const QString& path : files) {
        const std::string name = U8(QFileInfo(path).fileName());
        SCOPED_TRACE(name);
        const QJsonObject probe = testsupport::ffprobe(path, {"-show_programs"});
        const QJsonArray programs = probe.value("programs").toArray();
        void* h = Info_Create(0xFFFFFFFF);
        ASSERT_EQ(Info_Open(h, U8(path).c_str()), 1u);
        EXPECT_NEAR(Info_GetDuration(h) / 1e6, probe.value("format").toObject().value("duration").toString().toDouble(),
                    0.06);
        EXPECT_NE(Info_GetFormatName(h), nullptr);
        EXPECT_EQ(Info_GetProgrCount(h), static_cast<uint32_t>(std::max<qsizetype>(1, programs.size())));
        // Every programme in turn (a file without any has the one implicit
        // programme, which has no name).
        const int rounds = std::max<int>(1, static_cast<int>(programs.size()));
        for (int p = 0; p < rounds; ++p) {
            SCOPED_TRACE(testing::Message() << "programme " << p);
            QJsonObject v, a;
            if (programs.isEmpty()) {
                v = testsupport::probeFirstStream(path, "video");
                a = testsupport::probeFirstStream(path, "audio");
                EXPECT_EQ(Info_GetProgrName(h), nullptr);
            } else {
                ASSERT_EQ(Info_SetProgrIndex(h, static_cast<uint32_t>(p)), 1u);
                const QJsonObject prog = programs[p].toObject();
                for (const auto& st : prog.value("streams").toArray()) {
                    const QJsonObject so = st.toObject();
                    QJsonObject& slot = so.value("codec_type").toString() == "video" ? v : a;
                    if (slot.isEmpty() && (so.value("codec_type").toString() == "video" ||
                                           so.value("codec_type").toString() == "audio"))
                        slot = so;
                }
                EXPECT_EQ(OrEmpty(Info_GetProgrName(h)), Tag(prog, "service_name"));
            }
            EXPECT_EQ(Info_HasVideo(h), v.isEmpty() ? 0u : 1u);
            EXPECT_EQ(Info_HasAudio(h), a.isEmpty() ? 0u : 1u);
            EXPECT_EQ(Info_HasSubtl(h), 0u);
            if (!v.isEmpty()) {
                // Clockwise degrees; ffprobe gives the display matrix's counter-clockwise angle.
                int ccw = 0;
                for (const auto& sd : v.value("side_data_list").toArray())
                    ccw = sd.toObject().value("rotation").toInt(ccw);
                const int rotate = ((-ccw) % 360 + 360) % 360;
                EXPECT_EQ(Info_GetVideoRotate(h), static_cast<uint32_t>(rotate));
                if (name == "clip_rotate90.mov") {
                    EXPECT_NE(rotate, 0);
                }
                if (name == "tagged.mkv") { // the texts made it into the file
                    EXPECT_EQ(Tag(v, "title"), "Camera one");
                    EXPECT_EQ(Tag(a, "language"), "fre");
                }
                const bool turned = rotate == 90 || rotate == 270;
                EXPECT_EQ(Info_GetVideoWidth(h), static_cast<uint32_t>(v.value(turned ? "height" : "width").toInt()));
                EXPECT_EQ(Info_GetVideoHeight(h), static_cast<uint32_t>(v.value(turned ? "width" : "height").toInt()));
                EXPECT_STREQ(avcodec_get_name(static_cast<AVCodecID>(Info_GetVideoFormat(h))),
                             U8(v.value("codec_name").toString()).c_str());
                EXPECT_NE(Info_GetVideoName(h), nullptr);
                EXPECT_EQ(Info_GetVideoBitRate(h), static_cast<uint32_t>(v.value("bit_rate").toString().toLongLong()));
                // The rate as a fraction: equal as a ratio.
                const auto rate = ExpectedRate(v);
                ASSERT_GT(rate.second, 0);
                EXPECT_GT(Info_GetVideoFrameRateScale(h), 0u);
                EXPECT_EQ(static_cast<int64_t>(Info_GetVideoFrameRate(h)) * rate.second,
                          rate.first * static_cast<int64_t>(Info_GetVideoFrameRateScale(h)))
                    << Info_GetVideoFrameRate(h) << "/" << Info_GetVideoFrameRateScale(h);
                // The display shape, turned with the picture; none without a pixel shape.
                auto dar = Fraction(v, "display_aspect_ratio", ':');
                if (turned)
                    std::swap(dar.first, dar.second);
                EXPECT_EQ(Info_GetVideoAspectRatioX(h), static_cast<uint32_t>(dar.first));
                EXPECT_EQ(Info_GetVideoAspectRatioY(h), static_cast<uint32_t>(dar.second));
                EXPECT_EQ(OrEmpty(Info_GetVideoTitle(h)), Tag(v, "title"));
                EXPECT_EQ(OrEmpty(Info_GetVideoLanguage(h)), Tag(v, "language"));
                EXPECT_EQ(Info_GetVideoCount(h), 1u);
            } else {
                EXPECT_EQ(Info_GetVideoWidth(h), 0u);
                EXPECT_EQ(Info_GetVideoBitRate(h), 0u);
                EXPECT_EQ(Info_GetVideoFrameRate(h), 0u);
                EXPECT_EQ(Info_GetVideoTitle(h), nullptr);
                EXPECT_EQ(Info_GetVideoImage(h, 0, 0, 0, 0), nullptr);
            }
            if (!a.isEmpty()) {
                EXPECT_EQ(Info_GetAudioSampleRate(h), static_cast<uint32_t>(a.value("sample_rate").toString().toInt()));
                EXPECT_EQ(Info_GetAudioChannels(h), static_cast<uint32_t>(a.value("channels").toInt()));
                EXPECT_STREQ(avcodec_get_name(static_cast<AVCodecID>(Info_GetAudioFormat(h))),
                             U8(a.value("codec_name").toString()).c_str());
                EXPECT_EQ(Info_GetAudioBitRate(h), static_cast<uint32_t>(a.value("bit_rate").toString().toLongLong()));
                // Bits of a raw sample, else of a coded one. ffprobe shows the
                // first, and the second where the codec fixes it (PCM); a
                // compressed codec's size is the container's note, which it
                // does not print: a whole number of bytes up to 32 bits then.
                const int raw = a.value("bits_per_raw_sample").toString().toInt();
                const int fixed = a.value("bits_per_sample").toInt();
                const uint32_t depth = Info_GetAudioBitDepth(h);
                if (raw > 0 || fixed > 0) {
                    EXPECT_EQ(depth, static_cast<uint32_t>(raw > 0 ? raw : fixed));
                } else {
                    EXPECT_TRUE(depth % 8 == 0 && depth <= 32) << depth;
                }
                EXPECT_EQ(OrEmpty(Info_GetAudioTitle(h)), Tag(a, "title"));
                EXPECT_EQ(OrEmpty(Info_GetAudioLanguage(h)), Tag(a, "language"));
                EXPECT_EQ(Info_GetAudioCount(h), 1u);
            } else {
                EXPECT_EQ(Info_GetAudioSampleRate(h), 0u);
                EXPECT_EQ(Info_GetAudioBitRate(h), 0u);
                EXPECT_EQ(Info_GetAudioBitDepth(h), 0u);
                EXPECT_EQ(Info_GetAudioLanguage(h), nullptr);
            }
        }
        Info_Release(h);
    }
}

TEST(MediaInfo, FlagsChooseTheStreams)
{
    const std::string clip = U8(testsupport::fixturePath("clip.mp4"));
    struct Case {
        uint32_t flags, video, audio;
    } cases[] = {{1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        void* h = Info_Create(c.flags);
        ASSERT_EQ(Info_Open(h, clip.c_str()), 1u) << c.flags;
        EXPECT_EQ(Info_HasVideo(h), c.video) << c.flags;
        EXPECT_EQ(Info_HasAudio(h), c.audio) << c.flags;
        EXPECT_EQ(Info_GetVideoCount(h), c.video) << c.flags;
        EXPECT_EQ(Info_GetAudioCount(h), c.audio) << c.flags;
        EXPECT_EQ(Info_SetSubtlIndex(h, 0), 0u);
        Info_Release(h);
    }
    void* h = Info_Create(3);
    EXPECT_EQ(Info_Open(h, U8(testsupport::fixturePath("random.bin")).c_str()), 0u);
    EXPECT_EQ(Info_GetFormatName(h), nullptr);
    EXPECT_EQ(Info_GetVideoWidth(h), 0u);
    Info_Release(h);
}

// Pictures at given times: the first at or after the time, as ffmpeg -ss gives it.
TEST(MediaInfo, PicturesAtTimesMatchFfmpeg)
{
    struct Case {
        const char* file;
        double seconds;
        uint32_t width, height; // asked; 0 = decoded size
        int tolerance;
    } cases[] = {
        {"framenum.mp4", 0.0, 0, 0, 2},   {"framenum.mp4", 0.52, 0, 0, 2}, {"framenum.mp4", 1.0, 0, 0, 2},
        {"framenum.mp4", 1.96, 0, 0, 2},  {"framenum.mp4", 0.5, 32, 24, 2}, {"clip.mp4", 1.2, 0, 0, 3},
        {"clip.mkv", 0.7, 0, 0, 3},       {"clip.webm", 1.5, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " at " << c.seconds << " s, " << c.width << "x" << c.height);
        const QString path = testsupport::fixturePath(c.file);
        void* h = Info_Create(3);
        ASSERT_EQ(Info_Open(h, U8(path).c_str()), 1u);
        uint8_t* bmp = Info_GetVideoImage(h, static_cast<uint64_t>(c.seconds * 1e6 + 0.5), 0, c.width, c.height);
        ASSERT_NE(bmp, nullptr);
        const Bmp b = ReadBmp(bmp);
        const int w = c.width ? static_cast<int>(c.width) : static_cast<int>(Info_GetVideoWidth(h));
        const int hh = c.height ? static_cast<int>(c.height) : static_cast<int>(Info_GetVideoHeight(h));
        EXPECT_EQ(b.offset, 54u);
        EXPECT_EQ(b.bpp, 32);
        EXPECT_EQ(b.width, w);
        EXPECT_EQ(b.height, -hh);
        EXPECT_EQ(b.fileSize, 54u + static_cast<uint32_t>(w * hh * 4));
        const QByteArray ref = FfmpegPicture(path, c.seconds, c.width, c.height);
        ASSERT_EQ(ref.size(), w * hh * 4);
        EXPECT_LE(MaxDiff(bmp + 54, ref), c.tolerance);
        EXPECT_EQ(Info_FreeVideoImage(h, bmp), 1u);
        Info_Release(h);
    }
}

// The application's thumbnail: at a tenth of the duration, flag 1, the
// decoded size. That is the first picture decoded after the seek to the key
// frame at or before the time, which is what ffmpeg gives without accurate
// seeking; a picture that the file says to turn is turned.
TEST(MediaInfo, ThumbnailsMatchFfmpeg)
{
    struct Case {
        const char* file;
        int tolerance;
    } cases[] = {
        {"framenum.mp4", 2}, // key frames every 10 pictures: a tenth in is picture 5, the thumbnail picture 0
        {"clip.mp4", 3},     {"clip.mkv", 3}, {"clip.webm", 3}, {"clip.avi", 3}, {"clip_rotate90.mov", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = testsupport::fixturePath(c.file);
        const QJsonObject v = testsupport::probeFirstStream(path, "video");
        int ccw = 0;
        for (const auto& sd : v.value("side_data_list").toArray())
            ccw = sd.toObject().value("rotation").toInt(ccw);
        const bool turned = ccw % 180 != 0;
        const int w = v.value(turned ? "height" : "width").toInt();
        const int hh = v.value(turned ? "width" : "height").toInt();
        if (std::string(c.file) == "clip_rotate90.mov") {
            ASSERT_TRUE(turned);
        }
        void* h = Info_Create(3);
        ASSERT_EQ(Info_Open(h, U8(path).c_str()), 1u);
        const uint64_t t = Info_GetDuration(h) / 10;
        ASSERT_GT(t, 0u);
        uint8_t* bmp = Info_GetVideoImage(h, t, 1, 0, 0);
        ASSERT_NE(bmp, nullptr);
        const Bmp b = ReadBmp(bmp);
        EXPECT_EQ(b.offset, 54u);
        EXPECT_EQ(b.bpp, 32);
        EXPECT_EQ(b.width, w);
        EXPECT_EQ(b.height, -hh);
        EXPECT_EQ(b.fileSize, 54u + static_cast<uint32_t>(w * hh * 4));
        const QByteArray ref = FfmpegPicture(path, t / 1e6, 0, 0, true);
        ASSERT_EQ(ref.size(), w * hh * 4);
        EXPECT_LE(MaxDiff(bmp + 54, ref), c.tolerance);
        if (std::string(c.file) == "framenum.mp4") {
            EXPECT_LE(bmp[54], 2) << "not the key frame's picture";
        }
        Info_FreeVideoImage(h, bmp);
        Info_Release(h);
    }
}

TEST(MediaInfo, PictureEdges)
{
    const std::string path = U8(testsupport::fixturePath("framenum.mp4"));
    void* h = Info_Create(3);
    ASSERT_EQ(Info_Open(h, path.c_str()), 1u);
    // Past the last picture: none.
    EXPECT_EQ(Info_GetVideoImage(h, 5000000, 0, 0, 0), nullptr);
    // The thumbnail rule: the first picture after the seek, at its own size.
    uint8_t* thumb = Info_GetVideoImage(h, Info_GetDuration(h) / 10, 1, 0, 0);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(ReadBmp(thumb).width, 64);
    Info_FreeVideoImage(h, thumb);
    // Sizes are capped; the size fields stay consistent.
    struct Case {
        uint32_t w, h;
        int wantW, wantH;
    } cases[] = {{9000, 10, 8192, 10}, {10, 70000, 10, 8192}, {0xFFFFFFFF, 4, 8192, 4}};
    for (const Case& c : cases) {
        uint8_t* bmp = Info_GetVideoImage(h, 0, 0, c.w, c.h);
        ASSERT_NE(bmp, nullptr) << c.w << "x" << c.h;
        const Bmp b = ReadBmp(bmp);
        EXPECT_EQ(b.width, c.wantW);
        EXPECT_EQ(b.height, -c.wantH);
        EXPECT_EQ(b.fileSize, 54u + static_cast<uint32_t>(c.wantW) * c.wantH * 4);
        Info_FreeVideoImage(h, bmp);
    }
    Info_Release(h);
}

namespace {
struct Reader {
    FILE* f;
};
uint32_t ReadOnly(void* user, uint8_t* buffer, uint32_t size)
{
    return static_cast<uint32_t>(fread(buffer, 1, size, static_cast<Reader*>(user)->f));
}
}  // namespace

// A source that cannot seek (a transport stream of unknown length read
// through a callback): each picture comes from further into the media.
TEST(MediaInfo, UnseekableSourceMovesForward)
{
    const QString ts = MakeMedia("framenum.ts", {"-i", testsupport::fixturePath("framenum.mp4"), "-c", "copy", "-f", "mpegts"});
    ASSERT_FALSE(ts.isEmpty());
    Reader r{fopen(U8(ts).c_str(), "rb")};
    ASSERT_NE(r.f, nullptr);
    void* s = Stream_Create();
    ASSERT_EQ(Stream_SetReadHandle(s, ReadOnly, &r), 1u);
    void* h = Info_Create(3);
    ASSERT_EQ(Info_OpenStream(h, s), 1u);
    Stream_Release(s);
    EXPECT_EQ(Info_CanSeek(h), 0u);
    // Frame n has luma n: from frame 25 on the grey is well above black.
    struct Ask {
        uint64_t time;
        uint32_t flag;
    } asks[] = {{1000000, 0}, {0, 1}, {0, 0}};
    int last = -1;
    for (const Ask& a : asks) {
        uint8_t* bmp = Info_GetVideoImage(h, a.time, a.flag, 0, 0);
        ASSERT_NE(bmp, nullptr);
        const int grey = bmp[54]; // pictures get lighter frame by frame
        EXPECT_GT(grey, last);
        last = grey;
        Info_FreeVideoImage(h, bmp);
    }
    Info_Release(h);
    fclose(r.f);
}

// Texts handed out stay where they are until the stream choice changes.
TEST(MediaInfo, TextsStayValid)
{
    void* h = Info_Create(3);
    ASSERT_EQ(Info_Open(h, U8(testsupport::fixturePath("clip.mp4")).c_str()), 1u);
    const char* format = Info_GetFormatName(h);
    const char* title = Info_GetMetaData(h, "title");
    const char* video = Info_GetVideoName(h);
    const char* audio = Info_GetAudioName(h);
    ASSERT_NE(format, nullptr);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    const std::string keep[] = {format, title, video, audio};
    EXPECT_EQ(keep[1], "Fixture MP4");
    // Other questions and a picture in between change nothing.
    Info_GetMetaData(h, "encoder");
    Info_GetMetaData(h, "major_brand");
    Info_GetVideoTitle(h);
    Info_GetAudioLanguage(h);
    uint8_t* bmp = Info_GetVideoImage(h, 500000, 0, 0, 0);
    Info_FreeVideoImage(h, bmp);
    EXPECT_EQ(Info_GetFormatName(h), format);
    EXPECT_EQ(Info_GetMetaData(h, "title"), title);
    EXPECT_EQ(Info_GetVideoName(h), video);
    EXPECT_EQ(Info_GetAudioName(h), audio);
    EXPECT_EQ(keep[0], format);
    EXPECT_EQ(keep[1], title);
    EXPECT_EQ(keep[2], video);
    EXPECT_EQ(keep[3], audio);
    // A new stream choice gives the same answers anew.
    EXPECT_EQ(Info_SetAudioIndex(h, 0), 1u);
    EXPECT_EQ(keep[3], Info_GetAudioName(h));
    Info_Release(h);
}

// The cover picture's answer is the address of the picture's (data, size)
// pair, handed on untouched: a copy as text would lose the picture.
TEST(MediaInfo, CoverPictureIsHandedOnAsItIs)
{
    const QString png = testsupport::fixturePath("still.png");
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray picture = file.readAll();
    const QString mp3 = MakeMedia("cover.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-i", png,
                                                "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "copy",
                                                "-disposition:v", "attached_pic", "-id3v2_version", "3"});
    ASSERT_FALSE(mp3.isEmpty());
    void* h = Info_Create(3);
    ASSERT_EQ(Info_Open(h, U8(mp3).c_str()), 1u);
    const char* cover = Info_GetMetaData(h, "cover_image");
    ASSERT_NE(cover, nullptr);
    const uint8_t* data = nullptr;
    int size = 0;
    std::memcpy(&data, cover, sizeof data);
    std::memcpy(&size, cover + sizeof data, sizeof size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, picture.size());
    EXPECT_EQ(std::memcmp(data, picture.constData(), static_cast<size_t>(size)), 0);
    // Asked again: the same pair.
    EXPECT_EQ(Info_GetMetaData(h, "cover_image"), cover);
    Info_Release(h);
}

// A text handed out stays as it was while reading for pictures meets a
// container that changes it on the way (two transport streams joined, each
// naming its service otherwise): the input frees its old text, ours stays.
TEST(MediaInfo, TextsOutliveChangesMadeWhileReading)
{
    QStringList parts;
    for (const QString& name : {QString("First"), QString("Second")}) {
        parts << MakeMedia("service_" + name + ".ts",
                           {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "mpeg2video",
                            "-metadata", "service_name=" + name, "-f", "mpegts"});
        ASSERT_FALSE(parts.back().isEmpty());
    }
    const QString joined = ScratchPath("service_joined.ts");
    {
        QFile out(joined);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QString& p : parts) {
            QFile in(p);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            out.write(in.readAll());
        }
    }
    // Read through a callback only: opening reads the first part alone.
    Reader r{fopen(U8(joined).c_str(), "rb")};
    ASSERT_NE(r.f, nullptr);
    void* s = Stream_Create();
    ASSERT_EQ(Stream_SetReadHandle(s, ReadOnly, &r), 1u);
    void* h = Info_Create(3);
    ASSERT_EQ(Info_OpenStream(h, s), 1u);
    Stream_Release(s);
    ASSERT_EQ(Info_SetProgrIndex(h, 0), 1u);
    const char* service = Info_GetMetaData(h, "service_name");
    ASSERT_NE(service, nullptr);
    ASSERT_STREQ(service, "First");
    // Pictures to the end of the input: the second part's name is read.
    EXPECT_EQ(Info_GetVideoImage(h, 60000000, 0, 0, 0), nullptr);
    EXPECT_STREQ(service, "First");
    EXPECT_STREQ(Info_GetMetaData(h, "service_name"), "First");
    Info_Release(h);
    fclose(r.f);
}
