#pragma once
// The playing half of a PCM output: moves queued buffers into a playback
// device as it takes them, follows what has played from the device's delay,
// hands buffers back once their last frame has played, and puts silence
// behind sound that the device holds without playing. It works over a small
// device interface (ALSA's calls), so that a device whose delay and free
// space are set by hand can stand in for a sound server.

#include "audioout/izmaudioout.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

class IZMPcmDevice {
public:
    enum State {
        kPrepared, // ready, not started
        kRunning,
        kDraining,
        kPaused,
        kRanDry, // under-run, or set up anew: everything written has played
        kOther,
    };
    virtual ~IZMPcmDevice() = default;
    virtual State GetState() = 0;
    // Frames the device takes now; a negative error code to recover from.
    virtual long Avail() = 0;
    // Frames written and not yet played; false when the device cannot say.
    virtual bool Delay(long* frames) = 0;
    // Frames taken (up to frames); -EAGAIN when none now, another negative
    // error code when the device failed.
    virtual long Write(const void* data, unsigned long frames) = 0;
    // Makes the device usable again after the error; negative when it cannot.
    virtual int Recover(int error) = 0;
    virtual void Start() = 0;
};

class ZMPcmWriter {
public:
    using Clock = std::chrono::steady_clock;
    // Sound held this long without a frame played, while nothing more is
    // there to write, is taken for a server waiting for more before it plays.
    static constexpr std::chrono::milliseconds kHeldLimit{250};
    // Recoveries from device errors within one turn.
    static constexpr int kRecoveriesPerPass = 4;

    // startFrames: the device's start threshold, the size of the silence.
    ZMPcmWriter(IZMPcmDevice& device, const ZMAudioOutFormat& format, unsigned long startFrames);

    // One turn of the output's thread at time now: writes what the device
    // takes from the front of queue (buffers written whole leave it), adds
    // the buffers whose last frame has played to played, and writes silence
    // behind held sound. false when the device failed for good.
    bool Pass(std::deque<ZMAudioOutBuffer*>& queue, bool running, float volume, Clock::time_point now,
              std::vector<ZMAudioOutBuffer*>& played);
    // Frames played since the last Reset (never moving back).
    uint64_t Position();
    // Buffers written to the device and not yet handed back.
    bool Holding() const { return !m_inDevice.empty(); }
    // Forgets what is in the device (after the device dropped it) and
    // returns those buffers; the clock goes back to 0 when restart is set.
    std::vector<ZMAudioOutBuffer*> Drop(bool restart);

private:
    bool Write(std::deque<ZMAudioOutBuffer*>& queue, bool running, float volume);
    void KeepPlaying(uint64_t pos, bool running, bool queueEmpty, Clock::time_point now);

    struct Written {
        ZMAudioOutBuffer* buffer;
        uint64_t end; // frame position at which its last frame has played
    };

    IZMPcmDevice& m_device;
    ZMAudioOutFormat m_format;
    unsigned long m_startFrames;
    uint32_t m_frontOffset = 0; // bytes of the front buffer already written
    uint64_t m_written = 0;     // frames written since the last restart
    uint64_t m_lastPos = 0;
    std::deque<Written> m_inDevice;
    bool m_holding = false; // the device held our sound at the last turn
    uint64_t m_heldAt = 0;  // the position then, and since when
    Clock::time_point m_heldSince;
    std::vector<uint8_t> m_scratch;
};
