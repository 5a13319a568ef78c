#include "audioout/zmalsaaudioout.h"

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

constexpr unsigned kLatencyUs = 100000;

// The device starts once a period is written, not only when its buffer is
// full: the renderer keeps less than a buffer in flight and waits for it to
// play. A sound server that waits for the start threshold again after running
// dry (PulseAudio prebuffers that much) would otherwise never play on.
// Returns the period in frames, 0 when the device refuses.
snd_pcm_uframes_t StartAtOnePeriod(snd_pcm_t* pcm)
{
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_uframes_t periodSize = 0;
    if (snd_pcm_get_params(pcm, &bufferSize, &periodSize) < 0 || periodSize == 0)
        return 0;
    snd_pcm_sw_params_t* sw = nullptr;
    if (snd_pcm_sw_params_malloc(&sw) < 0)
        return 0;
    const bool set = snd_pcm_sw_params_current(pcm, sw) == 0 &&
                     snd_pcm_sw_params_set_start_threshold(pcm, sw, periodSize) == 0 && snd_pcm_sw_params(pcm, sw) == 0;
    snd_pcm_sw_params_free(sw);
    return set ? periodSize : 0;
}

// Sound held this long without a frame played, while nothing more is there
// to write, is taken for a server waiting for more before it plays on.
constexpr std::chrono::milliseconds kHeldLimit(250);
} // namespace

IZMAudioOut* ZMAlsaAudioOut::Open(const char* device, const ZMAudioOutFormat& format, ZMAudioOutDoneFn done,
                                  void* doneUser)
{
    if (!format.Valid())
        return nullptr;
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsaErrors); });

    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device ? device : "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return nullptr;
    if (snd_pcm_set_params(pcm, AlsaFormat(format.sampleFormat), SND_PCM_ACCESS_RW_INTERLEAVED,
                           format.channels, format.sampleRate, 1, kLatencyUs) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    const snd_pcm_uframes_t period = StartAtOnePeriod(pcm);
    if (period == 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    ZMAlsaAudioOut* out = new (std::nothrow) ZMAlsaAudioOut(pcm, format, done, doneUser);
    if (!out) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    out->m_periodFrames = period;
    snd_pcm_hw_params_t* hw = nullptr;
    if (snd_pcm_hw_params_malloc(&hw) == 0) {
        if (snd_pcm_hw_params_current(pcm, hw) == 0)
            out->m_canPause = snd_pcm_hw_params_can_pause(hw) == 1;
        snd_pcm_hw_params_free(hw);
    }
    return Launch(out);
}

ZMAlsaAudioOut::ZMAlsaAudioOut(snd_pcm_t* pcm, const ZMAudioOutFormat& format, ZMAudioOutDoneFn done,
                               void* doneUser)
    : ZMThreadedAudioOut(format, done, doneUser), m_pcm(pcm)
{
}

ZMAlsaAudioOut::~ZMAlsaAudioOut()
{
    ShutDown();
    snd_pcm_close(m_pcm);
}

uint64_t ZMAlsaAudioOut::PositionLocked()
{
    uint64_t pos = m_lastPos;
    const snd_pcm_state_t state = snd_pcm_state(m_pcm);
    if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SETUP) {
        pos = m_written; // ran dry: everything written has played
    } else if (state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_DRAINING ||
               state == SND_PCM_STATE_PAUSED) {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(m_pcm, &delay) == 0) {
            const uint64_t d = delay > 0 ? static_cast<uint64_t>(delay) : 0;
            pos = d < m_written ? m_written - d : 0;
        }
    }
    m_lastPos = std::max(m_lastPos, std::min(pos, m_written));
    return m_lastPos;
}

