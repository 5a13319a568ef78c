/*
 * Builds the numbered and grey test clips, opens players on them and records what they deliver. A
 * clip carries its frame number as a grey level, which Recorder::OnFrame turns back into a number
 * on the delivering thread and stores under a mutex; the test thread reads copies of that record.
 * The waiting helpers poll such state rather than sleeping for a fixed time, and StepPictures
 * combines them with a hand-moved clock. HandPlayedSound does the same for sound: its maker keeps
 * each output it creates, and PlayTo then plays that output's buffers on request.
 */
#include "player_support.h"

#include "audioout/zmalsaaudioout.h"
#include "audioout/zmnullaudioout.h"
#include "base/izmframeconfig.h"
#include "base/izmstream.h"
#include "picture_clock.h"
#include "pipeline_support.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace playertest {

QString NumberedClip(const QString& name, double videoSeconds, double audioSeconds, bool bFrames)
{
    QStringList args{"-f", "lavfi", "-i",
                     QString("color=black:size=64x48:rate=25:duration=%1").arg(videoSeconds)};
    if (audioSeconds > 0)
        args << "-f" << "lavfi" << "-i"
             << QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(audioSeconds);
    // Four luma levels per picture leave room for rounding and light coding loss. Luma must stay
    // within 16 to 235 to be read back: the last picture of a 2 s clip, N = 49, has 212.
    args << "-vf" << "geq=lum='16+4*N':cb=128:cr=128" << "-c:v" << "libx264";
    // Equal keyint and min-keyint with scenecut off pin the key pictures to 0, 10, 20 and so on,
    // which the fast seek expectations rely on; b-adapt=0 likewise fixes the B picture pattern.
    if (bFrames)
        args << "-qp" << "4" << "-x264-params" << "keyint=10:min-keyint=10:scenecut=0:bframes=3:b-adapt=0";
    else
        args << "-qp" << "0" << "-x264-params" << "keyint=10:min-keyint=10:scenecut=0";
    args << "-pix_fmt" << "yuv420p";
    if (audioSeconds > 0)
        args << "-c:a" << "aac";
    return pipetest::MakeMedia(name, args);
}

int NumberOf(const uint8_t* bgra, uint32_t stride, uint32_t width, uint32_t height)
{
    // Byte 1 of a BGRA pixel is green; on a grey picture any channel would do. Picture 25 has luma
    // 116, which becomes about 116 here, and 116 * 219 / 255 / 4 = 24.9 rounds back to 25.
    const uint8_t v = bgra[static_cast<size_t>(height / 2) * stride + (width / 2) * 4 + 1];
    // BGRA from limited-range luma: v = (Y - 16) * 255 / 219.
    return static_cast<int>(std::lround(v * 219.0 / 255.0 / 4.0));
}

QString WriteSrt(const QString& name, const char* text)
{
    const QString path = pipetest::ScratchPath(name);
    QFile f(path);
    // An empty path tells the caller that the file could not be written.
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QByteArray("1\n00:00:00,000 --> 00:00:02,000\n") + text + "\n\n");
    return path;
}

QString GreyClip(const QString& srt, bool sound)
{
    QStringList args{"-f", "lavfi", "-i", "color=gray:size=320x240:rate=25:duration=2"};
    if (sound)
        args << "-f" << "lavfi" << "-i" << "sine=frequency=440:sample_rate=44100:duration=2";
    args << "-i" << srt << "-map" << "0:v";
    if (sound)
        args << "-map" << "1:a" << "-c:a" << "libvorbis";
    // The subtitle file is the last input, so its index depends on the sound: 2 after picture and
    // tone, 1 after the picture alone.
    args << "-map" << QString("%1:s").arg(sound ? 2 : 1) << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-c:s"
         << "srt";
    return pipetest::MakeMedia(sound ? "grey.mkv" : "grey_mute.mkv", args);
}

int CountPixels(const std::vector<uint8_t>& bgra, const std::function<bool(int b, int g, int r)>& pass)
{
    int n = 0;
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
        n += pass(bgra[i], bgra[i + 1], bgra[i + 2]) ? 1 : 0;
    return n;
}

// The three tests exclude each other, and blended edge pixels may pass none of them, so callers
// compare counts with a low threshold rather than an exact area.
bool White(int b, int g, int r) { return b > 220 && g > 220 && r > 220; }
bool Green(int b, int g, int r) { return g > 180 && r < 90 && b < 90; }
bool Red(int b, int g, int r) { return r > 180 && g < 90 && b < 90; }

