#pragma once
// The parameters of an elementary stream of an MPEG-TS, read from the
// headers its own bytes begin with: the codec, a picture's size and pixel
// aspect (H.264 and HEVC sequence parameter sets, an MPEG-1/2 sequence
// header), a sound's rate and channels (ADTS, MPEG audio and AC-3 frame
// headers). Only the first bytes of a PES that start in one 188-byte packet
// are looked at: a header cut at the packet's end gives nothing, and the
// next PES tells.

#include <cstdint>

struct ZMEsParams {
    int codec = 0;                // AVCodecID; 0: nothing read yet
    int width = 0, height = 0;    // pictures
    int aspectNum = 0, aspectDen = 0; // the pixels' aspect; 0: not given
    int sampleRate = 0, channels = 0; // sound

    bool Known() const { return codec != 0; }
    bool operator==(const ZMEsParams& o) const
    {
        return codec == o.codec && width == o.width && height == o.height && aspectNum == o.aspectNum &&
               aspectDen == o.aspectDen && sampleRate == o.sampleRate && channels == o.channels;
    }
    bool operator!=(const ZMEsParams& o) const { return !(*this == o); }
};

// A PES that starts in this 188-byte TS packet: where its payload (after
// the PES header) begins in the packet and how many of its bytes the packet
// holds. False when no PES starts here.
bool ZMPesPayload(const uint8_t* packet, const uint8_t** payload, int* size);

// The parameters the first bytes of a PES payload give for a stream of TS
// stream type `type`: a sound's from the frame header they begin with, a
// picture's from the sequence header or parameter set among them (pictures
// carry one only at their key frames). False where they give none.
bool ZMReadEsParams(int type, const uint8_t* payload, int size, ZMEsParams* out);
