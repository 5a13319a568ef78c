#pragma once
#include "base/zmstreamparams.h"
#include "encode/izmencoder.h"

#include <vpx/vpx_encoder.h>

#include <deque>
#include <memory>

// VP8 encoder over libvpx. Declines every codec but VP8 so that the factory
// falls back to the libavcodec encoder. Each packet owns a padded copy of
// what libvpx produced; the caller frees it with CZMBase::FreePacket.
class CZMVPXVideoEncoder : public CZMObject<IZMVideoEncoder> {
public:
    static IZMVideoEncoder* NewInstance(AVCodecContext* settings);
    CZMVPXVideoEncoder() = default;

    uint32_t Open(AVCodecContext* settings);
    uint32_t Close();

    void* Encode(void* frame) override;
    void* Flush() override;
    uint32_t Reset() override;
    const ZMStreamParams* GetCodec() override;
    uint32_t Refused() override { return m_refused ? 1 : 0; }
    void GetClock(int32_t* num, int32_t* den) override;

    // What libvpx was set up with (for tests and diagnostics).
    const vpx_codec_enc_cfg_t& Config() const { return m_cfg; }
    int CqLevel() const { return m_cqLevel; }
    AVRational TimeBase() const { return m_timeBase; }

protected:
    ~CZMVPXVideoEncoder() override;

private:
    struct CodecDeleter {
        void operator()(vpx_codec_ctx_t* c) const;
    };
    uint32_t InitCodec();
    uint32_t Restart();
    void* NextPacket();
    void* Next(); // packets kept over a restart first, then libvpx's

    std::unique_ptr<vpx_codec_ctx_t, CodecDeleter> m_codec;
    vpx_codec_enc_cfg_t m_cfg{};
    vpx_codec_iter_t m_iter = nullptr;
    vpx_image_t m_image{};
    ZMStreamParams m_params;
    AVRational m_timeBase{1, 1000};
    unsigned long m_deadline = 1;
    int64_t m_frameDuration = 0;   // microseconds, from the nominal frame rate
    int64_t m_tickDuration = 1;    // one frame in the encoder time base
    int64_t m_nextPts = 0;         // for frames without a time
    int m_cqLevel = -1;
    int m_gop = 0;
    int64_t m_frameCount = 0;
    bool m_flushed = false;
    bool m_refused = false; // a picture was lost since the open or the last Reset
    std::deque<ZMPacketPtr> m_pending; // flushed packets kept over a restart
};
