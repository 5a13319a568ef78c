// Seeking and splitting where key frames are ten seconds apart: the player
// shows, and the converter keeps, the pictures from the time asked for, in
// MPEG-TS (no index: the key frame before the time is looked for by reading)
// as in MP4. Each picture carries its number, so a picture is known by its
// content, not only by the time the engine gives it.
#include "base/izmframeconfig.h"
#include "base/zmclock.h"
#include "ffprobe_json.h"
#include "pipeline/zmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

using namespace playertest;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t kFrame = 40000; // 25 fps
constexpr int kWidth = 64, kHeight = 48;

// 21 s at 25 fps, 64x48, a key frame every 250 pictures (0, 10 and 20 s).
// Picture n has grey 16 + 8 * (n % 25) in its left half and 16 + 8 * (n / 25)
// in its right half.
struct Source {
    const char* name;
    const char* file;
    QStringList codec;
    bool sound;
    const char* soundCodec;
    const char* format;
};

QString Make(const Source& s)
{
    QStringList args{"-f", "lavfi", "-i", "color=black:size=64x48:rate=25:duration=21"};
    if (s.sound)
        args << "-f" << "lavfi" << "-i" << "sine=frequency=440:sample_rate=44100:duration=21";
    args << "-vf" << "geq=lum='if(lt(X,32),16+8*mod(N,25),16+8*floor(N/25))':cb=128:cr=128" << s.codec
         << "-pix_fmt" << "yuv420p";
    if (s.sound)
        args << "-c:a" << s.soundCodec;
    else
        args << "-an";
    args << "-f" << s.format;
    return pipetest::MakeMedia(s.file, args);
}

// Realistic sparse-key sources: H.264 with two B pictures and open GOPs,
// MPEG-2 (whose GOPs are open unless closed), in TS and, for comparison, MP4.
const QStringList kH264{"-c:v", "libx264", "-qp", "4", "-x264-params",
                        "keyint=250:min-keyint=250:scenecut=0:bframes=2:open-gop=1"};
const QStringList kMpeg2{"-c:v", "mpeg2video", "-q:v", "2", "-g", "250", "-bf", "2", "-sc_threshold", "1000000000"};

const Source kSources[] = {
    {"H.264 in TS", "sparse_h264.ts", kH264, true, "aac", "mpegts"},
    {"MPEG-2 in TS", "sparse_mpeg2.ts", kMpeg2, true, "mp2", "mpegts"},
    {"H.264 in MP4", "sparse_h264.mp4", kH264, true, "aac", "mp4"},
};

int Level(const uint8_t* bgra, uint32_t stride, uint32_t x, uint32_t y)
{
    const uint8_t v = bgra[static_cast<size_t>(y) * stride + x * 4 + 1];
    return static_cast<int>(std::lround((v * 219.0 / 255.0) / 8.0));
}

int PictureNumber(const uint8_t* bgra, uint32_t stride, uint32_t width, uint32_t height)
{
    return Level(bgra, stride, width / 4, height / 2) + 25 * Level(bgra, stride, width * 3 / 4, height / 2);
}

struct Picture {
    uint64_t time;
    int number;
};

// What the player delivers, by time and number.
class Pictures {
public:
    static uint32_t OnFrame(void* user, void* frame)
    {
        auto* self = static_cast<Pictures*>(user);
        auto* f = static_cast<IZMFrameConfig*>(frame);
        int number = -1;
        if (f->GetVideoFormat() == AV_PIX_FMT_BGRA && f->GetVideoData0())
            number = PictureNumber(f->GetVideoData0(), f->GetVideoStride0(), f->GetVideoWidth(), f->GetVideoHeight());
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_list.push_back({f->GetFrameTime(), number});
        return 1;
    }
    std::vector<Picture> List()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_list;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_list.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_list.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Picture> m_list;
};

// The picture shown while parked.
Picture Shown(IZMPlayer2* p, Pictures& pictures)
{
    pictures.Clear();
    if (p->ShowVideoFrame() != 1 || pictures.Count() == 0)
        return {0, -1};
    return pictures.List().back();
}

