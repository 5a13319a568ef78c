#pragma once
// The audio decoder over libavcodec. Frames always carry a time (untimed
// frames continue from the previous one), the sample rate and the channel
// layout. A packet that carries parameters of another codec
// (base/zmpacketcodec.h) changes the codec there, and a packet without back
// to the stream's own: what the codec before holds back comes out first.
// The frames after may have another sample format, rate or layout.

#include "base/zmstreamparams.h"
#include "decode/izmaudiodecoder.h"
#include "decode/zmdecoderbase.h"


class CZMAudioDecoder : public CZMObject<IZMAudioDecoder>, protected CZMDecoderBase {
public:
    static IZMAudioDecoder* NewInstance(const ZMStreamParams* params);

    uint32_t Open(const ZMStreamParams* params);
    uint32_t Close();

    const char* GetName() override;
    uint32_t GetCodecID() override;
    void* Decode(void* packet) override;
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
    bool ChangeCodec(const ZMStreamParams& params) override;

    int64_t m_nextTime = AV_NOPTS_VALUE;
};