bool ZMAlsaAudioOut::WriteLocked()
{
    const uint32_t frame = m_format.BytesPerFrame();
    while (m_running && !m_queue.empty()) {
        snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm);
        if (avail < 0) {
            if (snd_pcm_recover(m_pcm, static_cast<int>(avail), 1) < 0)
                return false;
            continue;
        }
        if (avail == 0)
            return true;
        ZMAudioOutBuffer* b = m_queue.front();
        const uint32_t leftBytes = b->used - m_frontOffset;
        const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(avail), leftBytes / frame);
        const uint8_t* src = b->data + m_frontOffset;
        if (m_volume < 1.0f) {
            m_scratch.assign(src, src + n * frame);
            ZMScaleAudioSamples(m_scratch.data(), static_cast<uint32_t>(n * frame), m_format.sampleFormat,
                                m_volume);
            src = m_scratch.data();
        }
        const snd_pcm_sframes_t w = snd_pcm_writei(m_pcm, src, n);
        if (w == -EAGAIN)
            return true;
        if (w < 0) {
            if (snd_pcm_recover(m_pcm, static_cast<int>(w), 1) < 0)
                return false;
            continue;
        }
        m_frontOffset += static_cast<uint32_t>(w) * frame;
        m_written += static_cast<uint64_t>(w);
        if (m_frontOffset >= b->used) {
            m_inDevice.push_back({b, m_written});
            m_queue.pop_front();
            m_frontOffset = 0;
        }
    }
    // Short streams stay below the start threshold: start them by hand.
    if (m_running && m_written > m_lastPos && snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED)
        snd_pcm_start(m_pcm);
    return true;
}

void ZMAlsaAudioOut::KeepPlayingLocked(uint64_t pos)
{
    const auto now = std::chrono::steady_clock::now();
    if (!m_running || !m_queue.empty() || m_inDevice.empty() || pos != m_heldAt) {
        m_heldAt = pos;
        m_heldSince = now;
        return;
    }
    if (now - m_heldSince < kHeldLimit)
        return;
    // The last sound of a file is often less than the start threshold: a
    // period of silence behind it lets the server play it. The clock counts
    // the silence as played, which it is.
    m_heldSince = now;
    const uint32_t frame = m_format.BytesPerFrame();
    m_scratch.assign(static_cast<size_t>(m_periodFrames) * frame, m_format.sampleFormat == AV_SAMPLE_FMT_U8 ? 0x80 : 0);
    const snd_pcm_sframes_t w = snd_pcm_writei(m_pcm, m_scratch.data(), m_periodFrames);
    if (w > 0)
        m_written += static_cast<uint64_t>(w);
    CZMBase::DebugLog("audio output: sound held at frame %llu, %ld frames of silence written behind it\n",
                      static_cast<unsigned long long>(pos), static_cast<long>(w));
}

void ZMAlsaAudioOut::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        if (!m_failed && !WriteLocked()) {
            // A device that fails for good: hand every buffer back so that
            // no caller waits for audio that will never play.
            CZMBase::DebugLog("audio output: device failed, dropping queued audio\n");
            m_failed = true;
        }
        std::vector<ZMAudioOutBuffer*> done;
        if (m_failed) {
            for (const Written& w : m_inDevice)
                done.push_back(w.buffer);
            m_inDevice.clear();
            for (ZMAudioOutBuffer* b : TakeQueueLocked())
                done.push_back(b);
            m_frontOffset = 0;
        } else {
            const uint64_t pos = PositionLocked();
            while (!m_inDevice.empty() && pos >= m_inDevice.front().end) {
                done.push_back(m_inDevice.front().buffer);
                m_inDevice.pop_front();
            }
            KeepPlayingLocked(pos);
        }
        if (!done.empty()) {
            DeliverLocked(lock, done);
            continue;
        }
        if (m_inDevice.empty() && (m_queue.empty() || !m_running))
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
    *sampleTime = PositionLocked();
    return ZM_AOUT_OK;
}

int ZMAlsaAudioOut::Reset()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    snd_pcm_drop(m_pcm);
    snd_pcm_prepare(m_pcm);
    std::vector<ZMAudioOutBuffer*> dropped;
    for (const Written& w : m_inDevice)
        dropped.push_back(w.buffer);
    m_inDevice.clear();
    for (ZMAudioOutBuffer* b : TakeQueueLocked())
        dropped.push_back(b);
    m_frontOffset = 0;
    m_written = m_lastPos = 0;
    m_failed = false;
    FinishResetLocked(lock, dropped);
    return ZM_AOUT_OK;
}

bool ZMAlsaAudioOut::PlayingOutLocked() const
{
    // A failed device plays nothing more: its buffers come back anyway.
    return !m_failed && (!m_queue.empty() || !m_inDevice.empty());
}
