#pragma once
// A still image (BMP, JPEG, JPEG 2000, PNG, TIFF) read whole into memory and
// handed out as a one-frame video: one packet holding the file.

#include "base/ffmpeg_ptr.h"
#include "base/zmstreamparams.h"
#include "demux/izmdemuxer.h"

class IZMStream;

class CZMImageDemuxer : public CZMObject<IZMDemuxer> {
public:
    static IZMDemuxer* NewInstance(IZMStream* stream);

    // Files shorter than the signature or longer than 64 MiB are refused.
    static constexpr uint64_t kMinLength = 16;
    static constexpr uint64_t kMaxLength = 64ull * 1024 * 1024;

    // The decoder for an image that starts with these 16 bytes; NONE for
    // unknown signatures and for GIF.
    static AVCodecID DetectCodec(const uint8_t head[16]);

    uint32_t Open(IZMStream* stream);
    uint32_t Close();

    const char* GetName() override;
    const char* GetStreamMetaData(const char* key) override;
    const char* GetVideoMetaData(const char* key) override;
    const char* GetAudioMetaData(const char* key) override;
    const char* GetSubtlMetaData(const char* key) override;
    uint32_t HasVideo() override;
    uint32_t HasAudio() override;
    uint32_t HasSubtl() override;
    uint32_t Reopen() override;
    uint32_t CanSeek() override;
    uint32_t Seek(uint64_t us) override;
    uint64_t GetDuration() override;
    const ZMStreamParams* GetVideoCodec() override;
    const ZMStreamParams* GetAudioCodec() override;
    const ZMStreamParams* GetSubtlCodec() override;
    void* GetVideoPacket() override;
    void* GetAudioPacket() override;
    void* GetSubtlPacket() override;
    void* GetPacket() override;
    uint32_t IsVideoPacket(void* pkt) override;
    uint32_t IsAudioPacket(void* pkt) override;
    uint32_t IsSubtlPacket(void* pkt) override;
    const char* GetProgrName() override;
    uint32_t GetProgrCount() override;
    uint32_t GetVideoCount() override;
    uint32_t GetAudioCount() override;
    uint32_t GetSubtlCount() override;
    uint32_t SetProgrIndex(uint32_t n) override;
    uint32_t SetVideoIndex(uint32_t n) override;
    uint32_t SetAudioIndex(uint32_t n) override;
    uint32_t SetSubtlIndex(uint32_t n) override;
    // The picture is read whole when the demultiplexer opens.
    uint32_t EndedByError() override { return 0; }
    uint32_t EndedByReadFailure() override { return 0; }
    uint32_t TimesMayJump() override { return 0; }
    int64_t GetLineOffset() override { return 0; }
    uint32_t HasPieces() override { return 0; }

protected:
    ~CZMImageDemuxer() override;

private:
    bool IsOpen() const { return m_stream != nullptr; }

    const AVCodec* m_codec = nullptr;
    IZMStream* m_stream = nullptr;
    struct BufferDeleter {
        void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
    };
    using BufferPtr = std::unique_ptr<AVBufferRef, BufferDeleter>;

    // The whole file (with decoder padding), shared with the packet handed out.
    BufferPtr m_image;
    int m_imageSize = 0;
    ZMStreamParams m_params;
    uint32_t m_handedOut = 0;
};
