#pragma once
// A small audio output with the buffer / enqueue / buffer-done / sample-clock
// model the engine's queue renderer is written against. Three implementations:
// ALSA, a null output that consumes buffers at the pace of the engine clock
// when no sound device opens, and a hand-driven one for tests.
//
// Calls return 0 on success and a negative error code otherwise.

#include <cstdint>

// Packed PCM only: sampleFormat is an AVSampleFormat among U8, S16, S32, FLT;
// one or two channels.
struct ZMAudioOutFormat {
    uint32_t sampleFormat = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;

    uint32_t BytesPerSample() const;
    uint32_t BytesPerFrame() const { return BytesPerSample() * channels; }
    bool Valid() const; // a supported format, rate > 0, 1 or 2 channels
};

// One buffer of the output. The caller fills data and sets used (bytes, a
// whole number of frames) before Enqueue; the output owns the memory.
struct ZMAudioOutBuffer {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;
};

// Called once for every enqueued buffer when the output has played it (or
// dropped it in Reset/Stop), on the output's own thread (for Reset and an
// immediate Stop: on the thread that called them).
typedef void (*ZMAudioOutDoneFn)(void* user, ZMAudioOutBuffer* buffer);

enum : int {
    ZM_AOUT_OK = 0,
    ZM_AOUT_EINVAL = -22,   // bad argument (unknown buffer, used beyond capacity, part frame)
    ZM_AOUT_ESTATE = -38,   // not possible in the current state (stopped)
    ZM_AOUT_ENOMEM = -12,
    ZM_AOUT_EIO = -5,       // the device failed
    ZM_AOUT_ENOTIME = -61,  // no sample time available yet
};

class IZMAudioOut {
public:
    virtual ~IZMAudioOut() = default; // disposes the output: stops and frees every buffer

    virtual int AllocateBuffer(uint32_t bytes, ZMAudioOutBuffer** out) = 0;
    virtual int FreeBuffer(ZMAudioOutBuffer* buffer) = 0; // not while enqueued
    virtual int SetVolume(float gain) = 0;                // 0.0 .. 1.0
    virtual float GetVolume() = 0;
    virtual int Start() = 0;
    virtual int Pause() = 0;
    // Queues the whole buffer; never plays part of it while reporting success.
    virtual int Enqueue(ZMAudioOutBuffer* buffer) = 0;
    // Frames played since the output started (or since the last Reset/Stop).
    virtual int GetCurrentTime(uint64_t* sampleTime) = 0;
    // Drops everything queued (done callback for each) and sets the time to 0.
    virtual int Reset() = 0;
    // Plays out what is queued without stopping (returns once it is handed on).
    virtual int Flush() = 0;
    // immediate: as Reset, then stopped; otherwise plays the queue out first.
    virtual int Stop(bool immediate) = 0;

    // The least sound, in frames, an enqueued buffer should carry: a caller
    // that keeps only a few buffers in flight then keeps enough ahead to
    // ride out the stalls the output has to cover. 0 when any size will do.
    virtual uint32_t PreferredBufferFrames() const { return 0; }

    virtual const char* Name() const = 0;
};

// Makes an output for a format; null when it cannot be opened.
typedef IZMAudioOut* (*ZMAudioOutMakerFn)(void* makerUser, const ZMAudioOutFormat& format,
                                          ZMAudioOutDoneFn done, void* doneUser);
struct ZMAudioOutMaker {
    ZMAudioOutMakerFn fn = nullptr; // null: the default (ALSA, else the null output)
    void* user = nullptr;
};

// Opens an output through the maker in use.
IZMAudioOut* ZMOpenAudioOut(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser);
// The default: the ALSA "default" device, else the null output.
IZMAudioOut* ZMOpenDefaultAudioOut(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done,
                                   void* doneUser);
// Puts a maker in place and returns the previous one.
ZMAudioOutMaker ZMSetAudioOutMaker(ZMAudioOutMaker maker);

// Puts a maker in place for one scope (tests).
class ZMScopedAudioOutMaker {
public:
    explicit ZMScopedAudioOutMaker(ZMAudioOutMaker maker) : m_previous(ZMSetAudioOutMaker(maker)) {}
    ~ZMScopedAudioOutMaker() { ZMSetAudioOutMaker(m_previous); }
    ZMScopedAudioOutMaker(const ZMScopedAudioOutMaker&) = delete;
    ZMScopedAudioOutMaker& operator=(const ZMScopedAudioOutMaker&) = delete;

private:
    ZMAudioOutMaker m_previous;
};