uint32_t Recorder::OnFrame(void* user, void* frame)
{
    auto* r = static_cast<Recorder*>(user);
    auto* f = static_cast<IZMFrameConfig*>(frame);
    Delivered d;
    d.time = f->GetFrameTime();
    d.width = f->GetVideoWidth();
    d.height = f->GetVideoHeight();
    d.format = f->GetVideoFormat();
    d.at = std::chrono::steady_clock::now();
    // For other formats number and clock stay -1, and m_last keeps the picture before.
    if (d.format == AV_PIX_FMT_BGRA && f->GetVideoData0()) {
        d.number = NumberOf(f->GetVideoData0(), f->GetVideoStride0(), d.width, d.height);
        d.clock = pictureclock::ReadBgra(f->GetVideoData0(), int(d.width), int(d.height), int(f->GetVideoStride0()))
                      .value_or(-1);
    }
    {
        std::lock_guard<std::mutex> lock(r->m_mutex);
        r->m_frames.push_back(d);
        if (d.format == AV_PIX_FMT_BGRA && f->GetVideoData0()) {
            // Rows are copied one by one because the stride may be wider than width * 4;
            // LastPixels promises packed rows.
            r->m_last.resize(size_t(d.width) * d.height * 4);
            for (uint32_t y = 0; y < d.height; ++y)
                std::copy_n(f->GetVideoData0() + size_t(y) * f->GetVideoStride0(), d.width * 4,
                            r->m_last.data() + size_t(y) * d.width * 4);
        }
    }
    // Called after the lock is released, so a hook may use Count() or Frames() without deadlock.
    // The hook itself is read without the lock: set it while no pictures are arriving.
    if (r->hook)
        r->hook(d);
    return 1;
}

std::vector<Delivered> Recorder::Frames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

size_t Recorder::Count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.size();
}

std::vector<uint8_t> Recorder::LastPixels()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
}

// Leaves m_last alone, so LastPixels still returns the earlier picture until another BGRA one
// arrives.
void Recorder::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
}

