// The exported functions' own rules: opening checks, path and stream
// variants, and how a failed conversion is reported.
#include "api/vantrel.h"
#include "stream/zmoutputfile.h"
#include "pipeline_support.h"
#include "test_environment.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace pipetest;

namespace {
std::string U8(const QString& s) { return s.toStdString(); }
}  // namespace

// The input is checked before the output exists; a refused open leaves no file.
TEST(ConverterOpen, ChecksInputFirstAndLeavesNoFileOnFailure)
{
    const QString clip = ScratchPath("open_in.mp4");
    QFile::remove(clip);
    ASSERT_TRUE(QFile::copy(testsupport::fixturePath("clip.mp4"), clip));
    const qint64 clipSize = QFileInfo(clip).size();
    const QString dir = QFileInfo(clip).absolutePath();
    // A file the input reads that holds neither pictures nor sound.
    const QString subtitles = ScratchPath("only_text.srt");
    {
        QFile f(subtitles);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:02,000\nAgain\n\n");
    }
    struct Case {
        const char* what;
        QString in, out;
        const char* format;
        uint32_t expected;
        bool outputExistsAfter;
    } cases[] = {
        {"missing input", ScratchPath("nothing-here.mp4"), ScratchPath("o1.mp4"), "mp4", 0, false},
        {"unreadable input", testsupport::fixturePath("random.bin"), ScratchPath("o2.mp4"), "mp4", 0, false},
        {"empty input", testsupport::fixturePath("empty.mp4"), ScratchPath("o3.mp4"), "mp4", 0, false},
        {"neither pictures nor sound", subtitles, ScratchPath("o8.mp4"), "mp4", 0, false},
        {"output is the input", clip, clip, "mp4", 0, true},
        {"output is the input, spelt otherwise", clip, dir + "/./open_in.mp4", "mp4", 0, true},
        {"output folder missing", clip, ScratchPath("no/such/folder/o4.mp4"), "mp4", 0, false},
        {"no container", clip, ScratchPath("o5.mp4"), nullptr, 0, false},
        {"unknown container", clip, ScratchPath("o6.mp4"), "no-such-muxer", 0, false},
        {"good", clip, ScratchPath("o7.mp4"), "mp4", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* h = Converter_Create(0x1B);
        EXPECT_EQ(Converter_Open(h, U8(c.in).c_str(), U8(c.out).c_str(), c.format, nullptr), c.expected);
        EXPECT_EQ(QFileInfo::exists(c.out), c.outputExistsAfter);
        if (c.expected == 0) {
            EXPECT_EQ(Converter_HasVideo(h), 0u);
            EXPECT_EQ(Converter_HasAudio(h), 0u);
            EXPECT_EQ(Converter_GetDuration(h), 0u);
            EXPECT_EQ(Converter_Start(h), 0u);
            EXPECT_EQ(Converter_GetConvertTime(h), 0u);
        }
        Converter_Release(h);
    }
    EXPECT_EQ(QFileInfo(clip).size(), clipSize) << "the input was touched";
}

// The output file behind Converter_Open: made only when something needs it,
// and a file it made is gone again with its last reference unless the open
// succeeded (Keep) and something was written. A file that was there before
// is never removed, and is emptied only by the first write.
TEST(ConverterOpen, OutputFileMadeOnTheWayGoesUnlessKept)
{
    struct Case {
        const char* what;
        bool existedBefore;
        bool write; // something was written before the open failed (or succeeded)
        bool keep;  // the open succeeded
        bool existsAfter;
        const char* contentAfter;
    } cases[] = {
        {"open failed before anything was written", false, false, false, false, nullptr},
        {"open failed after a write", false, true, false, false, nullptr},
        {"open succeeded after a write", false, true, true, true, "header"},
        {"open succeeded, nothing ever written", false, false, true, false, nullptr},
        {"a file that was there, open failed early", true, false, false, true, "old"},
        {"a file that was there, open succeeded, nothing written", true, false, true, true, "old"},
        {"a file that was there, open failed after a write", true, true, false, true, "header"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = ScratchPath(QString("made_on_the_way%1.bin").arg(n++));
        QFile::remove(path);
        if (c.existedBefore) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        CZMOutputFile* file = CZMOutputFile::NewInstance(U8(path).c_str());
        ASSERT_NE(file, nullptr);
        if (c.write) {
            const char header[] = "header";
            ASSERT_EQ(file->Write(reinterpret_cast<const uint8_t*>(header), 6), 6u);
        }
        if (c.keep) {
            ASSERT_EQ(file->Create(), 1u);
            file->Keep();
        }
        file->Release();
        EXPECT_EQ(QFileInfo::exists(path), c.existsAfter);
        if (c.contentAfter) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll().toStdString(), c.contentAfter);
        }
    }
}

