// The recorders through the exported functions: pictures made by the test
// with known times are written through frame handles, and the output is
// checked picture by picture with ffmpeg's framemd5. Every test runs on both
// recorders (on a worker thread, and inside the write calls).
#include "api/vantrel.h"
#include "base/zmclock.h"
#include "ffprobe_json.h"
#include "framemd5.h"
#include "pipeline_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

using namespace pipetest;

namespace {

std::string U8(const QString& s) { return s.toStdString(); }

constexpr int kWidth = 320, kHeight = 240;

// A 4:2:0 picture in the test's own memory, its lines padded past the width.
struct Picture {
    int width = kWidth, height = kHeight;
    int stride = kWidth + 16, chromaStride = kWidth / 2 + 8;
    std::vector<uint8_t> y, u, v;

    explicit Picture(int seed)
    {
        y.assign(static_cast<size_t>(stride) * height, 0xEE);
        u.assign(static_cast<size_t>(chromaStride) * height / 2, 0xEE);
        v.assign(static_cast<size_t>(chromaStride) * height / 2, 0xEE);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                y[static_cast<size_t>(r * stride + c)] = static_cast<uint8_t>(c + 2 * r + 7 * seed);
        for (int r = 0; r < height / 2; ++r)
            for (int c = 0; c < width / 2; ++c) {
                u[static_cast<size_t>(r * chromaStride + c)] = static_cast<uint8_t>(3 * c + seed);
                v[static_cast<size_t>(r * chromaStride + c)] = static_cast<uint8_t>(5 * r + 11 * seed);
            }
    }

    // The md5 ffmpeg's framemd5 gives the decoded picture: the planes packed
    // (swapChroma: the picture with its two chroma planes exchanged).
    std::string Md5(bool swapChroma = false) const
    {
        QCryptographicHash h(QCryptographicHash::Md5);
        for (int r = 0; r < height; ++r)
            h.addData(reinterpret_cast<const char*>(&y[static_cast<size_t>(r * stride)]), width);
        const std::vector<uint8_t>* first = swapChroma ? &v : &u;
        const std::vector<uint8_t>* second = swapChroma ? &u : &v;
        for (const std::vector<uint8_t>* p : {first, second})
            for (int r = 0; r < height / 2; ++r)
                h.addData(reinterpret_cast<const char*>(&(*p)[static_cast<size_t>(r * chromaStride)]), width / 2);
        return h.result().toHex().toStdString();
    }

    // The same picture as NV12: luma, then interleaved chroma right after it.
    std::vector<uint8_t> Nv12() const
    {
        std::vector<uint8_t> out(static_cast<size_t>(stride) * height * 3 / 2, 0xEE);
        std::copy(y.begin(), y.end(), out.begin());
        uint8_t* uv = out.data() + static_cast<size_t>(stride) * height;
        for (int r = 0; r < height / 2; ++r)
            for (int c = 0; c < width / 2; ++c) {
                uv[r * stride + 2 * c] = u[static_cast<size_t>(r * chromaStride + c)];
                uv[r * stride + 2 * c + 1] = v[static_cast<size_t>(r * chromaStride + c)];
            }
        return out;
    }
};

// A frame handle over a picture; time ~0 leaves the frame untimed.
struct FrameHandle {
    void* h = Frame_Create();
    ~FrameHandle() { Frame_Release(h); }
    FrameHandle(const FrameHandle&) = delete;
    FrameHandle& operator=(const FrameHandle&) = delete;
    FrameHandle() = default;

    void Yuv(const Picture& p, uint64_t time)
    {
        Frame_SetVideoFormat(h, AV_PIX_FMT_YUV420P);
        Frame_SetVideoSize(h, static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height));
        Frame_SetVideoData0(h, const_cast<uint8_t*>(p.y.data()), static_cast<uint32_t>(p.stride));
        Frame_SetVideoData1(h, const_cast<uint8_t*>(p.u.data()), static_cast<uint32_t>(p.chromaStride));
        Frame_SetVideoData2(h, const_cast<uint8_t*>(p.v.data()), static_cast<uint32_t>(p.chromaStride));
        if (time != ~0ull)
            Frame_SetFrameTime(h, time);
    }
};

// Lossless pictures of the test's size and 25 per second, so that the
// output can be compared with what was written bit for bit.
void LosslessVideo(void* cfg)
{
    Config_SetVideoFormat(cfg, AV_CODEC_ID_FFV1);
    Config_SetVideoFrameFormat(cfg, AV_PIX_FMT_YUV420P);
    Config_SetVideoSize(cfg, kWidth, kHeight);
    Config_SetVideoFrameRate(cfg, 25, 1);
}