IZMPlayer2* OpenWithPictures(const QString& path, Pictures& pictures)
{
    IZMPlayer2* p = OpenPlayer(path);
    if (p)
        p->SetVideoFrameHandle(&Pictures::OnFrame, &pictures);
    return p;
}

// The number of the first picture at or after `target`, picture 0 being at `first`.
int NumberAtOrAfter(uint64_t target, uint64_t first)
{
    return target <= first ? 0 : static_cast<int>((target - first + kFrame - 1) / kFrame);
}

// Times asked for: the start, early and mid-GOP, a picture before a key
// frame, on it, and past the last one.
const uint64_t kTargets[] = {0, 500000, 4000000, 9960000, 10000000, 12500000, 19500000, 20300000};

} // namespace

class KeyFrameSeek : public ::testing::Test {
protected:
    SilentOutput silent;
};

// Parked and while playing: the first picture after a seek is the one at
// (or the first after) the time asked for, never the next key frame's.
TEST_F(KeyFrameSeek, PlayerShowsThePictureAtTheAskedTime)
{
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.name);
        const QString clip = Make(s);
        ASSERT_FALSE(clip.isEmpty());
        Pictures pictures;
        CZMRef<IZMPlayer2> p(OpenWithPictures(clip, pictures));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->CanSeek(), 1u);
        ASSERT_EQ(p->Pause(), 1u);
        const Picture first = Shown(p.get(), pictures);
        ASSERT_EQ(first.number, 0);
        uint64_t onScreen = first.time;
        for (uint64_t target : kTargets) {
            SCOPED_TRACE(target);
            ASSERT_EQ(p->Seek(target), 1u);
            const Picture shown = Shown(p.get(), pictures);
            const int expected = NumberAtOrAfter(target, first.time);
            EXPECT_EQ(shown.number, expected);
            EXPECT_GE(shown.time, target);
            EXPECT_LT(shown.time, target + kFrame);
            EXPECT_EQ(shown.time, first.time + uint64_t(expected) * kFrame);
            onScreen = shown.time;
        }
        // While playing: the first picture delivered after the seek comes at
        // once. Playing may deliver pictures from where it was until the
        // seek takes hold (the parked one again as it starts, on a busy
        // machine one or two more): those lie at or after the picture on
        // screen before the seek, and each seek here goes back from there.
        ASSERT_EQ(p->Play(), 1u);
        for (uint64_t target : {uint64_t(12500000), uint64_t(4000000)}) {
            SCOPED_TRACE(target);
            pictures.Clear();
            ASSERT_LT(target, onScreen);
            ASSERT_EQ(p->Seek(target), 1u);
            const auto sought = [&] {
                std::vector<Picture> after;
                for (const Picture& d : pictures.List()) {
                    if (d.time < onScreen)
                        after.push_back(d);
                    else
                        EXPECT_TRUE(after.empty()) << "picture " << d.number << " from before the seek came after it";
                }
                return after;
            };
            ASSERT_TRUE(WaitUntil([&] { return !sought().empty(); }, kPatience));
            const Picture shown = sought().front();
            EXPECT_EQ(shown.number, NumberAtOrAfter(target, first.time));
            onScreen = shown.time;
        }
    }
}

// On the engine clock stepped by hand (no sound: the clock is the engine's):
// after a seek the pictures go on one a step from the asked time, in order.
TEST_F(KeyFrameSeek, PlayerGoesOnFromTheAskedTimeOnTheEngineClock)
{
    for (const Source& base : kSources) {
        Source s = base;
        s.sound = false;
        const QString file = QString("mute_") + s.file;
        const QByteArray name = file.toUtf8();
        s.file = name.constData();
        SCOPED_TRACE(s.name);
        const QString clip = Make(s);
        ASSERT_FALSE(clip.isEmpty());
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        Pictures pictures;
        CZMRef<IZMPlayer2> p(OpenWithPictures(clip, pictures));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->HasAudio(), 0u);
        ASSERT_EQ(p->Pause(), 1u);
        const Picture first = Shown(p.get(), pictures);
        ASSERT_EQ(first.number, 0);
        const uint64_t target = 14000000;
        ASSERT_EQ(p->Seek(target), 1u);
        pictures.Clear();
        ASSERT_EQ(p->Play(), 1u);
        ASSERT_TRUE(WaitUntil([&] { return pictures.Count() >= 1; }, kPatience));
        for (size_t n = 1; n < 6; ++n) {
            clock.Advance(kFrame);
            ASSERT_TRUE(WaitUntil([&] { return pictures.Count() > n; }, kPatience)) << "picture " << n;
        }
        const std::vector<Picture> list = pictures.List();
        const int expected = NumberAtOrAfter(target, first.time);
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].number, expected + int(i)) << i;
            EXPECT_EQ(list[i].time, first.time + uint64_t(expected + int(i)) * kFrame) << i;
        }
        EXPECT_EQ(p->Close(), 1u);
    }
}