// Whatever happens to a conversion, a file is reported good only when it is.
TEST(ConverterFailure, ReportedThroughStop)
{
    const QString clip = testsupport::fixturePath("clip.mp4");
    struct Case {
        const char* what;
        QString out;
        const char* format;
        uint32_t videoCodec;
        bool opens, starts;
    } cases[] = {
        {"full disk, header", "/dev/full", "mp4", 0, true, false},
        {"full disk, packets", "/dev/full", "mpegts", 0, true, true},
        {"codec the container cannot carry", ScratchPath("bad.ogg"), "ogg", AV_CODEC_ID_H264, true, false},
    };
    // The application ends a finished run with Close; a cancel goes through Stop.
    for (const bool viaClose : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(viaClose ? "told by Close" : "told by Stop");
        void* h = Converter_Create(0x1B);
        void* cfg = Config_Create();
        if (c.videoCodec)
            Config_SetVideoFormat(cfg, c.videoCodec);
        const uint32_t opened = Converter_Open(h, U8(clip).c_str(), U8(c.out).c_str(), c.format, cfg);
        Config_Release(cfg);
        EXPECT_EQ(opened, c.opens ? 1u : 0u);
        if (opened == 1) {
            const uint32_t started = Converter_Start(h);
            EXPECT_EQ(started, c.starts ? 1u : 0u);
            if (started == 1) {
                EXPECT_TRUE(WaitCompleted(h)); // a failed write ends the run
            } else {
                EXPECT_EQ(Converter_Start(h), 0u); // the output stays refused
                EXPECT_EQ(Converter_Pause(h), 0u);
            }
            if (viaClose) {
                EXPECT_EQ(Converter_Close(h), 0u);
            } else {
                EXPECT_EQ(Converter_Stop(h), 0u);
                // Asked again, a failed run is still failed; a start that
                // failed converted nothing at all.
                EXPECT_EQ(Converter_Close(h), 0u);
            }
        }
        Converter_Release(h);
    }
}

// Stop vouches for a converted output only: nothing converted since the open
// (no Start, a Start that failed, an open that failed) answers 0, and no
// empty file is left at the output path to pass for a result. A file that
// was there before the open is left as it was.
TEST(ConverterStop, NothingConvertedIsNoOutput)
{
    const QString clip = testsupport::fixturePath("clip.mp4");
    enum class Run { None, FailedStart, FailedOpen };
    struct Case {
        const char* what;
        Run run;
        const char* format;
        uint32_t videoCodec;
        bool fileBefore;
    } cases[] = {
        {"opened, never started", Run::None, "mp4", 0, false},
        {"opened over a file, never started", Run::None, "mp4", 0, true},
        {"a start that failed", Run::FailedStart, "ogg", AV_CODEC_ID_H264, false},
        {"a start that failed, over a file", Run::FailedStart, "ogg", AV_CODEC_ID_H264, true},
        {"an open that failed", Run::FailedOpen, "no-such-muxer", 0, false},
    };
    int n = 0;
    for (const bool viaClose : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(viaClose ? "told by Close" : "told by Stop");
        const QString out = ScratchPath(QString("nothing_converted%1.bin").arg(n++));
        QFile::remove(out);
        if (c.fileBefore) {
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        void* h = Converter_Create(0x1B);
        void* cfg = Config_Create();
        if (c.videoCodec)
            Config_SetVideoFormat(cfg, c.videoCodec);
        EXPECT_EQ(Converter_Open(h, U8(clip).c_str(), U8(out).c_str(), c.format, cfg),
                  c.run == Run::FailedOpen ? 0u : 1u);
        Config_Release(cfg);
        if (c.run == Run::FailedStart) {
            ASSERT_EQ(Converter_Start(h), 0u);
            EXPECT_EQ(Converter_Start(h), 0u);
        }
        if (viaClose) {
            EXPECT_EQ(Converter_Close(h), 0u);
        } else {
            EXPECT_EQ(Converter_Stop(h), 0u);
            EXPECT_EQ(Converter_Stop(h), 0u) << "asked again";
        }
        Converter_Release(h);
        if (c.fileBefore) {
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll().toStdString(), "old");
        } else {
            EXPECT_FALSE(QFileInfo::exists(out)) << "a file was left that looks like a result";
        }
    }
}