struct Kind {
    const char* name;
    void* (*create)(uint32_t flags);
    uint32_t writeWhilePaused; // what a write answers while paused
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

const Kind kKinds[] = {
    {"worker", Recorder_Create, 0},
    {"synchronous", SRecorder_Create, 1},
};

void* OpenRecorder(const Kind& kind, uint32_t flags, const QString& out, const char* format,
                   const std::function<void(void*)>& configure)
{
    void* r = kind.create(flags);
    void* cfg = Config_Create();
    configure(cfg);
    QFile::remove(out);
    const uint32_t opened = Recorder_Open(r, U8(out).c_str(), format, cfg);
    Config_Release(cfg);
    if (opened != 1) {
        Recorder_Release(r);
        return nullptr;
    }
    return r;
}

class RecorderTest : public testing::TestWithParam<Kind> {
protected:
    QString Out(const QString& name) const { return ScratchPath(QString(GetParam().name) + "_" + name); }
};

}  // namespace

// Pictures written with known times come out with those times and exactly
// their bytes; the record time follows the pictures encoded.
TEST_P(RecorderTest, KnownTimesGiveTheirPictures)
{
    const QString out = Out("known.mkv");
    void* r = OpenRecorder(GetParam(), 0x1, out, "matroska", LosslessVideo);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Recorder_HasVideo(r), 1u);
    EXPECT_EQ(Recorder_HasAudio(r), 0u);
    ASSERT_EQ(Recorder_Start(r), 1u);
    std::vector<std::string> sums;
    for (int i = 0; i < 25; ++i) {
        const Picture p(i);
        sums.push_back(p.Md5());
        FrameHandle f;
        f.Yuv(p, static_cast<uint64_t>(i) * 40000);
        ASSERT_EQ(Recorder_WriteVideoFrame(r, f.h), 1u) << "picture " << i;
    }
    EXPECT_EQ(Recorder_Stop(r), 1u);
    Recorder_Release(r);

    const std::vector<FrameSum> so = FrameMd5(out);
    ASSERT_EQ(so.size(), sums.size());
    for (size_t i = 0; i < so.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "picture " << i);
        EXPECT_EQ(so[i].md5, sums[i]);
        EXPECT_NEAR(so[i].seconds, 0.04 * static_cast<double>(i), 1e-6);
    }
}

