#pragma once
#include "base/zmstreamparams.h"
#include "decode/zmdecoderbase.h"

#include <vpx/vpx_decoder.h>

#include <memory>

// VP8 decoder over libvpx. Declines every codec but VP8 so that the factory
// falls back to the libavcodec decoder. Times travel through libvpx in
// milliseconds; returned frames point into libvpx's memory and are valid
// until the next call.
class CZMVPXVideoDecoder : public CZMVideoDecoderBase {
public:
    static IZMVideoDecoder* NewInstance(const ZMStreamParams* params);
    CZMVPXVideoDecoder() = default;

    uint32_t Open(const ZMStreamParams* params);
    uint32_t Close();

    const char* GetName() override;
    uint32_t GetCodecID() override;
    void* Decode(void* packet) override;
    void* Flush() override;
    uint32_t Reset() override;
    int32_t GetFormat() override;
    uint32_t GetWidth() override;
    uint32_t GetHeight() override;
    uint64_t GetBitRate() override;
    uint32_t SendLateTime(int64_t lateUs) override;

protected:
    ~CZMVPXVideoDecoder() override;

private:
    struct CodecDeleter {
        void operator()(vpx_codec_ctx_t* c) const;
    };
    bool IsOpen() const override { return m_codec != nullptr; }
    void PictureSize(int64_t* width, int64_t* height) const override;

    std::unique_ptr<vpx_codec_ctx_t, CodecDeleter> m_codec;
    vpx_codec_iter_t m_iter = nullptr;
    std::unique_ptr<ZMStreamParams> m_params;
    ZMFramePtr m_frame;
    int64_t m_lastTime = AV_NOPTS_VALUE;
    bool m_flushing = false;
};