// A whole run is told by Stop, and so again when Stop or Close is asked
// again; once closed, and after a Start that failed, there is nothing to
// vouch for.
TEST(ConverterStop, AWholeRunIsToldAndNothingAfterTheClose)
{
    const QString clip = testsupport::fixturePath("clip.mp4");
    const QString out = ScratchPath("told_once.mkv");
    QFile::remove(out);
    void* h = Converter_Create(0x1B);
    ASSERT_EQ(Converter_Open(h, U8(clip).c_str(), U8(out).c_str(), "matroska", nullptr), 1u);
    ASSERT_EQ(Converter_Start(h), 1u);
    ASSERT_TRUE(WaitCompleted(h));
    EXPECT_EQ(Converter_Stop(h), 1u);
    EXPECT_EQ(Converter_Stop(h), 1u) << "asked again";
    EXPECT_EQ(Converter_Close(h), 1u);
    EXPECT_EQ(Converter_Stop(h), 0u) << "closed: nothing converted since";
    EXPECT_EQ(Converter_Start(h), 0u);
    EXPECT_EQ(Converter_Stop(h), 0u) << "a start that failed";
    Converter_Release(h);
    EXPECT_TRUE(QFileInfo::exists(out));
}

namespace {
// A caller's stream over a file that refuses every write past a limit.
struct LimitedSink {
    FILE* file = nullptr;
    uint64_t limit = 0;
    uint64_t pos = 0;
    uint64_t length = 0;
};
uint32_t SinkWrite(void* user, const uint8_t* data, uint32_t size)
{
    auto* s = static_cast<LimitedSink*>(user);
    if (s->pos + size > s->limit)
        return 0;
    const size_t n = fwrite(data, 1, size, s->file);
    s->pos += n;
    s->length = std::max(s->length, s->pos);
    return static_cast<uint32_t>(n);
}
uint32_t SinkSeek(void* user, uint64_t position)
{
    auto* s = static_cast<LimitedSink*>(user);
    if (fseek(s->file, static_cast<long>(position), SEEK_SET) != 0)
        return 0;
    s->pos = position;
    return 1;
}
uint64_t SinkLength(void* user) { return static_cast<LimitedSink*>(user)->length; }

struct Source {
    FILE* file = nullptr;
};
uint32_t SourceRead(void* user, uint8_t* buffer, uint32_t size)
{
    return static_cast<uint32_t>(fread(buffer, 1, size, static_cast<Source*>(user)->file));
}
uint32_t SourceSeek(void* user, uint64_t position)
{
    return fseek(static_cast<Source*>(user)->file, static_cast<long>(position), SEEK_SET) == 0 ? 1 : 0;
}
uint64_t SourceLength(void* user)
{
    FILE* f = static_cast<Source*>(user)->file;
    const long here = ftell(f);
    fseek(f, 0, SEEK_END);
    const long end = ftell(f);
    fseek(f, here, SEEK_SET);
    return static_cast<uint64_t>(end);
}
}  // namespace