// Untimed pictures are stamped with the engine clock since the recording
// began; a pause does not count, and the delay drops and shifts.
TEST_P(RecorderTest, PauseAndDelayShiftTheTimeLine)
{
    struct Step {
        double advance; // seconds on the engine clock before the step
        char what;      // 'w' write, 'p' pause, 's' start
        uint32_t written;
    };
    struct Case {
        const char* what;
        double delay;
        std::vector<Step> steps;
        std::vector<double> times; // of the pictures in the output
    } cases[] = {
        {"no delay", 0.0, {{2.0, 'w', 1}, {0.0, 'p', 1}, {5.0, 's', 1}, {1.0, 'w', 1}}, {2.0, 3.0}},
        {"one second's delay", 1.0,
         {{0.5, 'w', 1}, {1.5, 'w', 1}, {0.0, 'p', 1}, {5.0, 's', 1}, {1.0, 'w', 1}}, {1.0, 2.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        const QString out = Out("paused.mkv");
        void* r = OpenRecorder(GetParam(), 0x1, out, "matroska", LosslessVideo);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(Recorder_SetVideoDelay(r, static_cast<uint64_t>(c.delay * 1e6)), 1u);
        ASSERT_EQ(Recorder_Start(r), 1u);
        int n = 0;
        for (const Step& s : c.steps) {
            clock.Advance(static_cast<uint64_t>(s.advance * 1e6));
            if (s.what == 'w') {
                const Picture p(n++);
                FrameHandle f;
                f.Yuv(p, ~0ull);
                EXPECT_EQ(Recorder_WriteVideoFrame(r, f.h), s.written);
            } else if (s.what == 'p') {
                EXPECT_EQ(Recorder_Pause(r), s.written);
            } else {
                EXPECT_EQ(Recorder_Start(r), s.written);
            }
        }
        EXPECT_EQ(Recorder_Stop(r), 1u);
        Recorder_Release(r);
        const std::vector<FrameSum> so = FrameMd5(out);
        ASSERT_EQ(so.size(), c.times.size());
        for (size_t i = 0; i < so.size(); ++i)
            EXPECT_NEAR(so[i].seconds, c.times[i], 1e-6) << "picture " << i;
    }
}

// Opening again starts from no delay: one set for the earlier output does
// not carry over to the next.
TEST_P(RecorderTest, OpeningAgainForgetsTheDelays)
{
    ZMManualClock clock(1000000000);
    ZMScopedClock use(&clock);
    const QString out = Out("again.mkv");
    void* r = OpenRecorder(GetParam(), 0x1, Out("before.mkv"), "matroska", LosslessVideo);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Recorder_SetVideoDelay(r, 1000000), 1u);
    void* cfg = Config_Create();
    LosslessVideo(cfg);
    QFile::remove(out);
    ASSERT_EQ(Recorder_Open(r, U8(out).c_str(), "matroska", cfg), 1u);
    Config_Release(cfg);
    ASSERT_EQ(Recorder_Start(r), 1u);
    for (int i = 0; i < 2; ++i) {
        clock.Advance(1000000);
        const Picture p(i);
        FrameHandle f;
        f.Yuv(p, ~0ull);
        EXPECT_EQ(Recorder_WriteVideoFrame(r, f.h), 1u) << "picture " << i;
    }
    EXPECT_EQ(Recorder_Stop(r), 1u);
    Recorder_Release(r);
    const std::vector<FrameSum> so = FrameMd5(out);
    ASSERT_EQ(so.size(), 2u);
    // Kept, the delay would have moved them to 0 and 1 s.
    EXPECT_NEAR(so[0].seconds, 1.0, 1e-6);
    EXPECT_NEAR(so[1].seconds, 2.0, 1e-6);
}

// The record time is where the pictures have got to; the sound moves it only
// when there are no pictures. A pause takes what was written, so the time
// is settled when it returns.
TEST_P(RecorderTest, RecordTimeFollowsThePicturesElseTheSound)
{
    struct Case {
        const char* what;
        uint32_t flags;
        int pictures; // 40 ms apart from 0
        int blocks;   // of 1470 samples at 44.1 kHz (1/30 s) from 0
        uint64_t recordTime;
    } cases[] = {
        {"pictures and longer sound", 0x3, 10, 40, 9 * 40000},
        {"sound only", 0x2, 0, 40, 39 * 1470 * 1000000ull / 44100},
    };
    const std::vector<int16_t> silence(1470);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = Out("recordtime.mkv");
        void* r = OpenRecorder(GetParam(), c.flags, out, "matroska", [](void* cfg) {
            LosslessVideo(cfg);
            Config_SetAudioFormat(cfg, AV_CODEC_ID_PCM_S16LE);
            Config_SetAudioSampleRate(cfg, 44100);
            Config_SetAudioChannels(cfg, 1);
        });
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(Recorder_HasVideo(r), c.pictures > 0 ? 1u : 0u);
        ASSERT_EQ(Recorder_Start(r), 1u);
        for (int i = 0; i < c.pictures; ++i) {
            const Picture p(i);
            FrameHandle f;
            f.Yuv(p, static_cast<uint64_t>(i) * 40000);
            ASSERT_EQ(Recorder_WriteVideoFrame(r, f.h), 1u) << "picture " << i;
        }
        for (int i = 0; i < c.blocks; ++i) {
            FrameHandle a;
            Frame_SetAudioFormat(a.h, AV_SAMPLE_FMT_S16);
            Frame_SetAudioSampleRate(a.h, 44100);
            Frame_SetAudioChannels(a.h, 1);
            Frame_SetAudioData(a.h, reinterpret_cast<uint8_t*>(const_cast<int16_t*>(silence.data())),
                               static_cast<uint32_t>(silence.size()));
            Frame_SetFrameTime(a.h, static_cast<uint64_t>(i) * 1470 * 1000000 / 44100);
            ASSERT_EQ(Recorder_WriteAudioFrame(r, a.h), 1u) << "block " << i;
        }
        ASSERT_EQ(Recorder_Pause(r), 1u);
        EXPECT_EQ(Recorder_GetRecordTime(r), c.recordTime);
        EXPECT_EQ(Recorder_Stop(r), 1u);
        EXPECT_EQ(Recorder_GetRecordTime(r), 0u) << "after Stop";
        Recorder_Release(r);
    }
}