// A seek far past its key picture decodes the pictures in between on the
// codec's frame threads: the picture it shows is, byte for byte, the one
// that stepping there one picture at a time from the key picture shows.
// At 100 pictures a second the steps there take no longer than the times.
TEST_F(KeyFrameSeek, FarSeekShowsThePictureSteppingThereShows)
{
    constexpr uint64_t kPeriod = 10000;
    const QString clip = pipetest::MakeMedia(
        "textured_sparse_h264.ts",
        {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=100:duration=1", "-c:v", "libx264", "-x264-params",
         "keyint=250:min-keyint=250:scenecut=0:bframes=3:b-pyramid=normal", "-pix_fmt", "yuv420p", "-an", "-f",
         "mpegts"});
    ASSERT_FALSE(clip.isEmpty());
    for (const int pictures : {30, 77}) {
        SCOPED_TRACE(pictures);
        Recorder far;
        CZMRef<IZMPlayer2> p(OpenPlayer(clip));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &far), 1u);
        ASSERT_EQ(p->Pause(), 1u);
        const uint64_t first = Shown(p.get(), far).time;
        const uint64_t target = first + uint64_t(pictures) * kPeriod;
        ASSERT_EQ(p->Seek(target), 1u);
        const Delivered sought = Shown(p.get(), far);
        ASSERT_EQ(sought.time, target);
        const std::vector<uint8_t> soughtPixels = far.LastPixels();
        ASSERT_EQ(soughtPixels.size(), size_t(kWidth) * kHeight * 4);
        // It goes on from there, by steps and playing.
        for (int k = 1; k <= 2; ++k) {
            far.Clear();
            ASSERT_EQ(p->FrameStep(1), 1u);
            ASSERT_TRUE(WaitUntil([&] { return far.Count() >= 1; }, kPatience));
            EXPECT_EQ(far.Frames().front().time, target + uint64_t(k) * kPeriod) << "step " << k;
        }
        far.Clear();
        ASSERT_EQ(p->Play(), 1u);
        ASSERT_TRUE(WaitUntil([&] { return far.Count() >= 3; }, kPatience));
        EXPECT_EQ(far.Frames().front().time, target + 3 * kPeriod) << "playing";
        EXPECT_EQ(p->Close(), 1u);

        Recorder stepped;
        CZMRef<IZMPlayer2> q(OpenPlayer(clip));
        ASSERT_TRUE(q);
        ASSERT_EQ(q->SetVideoFrameHandle(&Recorder::OnFrame, &stepped), 1u);
        ASSERT_EQ(q->Pause(), 1u);
        ASSERT_EQ(Shown(q.get(), stepped).time, first);
        stepped.Clear();
        ASSERT_EQ(q->FrameStep(pictures), 1u);
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::vector<Delivered> frames = stepped.Frames();
                return !frames.empty() && frames.back().time >= target;
            },
            kPatience));
        EXPECT_EQ(stepped.Frames().back().time, target);
        EXPECT_TRUE(stepped.LastPixels() == soughtPixels) << "the picture differs from the one stepped to";
        EXPECT_EQ(q->Close(), 1u);
    }
}

namespace {

// Times of the decoded pictures of a file's video, in seconds from the
// file's start, as ffprobe gives them.
std::vector<double> PictureTimes(const QString& path)
{
    QByteArray out;
    testsupport::runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "frame=pts_time", "-of", "csv=p=0", path},
                            &out);
    QByteArray start;
    testsupport::runProgram("ffprobe", {"-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0", path},
                            &start);
    const double origin = start.trimmed().toDouble();
    std::vector<double> times;
    for (const QByteArray& line : out.split('\n')) {
        bool ok = false;
        const double t = line.split(',').first().trimmed().toDouble(&ok); // side data adds fields
        if (ok)
            times.push_back(t - origin);
    }
    return times;
}

