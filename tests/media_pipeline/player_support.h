#pragma once
// Shared pieces of the player tests: media whose pictures carry their own
// number, a recorder of what the frame callbacks deliver, and waits.
#include "audioout/izmaudioout.h"
#include "audioout/zmmanualaudioout.h"
#include "base/zmclock.h"
#include "pipeline/izmplayer.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace playertest {

// Pictures whose grey level is 16 + 4 * frame number (25 fps, 64x48, key
// frame every 10 pictures) with a 440 Hz tone; seconds of each as asked.
// bFrames: lossy, with three B pictures between references.
QString NumberedClip(const QString& name, double videoSeconds, double audioSeconds, bool bFrames = false);
// The frame number a delivered BGRA picture carries (its centre pixel).
int NumberOf(const uint8_t* bgra, uint32_t stride, uint32_t width, uint32_t height);

// A subtitle file with one cue from 0 to 2 s.
QString WriteSrt(const QString& name, const char* text);
// A grey 320x240 clip of 2 s with a tone (unless told otherwise) and the
// subtitle file as its own stream.
QString GreyClip(const QString& srt, bool sound = true);
// Pixels of a BGRA picture (rows packed) that pass a test.
int CountPixels(const std::vector<uint8_t>& bgra, const std::function<bool(int b, int g, int r)>& pass);
bool White(int b, int g, int r);
bool Green(int b, int g, int r);
bool Red(int b, int g, int r);

struct Delivered {
    uint64_t time = 0;
    int number = -1;
    int clock = -1; // the picture clock it carries, in hundredths
    uint32_t width = 0, height = 0, format = 0;
    std::chrono::steady_clock::time_point at;
};

// Records every picture the player delivers; a hook may call back into the
// player from the worker.
class Recorder {
public:
    static uint32_t OnFrame(void* user, void* frame);
    std::vector<Delivered> Frames();
    size_t Count();
    std::vector<uint8_t> LastPixels(); // BGRA, rows packed
    void Clear();
    std::function<void(const Delivered&)> hook;

private:
    std::mutex m_mutex;
    std::vector<Delivered> m_frames;
    std::vector<uint8_t> m_last;
};

// The picture delivered when the parked player shows its frame (none: a
// picture without a clock).
Delivered Shown(IZMPlayer2* p, Recorder& rec);

// A player opened on a file (flags 0xFFFFFFFF unless told otherwise).
IZMPlayer2* OpenPlayer(const QString& path, uint32_t flags = 0xFFFFFFFF, uint32_t width = 0,
                       uint32_t height = 0, uint32_t rate = 0, uint32_t channels = 0);

// Polls until `done` holds; false after `limit`. Waits for an event take
// kPatience: a loaded machine with the sanitizers may take many times the
// media's own pace, and only a hang comes near a minute.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
constexpr std::chrono::seconds kPatience{60};

// Playing goes on until the worker takes a seek: a seek asked while playing
// may be preceded by a few more pictures of the run before it, though by
// none once Seek has returned (at `returned`). The index in `frames` of the
// seek's first picture (frames.size(): none yet): those from `from` (at
// least 1) on that came before `returned`, each one `follows` the picture
// before it, are the run's.
size_t SeekPictureIndex(const std::vector<Delivered>& frames, size_t from,
                        std::chrono::steady_clock::time_point returned,
                        const std::function<bool(const Delivered& before, const Delivered& next)>& follows);

// Plays `path` in a second player until it has delivered `pictures`
// pictures: the time in which a player that runs would have moved on,
// measured by one that does (a fixed wait is too short on a loaded machine
// and needlessly long on a quiet one). False when they do not come.
bool TwinHasPlayed(const QString& path, size_t pictures);

// Drives a player that runs on `clock` (the engine clock, no sound) picture
// by picture: after the first picture, which comes at once, moves the clock
// by `step` and waits for the next one, until `pictures` have come. Returns
// the steps taken, or -1 when a step brings no picture (waits are kPatience,
// so the machine's load does not matter: the pace is read off the clock).
int StepPictures(ZMManualClock& clock, Recorder& rec, size_t pictures, uint64_t step);
// The same until `done` holds.
int StepPictures(ZMManualClock& clock, Recorder& rec, const std::function<bool()>& done, uint64_t step);

// Threads of this process (from /proc/self/task).
// The engine's sound output through ALSA's "pulse" device: with a
// PrivateSoundServer running, its sink.
ZMAudioOutMaker PulseOutMaker();

int ThreadCount();
// The count before a test starts threads of its own.
int BaselineThreadCount();

// Every sound output opened while it lives is driven by hand: its samples
// are played only as the test moves the position on.
class HandPlayedSound {
public:
    HandPlayedSound();

    ZMManualAudioOut* Output();
    // Plays the output on to `samples` since the start: the buffers that
    // end by then are handed back as played, waiting for the renderer to
    // queue them. False when the renderer queues nothing more.
    bool PlayTo(uint64_t samples);
    // What PlayTo has played so far, as the output's first channel at its
    // rate, in 16 bits; the output's rate.
    std::vector<int16_t> Played();
    uint32_t Rate();

private:
    static IZMAudioOut* Make(void* user, const ZMAudioOutFormat& f, ZMAudioOutDoneFn done, void* doneUser);
    // Keeps the first channel of `frames` frames about to be played.
    void Keep(const uint8_t* data, uint64_t frames);

    std::mutex m_mutex;
    std::vector<ZMManualAudioOut*> m_made; // owned by their renderers
    ZMAudioOutFormat m_format;
    uint64_t m_played = 0;
    std::vector<int16_t> m_samples; // what was played, its first channel
    ZMScopedAudioOutMaker m_scope;
};

// The silent real-time output, whatever sound devices the machine has.
class SilentOutput {
public:
    SilentOutput();

private:
    ZMScopedAudioOutMaker m_maker;
};

}  // namespace playertest
