#include "audioout/zmalsaaudioout.h"

#include "audioout/zmsoundthreadpriority.h"
#include "base/zmbase.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {
// ALSA reports open failures of absent cards on stderr; send them to the
// engine log instead.
void QuietAlsaErrors(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    (void)file;
    (void)line;
    (void)function;
    (void)err;
    // ALSA's messages carry no line end; the engine's log lines do.
    char message[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof message, fmt ? fmt : "", args);
    va_end(args);
    CZMBase::DebugLog("alsa: %s\n", message);
}

snd_pcm_format_t AlsaFormat(uint32_t sampleFormat)
{
    switch (sampleFormat) {
    case AV_SAMPLE_FMT_U8:
        return SND_PCM_FORMAT_U8;
    case AV_SAMPLE_FMT_S16:
        return SND_PCM_FORMAT_S16;
    case AV_SAMPLE_FMT_S32:
        return SND_PCM_FORMAT_S32;
    case AV_SAMPLE_FMT_FLT:
        return SND_PCM_FORMAT_FLOAT;
    default:
        return SND_PCM_FORMAT_UNKNOWN;
    }
}

// Two seconds of sound in the device, in four periods, as a sound server's
// own clients keep. A desktop under load leaves the writer thread, the
// player's loop and the sound server without the processor for a few hundred
// milliseconds at a time, now and then for more than a second: a tenth of a
// second was heard as gaps, and one second still now and then.
constexpr unsigned kLatencyUs = 2000000;

// The device starts once this much is written, not only when its buffer is
// full: the renderer keeps less than a buffer in flight and waits for it to
// play. A sound server that waits for the start threshold again after running
// dry (PulseAudio prebuffers that much) would otherwise never play on.
constexpr unsigned kStartUs = 250000;

// Sets the start threshold: at most a period, at most a quarter second.
// Returns it in frames; 0 when the device refuses.
snd_pcm_uframes_t StartEarly(snd_pcm_t* pcm, unsigned sampleRate)
{
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_uframes_t periodSize = 0;
    if (snd_pcm_get_params(pcm, &bufferSize, &periodSize) < 0 || periodSize == 0)
        return 0;
    const snd_pcm_uframes_t start = std::max<snd_pcm_uframes_t>(
        1, std::min<snd_pcm_uframes_t>(periodSize, uint64_t(sampleRate) * kStartUs / 1000000));
    snd_pcm_sw_params_t* sw = nullptr;
    if (snd_pcm_sw_params_malloc(&sw) < 0)
        return 0;
    const bool set = snd_pcm_sw_params_current(pcm, sw) == 0 &&
                     snd_pcm_sw_params_set_start_threshold(pcm, sw, start) == 0 && snd_pcm_sw_params(pcm, sw) == 0;
    snd_pcm_sw_params_free(sw);
    return set ? start : 0;
}

// The device's period in frames; 0 when it cannot say.
snd_pcm_uframes_t PeriodOf(snd_pcm_t* pcm)
{
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_uframes_t periodSize = 0;
    return snd_pcm_get_params(pcm, &bufferSize, &periodSize) < 0 ? 0 : periodSize;
}

// Opens the device on a raised thread of its own: a sound server's client
// library starts the thread that carries our sound to the server while the
// device opens, and that thread inherits the opener's priority. Starved of
// the processor, it held sound back from the server for over a second.
int OpenRaised(snd_pcm_t** pcm, const char* device)
{
    int result = -1;
    try {
        std::thread opener([&] {
            ZMRaiseSoundThreadPriority();
            result = snd_pcm_open(pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        });
        opener.join();
    } catch (...) {
        result = snd_pcm_open(pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    }
    return result;
}
} // namespace

IZMAudioOut* ZMAlsaAudioOut::Open(const char* device, const ZMAudioOutFormat& format, ZMAudioOutDoneFn done,
                                  void* doneUser)
{
    if (!format.Valid())
        return nullptr;
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsaErrors); });

    snd_pcm_t* pcm = nullptr;
    if (OpenRaised(&pcm, device ? device : "default") < 0)
        return nullptr;
    if (snd_pcm_set_params(pcm, AlsaFormat(format.sampleFormat), SND_PCM_ACCESS_RW_INTERLEAVED,
                           format.channels, format.sampleRate, 1, kLatencyUs) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    const snd_pcm_uframes_t start = StartEarly(pcm, format.sampleRate);
    const snd_pcm_uframes_t period = PeriodOf(pcm);
    if (start == 0 || period == 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    ZMAlsaAudioOut* out = new (std::nothrow) ZMAlsaAudioOut(pcm, format, start, done, doneUser);
    if (!out) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    // The renderer queues a buffer once it holds this much, so that its
    // four buffers fill the device (at most half a second each).
    out->m_preferredFrames =
        static_cast<uint32_t>(std::min<snd_pcm_uframes_t>(period, std::max(format.sampleRate / 2, 1u)));
    snd_pcm_hw_params_t* hw = nullptr;
    if (snd_pcm_hw_params_malloc(&hw) == 0) {
        if (snd_pcm_hw_params_current(pcm, hw) == 0)
            out->m_canPause = snd_pcm_hw_params_can_pause(hw) == 1;
        snd_pcm_hw_params_free(hw);
    }
    return Launch(out);
}

ZMAlsaAudioOut::ZMAlsaAudioOut(snd_pcm_t* pcm, const ZMAudioOutFormat& format, unsigned long startFrames,
                               ZMAudioOutDoneFn done, void* doneUser)
    : ZMThreadedAudioOut(format, done, doneUser), m_pcm(pcm), m_device(pcm), m_writer(m_device, format, startFrames)
{
}

ZMAlsaAudioOut::~ZMAlsaAudioOut()
{
    ShutDown();
    snd_pcm_close(m_pcm);
}

IZMPcmDevice::State ZMAlsaAudioOut::Device::GetState()
{
    switch (snd_pcm_state(m_pcm)) {
    case SND_PCM_STATE_PREPARED:
        return kPrepared;
    case SND_PCM_STATE_RUNNING:
        return kRunning;
    case SND_PCM_STATE_DRAINING:
        return kDraining;
    case SND_PCM_STATE_PAUSED:
        return kPaused;
    case SND_PCM_STATE_XRUN:
    case SND_PCM_STATE_SETUP:
        return kRanDry;
    default:
        return kOther;
    }
}

long ZMAlsaAudioOut::Device::Avail()
{
    return snd_pcm_avail_update(m_pcm);
}

bool ZMAlsaAudioOut::Device::Delay(long* frames)
{
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(m_pcm, &delay) != 0)
        return false;
    *frames = delay;
    return true;
}