// Pictures whose planes do not fit their format and size are refused before
// anything is read; NV12 with its luma plane only takes its chroma from
// right after the luma, and gives the same pictures as NV12 in two planes.
TEST_P(RecorderTest, PlanesAreCheckedAgainstTheirSizes)
{
    const Picture p(3);
    const std::vector<uint8_t> nv12 = p.Nv12();
    const int stride = p.stride;
    uint8_t* luma = const_cast<uint8_t*>(nv12.data());
    uint8_t* chroma = luma + static_cast<size_t>(stride) * kHeight;
    std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * 4 * kHeight, 0x80);
    struct Plane {
        uint8_t* data;
        uint32_t stride;
    };
    struct Case {
        const char* what;
        int format;
        int width, height;
        Plane planes[3];
        uint32_t written;
    } cases[] = {
        {"NV12 in two planes", AV_PIX_FMT_NV12, kWidth, kHeight, {{luma, uint32_t(stride)}, {chroma, uint32_t(stride)}, {}}, 1},
        {"NV12, luma plane only", AV_PIX_FMT_NV12, kWidth, kHeight, {{luma, uint32_t(stride)}, {}, {}}, 1},
        {"NV21, luma plane only", AV_PIX_FMT_NV21, kWidth, kHeight, {{luma, uint32_t(stride)}, {}, {}}, 1},
        {"NV12, luma plane only, odd width on lines as long as it", AV_PIX_FMT_NV12, 321, 200,
         {{luma, 321}, {}, {}}, 0},
        {"4:2:0 without its second plane", AV_PIX_FMT_YUV420P, kWidth, kHeight,
         {{const_cast<uint8_t*>(p.y.data()), uint32_t(stride)}, {}, {const_cast<uint8_t*>(p.v.data()), uint32_t(p.chromaStride)}}, 0},
        {"4:2:0 without its third plane", AV_PIX_FMT_YUV420P, kWidth, kHeight,
         {{const_cast<uint8_t*>(p.y.data()), uint32_t(stride)}, {const_cast<uint8_t*>(p.u.data()), uint32_t(p.chromaStride)}, {}}, 0},
        {"4:2:0 with luma lines shorter than the width", AV_PIX_FMT_YUV420P, kWidth, kHeight,
         {{const_cast<uint8_t*>(p.y.data()), kWidth - 1}, {const_cast<uint8_t*>(p.u.data()), uint32_t(p.chromaStride)},
          {const_cast<uint8_t*>(p.v.data()), uint32_t(p.chromaStride)}}, 0},
        {"BGRA with lines of one byte per pixel", AV_PIX_FMT_BGRA, kWidth, kHeight, {{bgra.data(), kWidth}, {}, {}}, 0},
        {"BGRA", AV_PIX_FMT_BGRA, kWidth, kHeight, {{bgra.data(), kWidth * 4}, {}, {}}, 1},
        {"no format", AV_PIX_FMT_NONE, kWidth, kHeight, {{luma, uint32_t(stride)}, {}, {}}, 0},
        {"no planes", AV_PIX_FMT_YUV420P, kWidth, kHeight, {{}, {}, {}}, 0},
    };
    const QString out = Out("planes.mkv");
    void* r = OpenRecorder(GetParam(), 0x1, out, "matroska", LosslessVideo);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(Recorder_Start(r), 1u);
    uint64_t t = 0;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameHandle f;
        Frame_SetVideoFormat(f.h, static_cast<uint32_t>(c.format));
        Frame_SetVideoSize(f.h, static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height));
        Frame_SetVideoData0(f.h, c.planes[0].data, c.planes[0].stride);
        Frame_SetVideoData1(f.h, c.planes[1].data, c.planes[1].stride);
        Frame_SetVideoData2(f.h, c.planes[2].data, c.planes[2].stride);
        Frame_SetFrameTime(f.h, t);
        EXPECT_EQ(Recorder_WriteVideoFrame(r, f.h), c.written);
        if (c.written == 1) {
            t += 40000;
            if (c.format != AV_PIX_FMT_BGRA)
                expected.push_back(p.Md5(c.format == AV_PIX_FMT_NV21));
            else
                expected.push_back(std::string());
        }
    }
    EXPECT_EQ(Recorder_Stop(r), 1u);
    Recorder_Release(r);
    const std::vector<FrameSum> so = FrameMd5(out);
    ASSERT_EQ(so.size(), expected.size());
    for (size_t i = 0; i < so.size(); ++i) {
        if (expected[i].empty())
            continue; // converted from BGRA: only its presence counts
        EXPECT_EQ(so[i].md5, expected[i]) << "picture " << i;
    }
}

