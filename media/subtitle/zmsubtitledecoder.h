#pragma once
// The subtitle decoder over libavcodec's subtitle decoders. Text codecs give
// ASS rectangles (libass event text), bitmap codecs palette pictures; DVD
// subtitles whose palette carries no colour get black and white. A packet
// that holds more than one subtitle gives them one call after another: the
// caller passes null to take the next.

#include "base/ffmpeg_ptr.h"
#include "decode/izmsubtitledecoder.h"

struct ZMStreamParams;

class CZMSubtitleDecoder : public CZMObject<IZMSubtitleDecoder> {
public:
    static IZMSubtitleDecoder* NewInstance(const ZMStreamParams* params);

    uint32_t Open(const ZMStreamParams* params);
    uint32_t Close();

    const char* GetName() override;
    uint32_t GetCodecID() override;
    void* Decode(void* packet) override;
    void* Flush() override;
    uint32_t Reset() override;
    void* TakeDue(uint64_t) override { return nullptr; } // nothing is held back

    // The display name of a subtitle codec.
    static const char* CodecName(AVCodecID id);
    // Gives a four-colour DVD rectangle without colour information black for
    // its first visible colour and white for the next two.
    static void RepairDvdPalette(AVSubtitleRect* rect);
    // The undecoded rest of a working packet as a packet of its own: a copy
    // of its bytes with its times and flags, without a duration (the
    // subtitle already given had the packet's). Null when memory ran out.
    static ZMPacketPtr RestOf(const AVPacket* work);

protected:
    ~CZMSubtitleDecoder() override;

private:
    void ClearRecord();
    // Decodes the working packet until a subtitle comes out; what is left
    // of the packet then waits for the next call.
    void* DecodeLoop(AVPacket* work);
    // Keeps the undecoded rest of the working packet in a copy of its own.
    void KeepRest(const AVPacket* work);

    ZMCodecContextPtr m_ctx;
    ZMPacketPtr m_pending; // the rest of a packet that held more than one subtitle
    bool m_flushing = false;
    AVSubtitle m_sub{};
    bool m_hasSub = false;
};