// The numbers of every picture ffmpeg decodes from a file, in order.
std::vector<int> PictureNumbers(const QString& path)
{
    QByteArray out;
    testsupport::runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", path, "-fps_mode",
                                       "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra", "-"},
                            &out);
    const int size = kWidth * kHeight * 4;
    std::vector<int> numbers;
    for (int at = 0; at + size <= out.size(); at += size)
        numbers.push_back(PictureNumber(reinterpret_cast<const uint8_t*>(out.constData() + at), kWidth * 4, kWidth,
                                   kHeight));
    return numbers;
}

} // namespace

// A split keeps the pictures of its range, counted and numbered as ffmpeg
// decodes them from the source, the first where it lies after the split start.
TEST(KeyFrameSplit, KeepsThePicturesOfTheRange)
{
    struct Range {
        double start, length;
    };
    const Range ranges[] = {{4.0, 5.0}, {12.5, 5.0}, {9.96, 1.0}};
    int n = 0;
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.name);
        const QString in = Make(s);
        ASSERT_FALSE(in.isEmpty());
        const std::vector<double> times = PictureTimes(in);
        ASSERT_EQ(times.size(), 525u);
        for (const Range& r : ranges) {
            SCOPED_TRACE(testing::Message() << "from " << r.start << " for " << r.length);
            std::vector<int> expected;
            for (size_t i = 0; i < times.size(); ++i)
                if (times[i] >= r.start - 1e-4 && times[i] <= r.start + r.length + 1e-4)
                    expected.push_back(int(i));
            pipetest::Conversion how;
            how.split = true;
            how.splitStart = static_cast<uint64_t>(std::llround(r.start * 1e6));
            how.splitLength = static_cast<uint64_t>(std::llround(r.length * 1e6));
            const QString out = pipetest::ScratchPath(QString("sparse_split%1.mp4").arg(n++));
            const pipetest::ConversionResult result = pipetest::Convert(in, out, how);
            ASSERT_EQ(result.opened, 1u);
            ASSERT_EQ(result.splitAccepted, 1u);
            EXPECT_EQ(result.completed, 1u);
            EXPECT_EQ(result.stopped, 1u);
            EXPECT_EQ(PictureNumbers(out), expected);
            // Each picture keeps its place from the split start on.
            ASSERT_FALSE(expected.empty());
            EXPECT_NEAR(pipetest::FirstPacketSeconds(out, "video"), times[size_t(expected.front())] - r.start, 0.002);
        }
    }
}

// A split whose range lies after the last picture, where the sound goes on:
// that picture stays on screen there, so the output starts with it and is
// whole, never an output without its pictures.
TEST(KeyFrameSplit, ARangeAfterThePicturesKeepsTheLastOne)
{
    struct Case {
        const char* name;
        const char* file;
        const char* format;
    };
    const Case cases[] = {{"TS", "shortvideo.ts", "mpegts"}, {"MP4", "shortvideo.mp4", "mp4"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = pipetest::MakeMedia(
            c.file, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100:duration=8", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                     "-c:a", "aac", "-f", c.format});
        ASSERT_FALSE(in.isEmpty());
        pipetest::Conversion whole, late;
        late.split = true;
        late.splitStart = 4000000;
        late.splitLength = 3000000;
        const pipetest::ConversionResult plain =
            pipetest::Convert(in, pipetest::ScratchPath(QString("shortvideo_whole%1.mp4").arg(n)), whole);
        EXPECT_EQ(plain.stopped, 1u);
        const QString out = pipetest::ScratchPath(QString("shortvideo_late%1.mp4").arg(n++));
        const pipetest::ConversionResult r = pipetest::Convert(in, out, late);
        ASSERT_EQ(r.opened, 1u);
        ASSERT_EQ(r.hasVideo, 1u);
        ASSERT_EQ(r.splitAccepted, 1u);
        EXPECT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, 1u);
        EXPECT_GE(pipetest::PacketCount(out, "video"), 1) << "an output without its pictures";
    }
}