// Stop ends a whole file; Start after it records a new, whole one from the
// beginning into the same output.
TEST_P(RecorderTest, StopThenStartRecordsAWholeFileAgain)
{
    struct Case {
        const char* what;
        const char* format;
        QString name;
        uint32_t codec;
        bool exact; // lossless: the pictures compare bit for bit
    } cases[] = {
        {"FFV1 in Matroska", "matroska", "again.mkv", AV_CODEC_ID_FFV1, true},
        {"H.264 in MP4", "mp4", "again.mp4", AV_CODEC_ID_H264, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = Out(c.name);
        void* r = OpenRecorder(GetParam(), 0x1, out, c.format, [&](void* cfg) {
            LosslessVideo(cfg);
            Config_SetVideoFormat(cfg, c.codec);
        });
        ASSERT_NE(r, nullptr);
        std::vector<std::string> sums;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(testing::Message() << "run " << run);
            ASSERT_EQ(Recorder_Start(r), 1u);
            sums.clear();
            for (int i = 0; i < 20; ++i) {
                const Picture p(100 * run + i);
                sums.push_back(p.Md5());
                FrameHandle f;
                f.Yuv(p, static_cast<uint64_t>(i) * 40000);
                ASSERT_EQ(Recorder_WriteVideoFrame(r, f.h), 1u);
            }
            EXPECT_EQ(Recorder_Stop(r), 1u);
            EXPECT_EQ(Recorder_WriteVideoFrame(r, nullptr), 0u);
        }
        Recorder_Release(r);
        // The file holds the second run only, whole: every picture decodes.
        QByteArray err;
        EXPECT_EQ(testsupport::runProgram("ffmpeg", {"-nostdin", "-v", "error", "-i", out, "-f", "null", "-"}, nullptr,
                                          &err),
                  0);
        EXPECT_TRUE(err.isEmpty()) << err.constData();
        const std::vector<FrameSum> so = FrameMd5(out);
        ASSERT_EQ(so.size(), sums.size());
        for (size_t i = 0; i < so.size(); ++i) {
            EXPECT_NEAR(so[i].seconds, 0.04 * static_cast<double>(i), 1e-6) << "picture " << i;
            if (c.exact) {
                EXPECT_EQ(so[i].md5, sums[i]) << "picture " << i;
            }
        }
    }
}

// Writes are refused before Start and after Stop; a write while paused, a
// pause right after a write and pictures that the filter holds back or drops
// never leave a later write waiting.
TEST_P(RecorderTest, WritesNeverWaitOnAPauseOrAHeldFrame)
{
    const QString out = Out("waits.mkv");
    void* r = OpenRecorder(GetParam(), 0x1, out, "matroska", LosslessVideo);
    ASSERT_NE(r, nullptr);
    const Picture p(1);
    FrameHandle f;
    f.Yuv(p, 0);
    EXPECT_EQ(Recorder_WriteVideoFrame(r, f.h), 0u) << "before Start";
    EXPECT_EQ(Recorder_GetRecordTime(r), 0u);
    ASSERT_EQ(Recorder_Start(r), 1u);
    // Ten pictures a second apart from 10 ms on: at 25 per second the filter
    // keeps only those that are due.
    uint32_t written = 0;
    for (int i = 0; i < 40; ++i) {
        Frame_SetFrameTime(f.h, static_cast<uint64_t>(i) * 10000);
        written += Recorder_WriteVideoFrame(r, f.h);
    }
    EXPECT_EQ(written, 40u);
    // A write, then at once a pause and a start: nothing waits for the worker.
    for (int i = 0; i < 5; ++i) {
        Frame_SetFrameTime(f.h, 1000000 + static_cast<uint64_t>(i) * 80000);
        EXPECT_EQ(Recorder_WriteVideoFrame(r, f.h), 1u);
        EXPECT_EQ(Recorder_Pause(r), 1u);
        Frame_SetFrameTime(f.h, 1000000 + static_cast<uint64_t>(i) * 80000 + 40000);
        EXPECT_EQ(Recorder_WriteVideoFrame(r, f.h), GetParam().writeWhilePaused);
        EXPECT_EQ(Recorder_Start(r), 1u);
    }
    EXPECT_EQ(Recorder_Stop(r), 1u);
    EXPECT_EQ(Recorder_WriteVideoFrame(r, f.h), 0u) << "after Stop";
    Recorder_Release(r);
    const std::vector<FrameSum> so = FrameMd5(out);
    // Every picture written while recording is in the output: of the first
    // forty the filter keeps one per 40 ms (at 0, 30, 70, ... 390 ms:
    // eleven), then each of the five.
    EXPECT_EQ(so.size(), 16u);
}