// Streams given by the caller: a write that fails part way through is
// reported by Stop; with room enough the same conversion is good.
TEST(ConverterFailure, FailingCallerStreamWrite)
{
    struct Case {
        uint64_t limit;
        uint32_t expectedStop;
    } cases[] = {{20000, 0}, {100u << 20, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Source src{fopen(U8(testsupport::fixturePath("clip.mp4")).c_str(), "rb")};
        ASSERT_NE(src.file, nullptr);
        const QString outPath = ScratchPath("limited.mkv");
        LimitedSink sink{fopen(U8(outPath).c_str(), "wb+"), c.limit};
        ASSERT_NE(sink.file, nullptr);
        void* in = Stream_Create();
        void* out = Stream_Create();
        ASSERT_EQ(Stream_SetReadHandle(in, SourceRead, &src), 1u);
        Stream_SetSeekHandle(in, SourceSeek, &src);
        Stream_SetGetLengthHandle(in, SourceLength, &src);
        ASSERT_EQ(Stream_SetWriteHandle(out, SinkWrite, &sink), 1u);
        Stream_SetSeekHandle(out, SinkSeek, &sink);
        Stream_SetGetLengthHandle(out, SinkLength, &sink);
        void* h = Converter_Create(0x1B);
        EXPECT_EQ(Converter_OpenStream(h, nullptr, out, "matroska", nullptr), 0u);
        EXPECT_EQ(Converter_OpenStream(h, in, nullptr, "matroska", nullptr), 0u);
        ASSERT_EQ(Converter_OpenStream(h, in, out, "matroska", nullptr), 1u);
        Stream_Release(in);
        Stream_Release(out);
        if (Converter_Start(h) == 1)
            WaitCompleted(h);
        EXPECT_EQ(Converter_Stop(h), c.expectedStop);
        Converter_Release(h);
        fclose(src.file);
        fclose(sink.file);
        if (c.expectedStop == 1) {
            EXPECT_EQ(CodecNames(outPath).split(' ').size(), 2);
        }
    }
}

TEST(Api, PathAndStreamVariants)
{
    void* cfg = Config_Create();
    const std::string missing = U8(ScratchPath("missing.srt"));
    EXPECT_EQ(Config_SetSubtlFile(cfg, missing.c_str()), 0u);
    EXPECT_EQ(Config_SetSubtlFile(cfg, nullptr), 0u);
    EXPECT_EQ(Config_SetSubtlStream(cfg, nullptr), 0u);
    EXPECT_EQ(Config_SetWatermarkImageFile(cfg, nullptr), 1u);
    EXPECT_EQ(Config_SetWatermarkCImageFile(cfg, nullptr), 1u);
    EXPECT_EQ(Config_SetWatermarkImageFile(cfg, missing.c_str()), 0u);
    EXPECT_EQ(Config_SetWatermarkImageStream(cfg, nullptr), 1u);
    const std::string png = U8(testsupport::fixturePath("still.png"));
    EXPECT_EQ(Config_SetWatermarkImageFile(cfg, png.c_str()), 1u);
    EXPECT_EQ(Config_SetSubtlFile(cfg, png.c_str()), 1u); // any readable file is handed on
    // The flag functions name one filter flag each.
    EXPECT_EQ(Config_SetVideoFrameRateFlag(cfg, 1), 1u);
    EXPECT_EQ(Config_SetVideoResizeFlag(cfg, 1), 1u);
    EXPECT_EQ(Config_SetVideoDeinterlaceFlag(cfg, 1), 1u);
    EXPECT_EQ(Config_SetAudioPadDropFlag(cfg, 1), 1u);
    Config_Release(cfg);

    void* info = Info_Create(3);
    EXPECT_EQ(Info_Open(info, missing.c_str()), 0u);
    EXPECT_EQ(Info_GetDuration(info), 0u);
    EXPECT_EQ(Info_SetSubtlFile(info, missing.c_str()), 0u);
    Info_Release(info);

    // The process settings.
    const uint32_t before = Filter_GetVideoFlag(0);
    EXPECT_EQ(Filter_SetVideoFlag(0, 1), 1u);
    EXPECT_EQ(Filter_GetVideoFlag(0), 1u);
    Filter_SetVideoFlag(0, before);
    EXPECT_EQ(Logcat_Enable(0), 1u);

    // Frames.
    void* frame = Frame_Create();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Frame_SetVideoFormat(frame, AV_PIX_FMT_BGRA), 1u);
    EXPECT_EQ(Frame_SetVideoSize(frame, 16, 8), 1u);
    EXPECT_EQ(Frame_GetVideoWidth(frame), 16u);
    EXPECT_EQ(Frame_GetVideoHeight(frame), 8u);
    EXPECT_EQ(Frame_GetVideoFormat(frame), static_cast<uint32_t>(AV_PIX_FMT_BGRA));
    EXPECT_EQ(Frame_GetVideoFormat(nullptr), 0u);
    Frame_Release(frame);

    // No effect engine ships: the converter's effect handles are null.
    void* conv = Converter_Create(0xFFFFFFFF);
    EXPECT_EQ(Converter_GetVideoEffect(conv), nullptr);
    EXPECT_EQ(Effect2_AddEffect(Converter_GetVideoEffect(conv), const_cast<char*>("blur")), 0u);
    Converter_Release(conv);
}
