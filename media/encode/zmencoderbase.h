#pragma once
// What the audio and video encoders do alike: the settings kept to reopen
// the codec, the open context and the parameters handed to the multiplexer,
// a run's state with its Reset and Restart rules, and the queue of finished
// packets that leave one per call.

#include "base/ffmpeg_ptr.h"
#include "base/zmstreamparams.h"

#include <deque>

class CZMEncoderBase {
protected:
    CZMEncoderBase() = default;
    virtual ~CZMEncoderBase() = default;
    CZMEncoderBase(const CZMEncoderBase&) = delete;
    CZMEncoderBase& operator=(const CZMEncoderBase&) = delete;

    // The encoder's whole opening of a fresh context: OpenCodec and what
    // the encoder derives from the opened codec.
    virtual uint32_t OpenContext() = 0;
    // A packet from the codec, in its time base, put on the caller's time
    // line in microseconds (times and duration).
    virtual void TimePacket(AVPacket* pkt) = 0;
    // Global headers the codec gave only with its first packet: into the
    // parameters before that packet leaves.
    virtual void TakeLateExtradata() = 0;
    // The end of input: what the encoder still carries goes in, then the
    // codec is told.
    virtual void DrainCodec() { EndInput(); }

    // Chooses the encoder for the settings and keeps a copy of them to open
    // contexts from; false when there is no encoder or no copy.
    bool KeepSettings(const AVCodecContext* settings);
    // Opens a fresh context from the kept settings (with a copy of the
    // options; encoder threads when asked) and fills the parameters from
    // it; a new run begins.
    bool OpenCodec(const AVDictionary* options, bool threaded);
    // Drops the context, the settings, the parameters and the queue.
    void CloseCodec();

    // Reset: only a fresh codec starts empty once it was fed or drained.
    uint32_t ResetRun();
    // Input after a drain without a Reset starts a fresh codec instead of
    // being lost; the drained packets not yet taken stay first.
    uint32_t Restart();
    // Flush: the first call drains the codec, later ones collect the rest.
    void* FlushRun();
    // Tells the codec the input has ended and collects what it gives.
    void EndInput();
    // Collects the packets the codec has ready; false on an error.
    bool Receive();
    // The next finished packet for the caller, null when none.
    void* Pop();
    const ZMStreamParams* OpenParams() const { return m_ctx ? &m_params : nullptr; }

    ZMCodecContextPtr m_settings; // encoding settings, kept to reopen after a drain
    const AVCodec* m_codec = nullptr;
    ZMCodecContextPtr m_ctx;
    ZMStreamParams m_params;
    bool m_draining = false;
    bool m_drained = false;
    bool m_sent = false; // input went into the codec since it was opened
    bool m_refused = false; // a frame or packet was lost since the open or the last Reset
    std::deque<ZMPacketPtr> m_ready;
};