long ZMAlsaAudioOut::Device::Write(const void* data, unsigned long frames)
{
    return snd_pcm_writei(m_pcm, data, frames);
}

int ZMAlsaAudioOut::Device::Recover(int error)
{
    return snd_pcm_recover(m_pcm, error, 1);
}

void ZMAlsaAudioOut::Device::Start()
{
    snd_pcm_start(m_pcm);
}

void ZMAlsaAudioOut::Run()
{
    static const char* const kGot[] = {"unchanged", "a better nice value", "real-time round robin"};
    CZMBase::DebugLog("audio output: the device's writer runs at %s priority\n",
                      kGot[static_cast<int>(ZMRaiseSoundThreadPriority())]);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        std::vector<ZMAudioOutBuffer*> done;
        if (!m_failed &&
            !m_writer.Pass(m_queue, m_running, m_volume, ZMPcmWriter::Clock::now(), done)) {
            // A device that fails for good: hand every buffer back so that
            // no caller waits for audio that will never play.
            CZMBase::DebugLog("audio output: device failed, dropping queued audio\n");
            m_failed = true;
        }
        if (m_failed) {
            for (ZMAudioOutBuffer* b : m_writer.Drop(false))
                done.push_back(b);
            for (ZMAudioOutBuffer* b : TakeQueueLocked())
                done.push_back(b);
        }
        if (!done.empty()) {
            DeliverLocked(lock, done);
            continue;
        }
        if (!m_writer.Holding() && (m_queue.empty() || !m_running))
            m_cv.wait(lock);
        else
            m_cv.wait_for(lock, std::chrono::milliseconds(5));
    }
}

int ZMAlsaAudioOut::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running)
        return ZM_AOUT_OK;
    const snd_pcm_state_t state = snd_pcm_state(m_pcm);
    if (state == SND_PCM_STATE_PAUSED)
        snd_pcm_pause(m_pcm, 0);
    else if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SETUP)
        snd_pcm_prepare(m_pcm);
    m_running = true;
    m_cv.notify_all();
    return ZM_AOUT_OK;
}

int ZMAlsaAudioOut::Pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running)
        return ZM_AOUT_OK;
    m_running = false;
    // Without hardware pause the device plays out what it holds and then
    // runs dry; nothing written is lost and the clock stays true.
    if (m_canPause && snd_pcm_state(m_pcm) == SND_PCM_STATE_RUNNING)
        snd_pcm_pause(m_pcm, 1);
    return ZM_AOUT_OK;
}

int ZMAlsaAudioOut::GetCurrentTime(uint64_t* sampleTime)
{
    if (!sampleTime)
        return ZM_AOUT_EINVAL;
    std::lock_guard<std::mutex> lock(m_mutex);
    *sampleTime = m_writer.Position();
    return ZM_AOUT_OK;
}

int ZMAlsaAudioOut::Reset()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    snd_pcm_drop(m_pcm);
    snd_pcm_prepare(m_pcm);
    std::vector<ZMAudioOutBuffer*> dropped = m_writer.Drop(true);
    for (ZMAudioOutBuffer* b : TakeQueueLocked())
        dropped.push_back(b);
    m_failed = false;
    FinishResetLocked(lock, dropped);
    return ZM_AOUT_OK;
}

bool ZMAlsaAudioOut::PlayingOutLocked() const
{
    // A failed device plays nothing more: its buffers come back anyway.
    return !m_failed && (!m_queue.empty() || m_writer.Holding());
}
