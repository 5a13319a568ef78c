#pragma once
// The audio decoder over libavcodec. Frames always carry a time (untimed
// frames continue from the previous one), the sample rate and the channel
// layout.

#include "decode/izmaudiodecoder.h"
#include "decode/zmdecoderbase.h"

struct ZMStreamParams;

class CZMAudioDecoder : public CZMObject<IZMAudioDecoder>, protected CZMDecoderBase {
public:
    static IZMAudioDecoder* NewInstance(const ZMStreamParams* params);

    uint32_t Open(const ZMStreamParams* params);
    uint32_t Close();

    const char* GetName() override;
    uint32_t GetCodecID() override;
    void* Decode(void* packet) override { return DecodePacket(packet); }
    void* Flush() override;
    uint32_t Reset() override;
    int32_t GetFormat() override;
    uint32_t GetSampleRate() override;
    uint32_t GetChannels() override;
    uint64_t GetChanelsLayout() override;
    uint64_t GetBitRate() override;
    uint32_t GetBitsPerSample() override;

    // The display name of an audio codec.
    static const char* CodecName(AVCodecID id);

protected:
    ~CZMAudioDecoder() override;

private:
    void* NextFrame() override;

    int64_t m_nextTime = AV_NOPTS_VALUE;
};