// Pictures written between Pause and Start are not recorded: the output
// holds exactly the pictures written while recording, in order.
TEST_P(RecorderTest, PicturesWrittenWhilePausedAreNotRecorded)
{
    const QString out = Out("paused_writes.mkv");
    void* r = OpenRecorder(GetParam(), 0x1, out, "matroska", LosslessVideo);
    ASSERT_NE(r, nullptr);
    std::vector<std::string> recorded;
    uint64_t t = 0;
    auto write = [&](int seed, bool recording) {
        const Picture p(seed);
        FrameHandle f;
        f.Yuv(p, t);
        const uint32_t written = Recorder_WriteVideoFrame(r, f.h);
        if (recording) {
            EXPECT_EQ(written, 1u) << "picture " << seed;
            recorded.push_back(p.Md5());
            t += 40000;
        } else {
            EXPECT_EQ(written, GetParam().writeWhilePaused) << "picture " << seed;
        }
    };
    ASSERT_EQ(Recorder_Start(r), 1u);
    for (int i = 0; i < 5; ++i)
        write(i, true);
    ASSERT_EQ(Recorder_Pause(r), 1u);
    for (int i = 0; i < 3; ++i)
        write(50 + i, false);
    ASSERT_EQ(Recorder_Start(r), 1u);
    for (int i = 5; i < 10; ++i)
        write(i, true);
    EXPECT_EQ(Recorder_Stop(r), 1u);
    Recorder_Release(r);

    const std::vector<FrameSum> so = FrameMd5(out);
    ASSERT_EQ(so.size(), recorded.size());
    for (size_t i = 0; i < so.size(); ++i)
        EXPECT_EQ(so[i].md5, recorded[i]) << "picture " << i;
}

// An output that takes the header but fails later, as a full disk does:
// Stop reports that the file is not whole.
TEST_P(RecorderTest, StopReportsAnOutputThatFailedAfterTheHeader)
{
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Opened by hand: the helper removes an old output first.
    void* r = GetParam().create(0x1);
    void* cfg = Config_Create();
    LosslessVideo(cfg);
    Config_SetVideoFormat(cfg, AV_CODEC_ID_MPEG2VIDEO);
    Config_SetVideoBitRate(cfg, 20000);
    const uint32_t opened = Recorder_Open(r, "/dev/full", "mpegts", cfg);
    Config_Release(cfg);
    if (opened != 1)
        Recorder_Release(r);
    ASSERT_EQ(opened, 1u);
    ASSERT_EQ(Recorder_Start(r), 1u) << "the header should have been taken";
    // Enough pictures that packets reach the disk before the trailer.
    for (int i = 0; i < 50; ++i) {
        const Picture p(i);
        FrameHandle f;
        f.Yuv(p, static_cast<uint64_t>(i) * 40000);
        Recorder_WriteVideoFrame(r, f.h);
    }
    EXPECT_EQ(Recorder_Stop(r), 0u);
    Recorder_Release(r);
}

// A picture the container refuses (its time goes back) is lost while the
// rest of the file, trailer included, is written: Stop reports the file as
// not whole all the same. (A caller's stream that refuses bytes cannot show
// this: once a write fails the output takes nothing more, so the trailer
// fails as well.)
TEST_P(RecorderTest, StopReportsAPictureTheOutputRefused)
{
    const QString outPath = Out("refused.mov");
    // Raw pictures, each standing alone; no frame rate, so that pictures
    // keep the caller's times however they run.
    void* r = OpenRecorder(GetParam(), 0x1, outPath, "mov", [](void* cfg) {
        Config_SetVideoFormat(cfg, AV_CODEC_ID_RAWVIDEO);
        Config_SetVideoFrameFormat(cfg, AV_PIX_FMT_YUV420P);
        Config_SetVideoSize(cfg, kWidth, kHeight);
    });
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(Recorder_Start(r), 1u);
    const uint64_t times[] = {0, 40000, 80000, 120000, 160000, 40000, 200000, 240000};
    std::vector<std::string> kept;
    for (size_t i = 0; i < sizeof times / sizeof times[0]; ++i) {
        const Picture p(static_cast<int>(i));
        if (i != 5)
            kept.push_back(p.Md5());
        FrameHandle f;
        f.Yuv(p, times[i]);
        EXPECT_EQ(Recorder_WriteVideoFrame(r, f.h), 1u) << "picture " << i;
    }
    EXPECT_EQ(Recorder_Stop(r), 0u);
    Recorder_Release(r);
    // The file was closed properly (a QuickTime file without its trailer
    // has no index and does not open) and holds every other picture.
    const std::vector<FrameSum> so = FrameMd5(outPath);
    ASSERT_EQ(so.size(), kept.size());
    for (size_t i = 0; i < so.size(); ++i)
        EXPECT_EQ(so[i].md5, kept[i]) << "picture " << i;
}