// Returns a player the caller must release, or null if the player, the stream or the opening
// fails. The local stream reference is dropped in either case.
IZMPlayer2* OpenPlayer(const QString& path, uint32_t flags, uint32_t width, uint32_t height, uint32_t rate,
                       uint32_t channels)
{
    IZMPlayer2* p = CZMBase::NewPlayer(flags);
    if (!p)
        return nullptr;
    IZMStream* s = CZMBase::NewFile(path.toUtf8().constData(), 0);
    const uint32_t ok = s ? p->OpenEx(s, width, height, rate, channels) : 0;
    if (s)
        s->Release();
    if (ok != 1) {
        p->Release();
        return nullptr;
    }
    return p;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it is checked at least once and an event
    // during the last sleep still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

size_t SeekPictureIndex(const std::vector<Delivered>& frames, size_t from,
                        std::chrono::steady_clock::time_point returned,
                        const std::function<bool(const Delivered& before, const Delivered& next)>& follows)
{
    // Starts at 1 or later because each picture is compared with the one before. With `from` 12
    // and numbers 11, 12, 13, 38 at indexes 11 to 14, the first two checks pass if they came
    // before `returned`, and the result is 14. Compare the result with the count before indexing.
    size_t i = std::max<size_t>(from, 1);
    while (i < frames.size() && frames[i].at < returned && follows(frames[i - 1], frames[i]))
        ++i;
    return i;
}

bool TwinHasPlayed(const QString& path, size_t pictures)
{
    Recorder twin;
    IZMPlayer2* p = OpenPlayer(path);
    if (!p)
        return false;
    p->SetVideoFrameHandle(&Recorder::OnFrame, &twin);
    const bool played = p->Play() == 1 && WaitUntil([&] { return twin.Count() >= pictures; }, kPatience);
    // The player is closed and released before `twin` goes out of scope, since its callback writes
    // there.
    p->Close();
    p->Release();
    return played;
}

int StepPictures(ZMManualClock& clock, Recorder& rec, size_t pictures, uint64_t step)
{
    return StepPictures(clock, rec, [&] { return rec.Count() >= pictures; }, step);
}

int StepPictures(ZMManualClock& clock, Recorder& rec, const std::function<bool()>& done, uint64_t step)
{
    if (!WaitUntil([&] { return rec.Count() >= 1; }, kPatience))
        return -1;
    int steps = 0;
    while (!done()) {
        // Counted before the clock moves; otherwise a picture delivered at once would be missed
        // and the wait would run out. Fifty pictures at one per step give 49 steps, and a burst
        // gives fewer.
        const size_t before = rec.Count();
        clock.Advance(step);
        ++steps;
        if (!WaitUntil([&] { return rec.Count() > before; }, kPatience))
            return -1;
    }
    return steps;
}

int BaselineThreadCount()
{
    // A sanitizer may start a helper thread of its own with the first thread
    // the process makes: let that happen before counting.
    std::thread([] {}).join();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ThreadCount();
}

ZMAudioOutMaker PulseOutMaker()
{
    return ZMAudioOutMaker{[](void*, const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* user) {
                               return ZMAlsaAudioOut::Open("pulse", format, done, user);
                           },
                           nullptr};
}

int ThreadCount()
{
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

namespace {
IZMAudioOut* MakeSilent(void*, const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser)
{
    return ZMNullAudioOut::Open(format, done, doneUser);
}
}  // namespace

SilentOutput::SilentOutput() : m_maker(ZMAudioOutMaker{&MakeSilent, nullptr}) {}

Delivered Shown(IZMPlayer2* p, Recorder& rec)
{
    // Cleared first so an earlier picture cannot pass for this one; on failure the result has
    // number -1.
    rec.Clear();
    if (p->ShowVideoFrame() != 1 || rec.Count() == 0)
        return {};
    return rec.Frames().back();
}

// m_scope is the last member, so the mutex and lists exist before `this` is handed to the maker
// and outlive the scope.
HandPlayedSound::HandPlayedSound() : m_scope(ZMAudioOutMaker{&HandPlayedSound::Make, this}) {}

ZMManualAudioOut* HandPlayedSound::Output()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_made.empty() ? nullptr : m_made.back();
}

bool HandPlayedSound::PlayTo(uint64_t samples)
{
    ZMManualAudioOut* out = Output();
    if (!out)
        return false;
    const uint32_t frameBytes = m_format.BytesPerFrame();
    // m_played carries over between calls, so `samples` is an absolute position. With buffers of
    // 1024, PlayTo(2500) completes two (2048); the third would end at 3072, so it stays queued and
    // only the position moves to 2500.
    while (m_played < samples) {
        if (!WaitUntil([&] { return out->QueuedCount() > 0; }, kPatience))
            return false;
        const uint64_t length = out->QueuedBytes(0) / frameBytes;
        if (m_played + length > samples)
            break;
        // The samples are copied before CompleteNext hands the buffer back, after which it may be
        // refilled. The position moves first too, so a completion handler already finds it at the
        // buffer's end.
        Keep(out->QueuedData(0), length);
        out->SetSampleTime(m_played + length);
        if (!out->CompleteNext())
            return false;
        m_played += length;
    }
    out->SetSampleTime(samples);
    return true;
}

void HandPlayedSound::Keep(const uint8_t* data, uint64_t frames)
{
    const uint32_t frameBytes = m_format.BytesPerFrame();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (uint64_t i = 0; data && i < frames; ++i) {
        // Channels are interleaved, so the first one sits at the start of each frame.
        const uint8_t* at = data + i * frameBytes;
        int16_t v = 0;
        switch (m_format.sampleFormat) {
        case AV_SAMPLE_FMT_U8:
            // Unsigned 8-bit silence is 128: 0 becomes -32768 and 255 becomes 32512.
            v = int16_t((int(at[0]) - 128) << 8);
            break;
        case AV_SAMPLE_FMT_S16:
            std::memcpy(&v, at, 2);
            break;
        case AV_SAMPLE_FMT_S32: {
            int32_t s32 = 0;
            std::memcpy(&s32, at, 4);
            v = int16_t(s32 >> 16);
            break;
        }
        case AV_SAMPLE_FMT_FLT: {
            float f = 0;
            std::memcpy(&f, at, 4);
            // Clamped before scaling, as a float sample beyond 1.0 would not fit in 16 bits.
            v = int16_t(std::max(-1.0f, std::min(1.0f, f)) * 32767);
            break;
        }
        default:
            break;
        }
        // An unhandled format adds a zero, so the list still holds one entry per frame.
        m_samples.push_back(v);
    }
}

std::vector<int16_t> HandPlayedSound::Played()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

uint32_t HandPlayedSound::Rate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_format.sampleRate;
}

IZMAudioOut* HandPlayedSound::Make(void* user, const ZMAudioOutFormat& f, ZMAudioOutDoneFn done, void* doneUser)
{
    auto* self = static_cast<HandPlayedSound*>(user);
    auto* out = new ZMManualAudioOut(f, done, doneUser);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_made.push_back(out);
    // Stored under the same lock as the pointer, so once Output() returns an output, the format is
    // set and belongs to that latest one.
    self->m_format = f;
    return out;
}

}  // namespace playertest
