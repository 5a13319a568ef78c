#pragma once
// How an Ogg logical stream's granule positions turn into times, read from
// its first packet (the codec's identification header), by the rule each of
// libavformat's Ogg readers follows: Theora (granule shift and frame rate),
// Vorbis (sample rate), Opus (48 kHz less the pre-skip), FLAC (STREAMINFO's
// sample rate), VP8 (the picture count in the upper half, one less on the
// page of a picture not shown), Speex (sample rate) and OGM video, sound and
// text (the header's time unit and samples per unit).

#include <cstddef>
#include <cstdint>

struct ZMOggGranules {
    enum class Codec { kUnknown, kTheora, kVorbis, kOpus, kFlac, kVp8, kSpeex, kOgm } codec = Codec::kUnknown;
    // Header packets before the first one of data.
    int headers = 0;

    // The stream whose first packet is `p` (`n` bytes); kUnknown where the
    // codec is none of those above, or its header is one libavformat refuses.
    static ZMOggGranules Identified(const uint8_t* p, size_t n);
    // The time of `granule` (not negative) in units of 1/`ticksPerSecond`.
    int64_t Ticks(int64_t granule, int64_t ticksPerSecond) const;

private:
    int m_shift = 0;        // Theora: the granule's keyframe shift
    int64_t m_perTick = 1;  // granule units a second: the frame rate's numerator, the sample rate
    int64_t m_tickSpan = 1; // the frame rate's denominator, OGM's time unit
    int64_t m_offset = 0;   // Opus: the pre-skip; Theora before 3.2.1: a frame
};