namespace {

// What the preview hands the frame callback: a checksum of each picture's
// first plane, as many lines as the picture has.
struct Shown {
    std::mutex mutex;
    std::vector<std::string> sums;

    static uint32_t Callback(void* user, void* frame)
    {
        auto* self = static_cast<Shown*>(user);
        const uint8_t* data = Frame_GetVideoData0(frame);
        const uint32_t stride = Frame_GetVideoStride0(frame);
        const uint32_t height = Frame_GetVideoHeight(frame);
        QCryptographicHash h(QCryptographicHash::Md5);
        for (uint32_t r = 0; data && r < height; ++r)
            h.addData(reinterpret_cast<const char*>(data + static_cast<size_t>(r) * stride),
                      static_cast<int>(std::min<uint32_t>(stride, Frame_GetVideoWidth(frame) * 4)));
        std::lock_guard<std::mutex> lock(self->mutex);
        self->sums.push_back(h.result().toHex().toStdString());
        return 1;
    }
    std::string Last()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sums.empty() ? std::string() : sums.back();
    }
};

}  // namespace

// The picture the preview shows when asked is the recorder's own: the
// caller may reuse or free its memory as soon as the write returns.
TEST_P(RecorderTest, ShownPictureOutlivesTheCallersMemory)
{
    const QString out = Out("shown.mkv");
    void* r = OpenRecorder(GetParam(), 0x1, out, "matroska", LosslessVideo);
    ASSERT_NE(r, nullptr);
    Shown shown;
    ASSERT_EQ(Recorder_SetVideoFrameHandle(r, &Shown::Callback, &shown), 1u);
    ASSERT_EQ(Recorder_Start(r), 1u);
    std::string live;
    {
        auto p = std::make_unique<Picture>(9);
        FrameHandle f;
        f.Yuv(*p, 0);
        ASSERT_EQ(Recorder_WriteVideoFrame(r, f.h), 1u);
        // Pausing takes the picture through the recorder if the worker has not yet.
        ASSERT_EQ(Recorder_Pause(r), 1u);
        live = shown.Last();
        ASSERT_FALSE(live.empty()) << "the written picture was not previewed";
        std::fill(p->y.begin(), p->y.end(), 0);
        std::fill(p->u.begin(), p->u.end(), 0);
        std::fill(p->v.begin(), p->v.end(), 0);
    }
    EXPECT_EQ(Recorder_ShowVideoFrame(r), 1u);
    EXPECT_EQ(shown.Last(), live) << "the preview showed memory the caller had taken back";
    EXPECT_EQ(Recorder_Stop(r), 1u);
    Recorder_Release(r);
}

// Both recorders make the same file from the same pictures and sound.
TEST(Recorders, BothGiveTheSameOutput)
{
    std::vector<int16_t> sound(44100);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 44100));
    std::vector<std::vector<FrameSum>> video, audio;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const QString out = ScratchPath(QString(kind.name) + "_same.mkv");
        void* r = OpenRecorder(kind, 0x3, out, "matroska", [](void* cfg) {
            LosslessVideo(cfg);
            Config_SetAudioFormat(cfg, AV_CODEC_ID_PCM_S16LE);
            Config_SetAudioSampleRate(cfg, 44100);
            Config_SetAudioChannels(cfg, 1);
        });
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(Recorder_HasAudio(r), 1u);
        ASSERT_EQ(Recorder_Start(r), 1u);
        // A second of each: a picture every 40 ms, 1470 samples (1/30 s) a block.
        size_t sample = 0;
        for (int i = 0; i < 25; ++i) {
            const Picture p(i);
            FrameHandle f;
            f.Yuv(p, static_cast<uint64_t>(i) * 40000);
            ASSERT_EQ(Recorder_WriteVideoFrame(r, f.h), 1u);
            while (sample < sound.size() && sample * 1000000 / 44100 < static_cast<size_t>(i + 1) * 40000) {
                FrameHandle a;
                const size_t n = std::min<size_t>(1470, sound.size() - sample);
                Frame_SetAudioFormat(a.h, AV_SAMPLE_FMT_S16);
                Frame_SetAudioSampleRate(a.h, 44100);
                Frame_SetAudioChannels(a.h, 1);
                Frame_SetAudioData(a.h, reinterpret_cast<uint8_t*>(&sound[sample]), static_cast<uint32_t>(n));
                Frame_SetFrameTime(a.h, sample * 1000000 / 44100);
                ASSERT_EQ(Recorder_WriteAudioFrame(r, a.h), 1u);
                sample += n;
            }
        }
        EXPECT_EQ(Recorder_Stop(r), 1u);
        Recorder_Release(r);
        video.push_back(FrameMd5(out));
        QByteArray sums;
        ASSERT_EQ(testsupport::runProgram("ffmpeg", {"-nostdin", "-v", "error", "-i", out, "-map", "0:a", "-f", "md5", "-"},
                                          &sums),
                  0);
        audio.push_back({{0, sums.trimmed().toStdString()}});
        EXPECT_EQ(video.back().size(), 25u);
        EXPECT_NEAR(StreamSeconds(out, "audio"), 1.0, 0.05);
    }
    ASSERT_EQ(video.size(), 2u);
    ASSERT_EQ(video[0].size(), video[1].size());
    for (size_t i = 0; i < video[0].size(); ++i) {
        EXPECT_EQ(video[0][i].md5, video[1][i].md5) << "picture " << i;
        EXPECT_EQ(video[0][i].seconds, video[1][i].seconds) << "picture " << i;
    }
    EXPECT_EQ(audio[0][0].md5, audio[1][0].md5) << "the sound differs";
}

