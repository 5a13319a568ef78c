#pragma once
// Writes one encoded still picture (BMP, JPEG, PNG, TIFF) as the whole
// output; later pictures are refused. Its output format record names the
// image codec, so that the encoder selection picks the image encoder.

#include "base/ffmpeg_ptr.h"
#include "mux/izmmuxer.h"

#include <string>

class IZMStream;

class CZMImageMuxer : public CZMObject<IZMMuxer> {
public:
    static IZMMuxer* NewInstance(IZMStream* stream, const char* format);

    // The image codec of a format name ("bmp", "jpeg", "png", "tiff"); NONE otherwise.
    static AVCodecID FormatCodec(const char* format);

    uint32_t Open(IZMStream* stream, const char* format);
    uint32_t Close();

    const AVOutputFormat* GetOutFormat() override;
    uint32_t Reopen() override;
    uint32_t SetVideoCodec(const ZMStreamParams* params) override;
    uint32_t SetAudioCodec(const ZMStreamParams* params) override;
    uint32_t WriteHeader() override;
    uint32_t WriteTrailer() override;
    uint32_t WriteVideoPacket(void* pkt) override;
    uint32_t WriteAudioPacket(void* pkt) override;
    void GetVideoClock(int32_t* num, int32_t* den) override;

protected:
    ~CZMImageMuxer() override;

private:
    IZMStream* m_stream = nullptr;
    std::string m_name;
    uint32_t m_written = 0;
    AVOutputFormat m_format{};
};
