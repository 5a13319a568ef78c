#pragma once
// The video decoder over libavcodec. Takes over the VideoStreamInfo of the
// stream (rotation, frame rate, aspect); frames always carry a time, the
// sample aspect and the rotation word; decoding starts at a key frame; the
// pipeline may trade quality for speed when it falls behind. A packet that
// carries parameters of another codec (base/zmpacketcodec.h) changes the
// codec there, and a packet without back to the stream's own: what the
// codec before holds back comes out first.

#include "base/zmstreamparams.h"
#include "decode/zmdecoderbase.h"
#include "decode/zmpicturetimes.h"


struct ZMStreamParams;

class CZMVideoDecoder : public CZMVideoDecoderBase, protected CZMDecoderBase {
public:
    static IZMVideoDecoder* NewInstance(const ZMStreamParams* params, ZMThreading threading = ZMThreading::Latency);

    uint32_t Open(const ZMStreamParams* params, ZMThreading threading = ZMThreading::Latency);
    // The threads the codec was opened with (for tests and diagnostics).
    int ThreadCount() const { return m_ctx ? m_ctx->thread_count : 0; }
    int ActiveThreadType() const { return m_ctx ? m_ctx->active_thread_type : 0; }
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
    uint32_t SetThreading(ZMThreading threading) override;

    // Frames dropped at most while waiting for the first key frame.
    static constexpr uint32_t kKeyFrameSearchLimit = 1800;

protected:
    ~CZMVideoDecoder() override;

private:
    void* NextFrame() override;
    bool IsOpen() const override { return m_ctx != nullptr; }
    // Takes the opened context for the parameters' codec.
    void TakeContext(ZMCodecContextPtr ctx, const ZMStreamParams& params);
    bool ChangeCodec(const ZMStreamParams& params) override;
    void PictureSize(int64_t* width, int64_t* height) const override;

    ZMThreading m_threading = ZMThreading::Latency;
    ZMStreamParams m_opened; // what the codec in use was opened from
    bool m_fed = false;      // a packet went in since the open or Reset
    ZMPictureTimes m_times;
    int64_t m_lastTime = AV_NOPTS_VALUE;
    uint32_t m_reportedHeight = 0;
    uint32_t m_searchCount = 0;
    uint32_t m_searching = 1;
    // While searching: the presentation time of the first key packet sent
    // (or of one the file's edit list drops). Its own picture may never come
    // out, but every picture shown from its time on is decoded from it.
    int64_t m_keyPacketTime = AV_NOPTS_VALUE;
    char m_name[8] = {};
};