// A write waits for the worker to take the stream's previous picture, but
// only so long: a worker held up in the preview's frame callback makes the
// write refuse the picture instead of hanging the caller. Nothing else waits
// for the worker: the second write is taken at once.
TEST(Recorders, AWriteWaitsForABusyWorkerOnlySoLong)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool entered = false, open = false;
        static uint32_t Callback(void* user, void*)
        {
            auto* g = static_cast<Gate*>(user);
            std::unique_lock<std::mutex> lock(g->mutex);
            g->entered = true;
            g->cv.notify_all();
            g->cv.wait(lock, [g] { return g->open; });
            return 1;
        }
    } gate;
    const QString out = ScratchPath("busy.mkv");
    void* r = OpenRecorder(kKinds[0], 0x1, out, "matroska", LosslessVideo);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(Recorder_SetVideoFrameHandle(r, &Gate::Callback, &gate), 1u);
    ASSERT_EQ(Recorder_Start(r), 1u);
    std::vector<uint32_t> written;
    for (int i = 0; i < 3; ++i) {
        const Picture p(i);
        FrameHandle f;
        f.Yuv(p, static_cast<uint64_t>(i) * 40000);
        written.push_back(Recorder_WriteVideoFrame(r, f.h));
        if (i == 0) {
            // The worker has the first picture and is held in the callback.
            std::unique_lock<std::mutex> lock(gate.mutex);
            gate.cv.wait(lock, [&] { return gate.entered; });
        }
    }
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.cv.notify_all();
    EXPECT_EQ(written, (std::vector<uint32_t>{1, 1, 0}));
    EXPECT_EQ(Recorder_Stop(r), 1u);
    Recorder_Release(r);
    EXPECT_EQ(FrameMd5(out).size(), 2u);
}

// The output file: none is left by an open that failed.
TEST_P(RecorderTest, OpenLeavesNoFileWhenItFails)
{
    struct Case {
        const char* what;
        QString out;
        const char* format;
        uint32_t flags;
        uint32_t opened;
    } cases[] = {
        {"output folder missing", ScratchPath("no/such/folder/r.mkv"), "matroska", 0x1, 0},
        {"unknown container", Out("r1.mkv"), "no-such-muxer", 0x1, 0},
        {"no stream asked for", Out("r2.mkv"), "matroska", 0x0, 0},
        {"good", Out("r3.mkv"), "matroska", 0x1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(c.out);
        void* r = GetParam().create(c.flags);
        void* cfg = Config_Create();
        LosslessVideo(cfg);
        EXPECT_EQ(Recorder_Open(r, U8(c.out).c_str(), c.format, cfg), c.opened);
        Config_Release(cfg);
        EXPECT_EQ(QFileInfo::exists(c.out), c.opened == 1);
        EXPECT_EQ(Recorder_HasVideo(r), c.opened);
        if (c.opened != 1) {
            EXPECT_EQ(Recorder_Start(r), 0u);
        }
        Recorder_Release(r);
    }
}

INSTANTIATE_TEST_SUITE_P(Recorders, RecorderTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });
