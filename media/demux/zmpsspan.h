#pragma once
// How long an MPEG program stream's pictures and the sound beside them
// last, counted in the walk over its PES (zmpstimes.h). A PES time is that
// of the first picture or sound frame that begins in its payload, and a
// small file holds many pictures in one PES: the last time read says little
// of where the stream ends. So the pictures are counted by their start
// codes on from the last timed one, a frame's step each, and the sound by
// its bytes, frames of one length; the span runs from the first picture's
// or sound frame's start to the last one's end, as playing through shows
// them. Known for MPEG-1 and MPEG-2 pictures in whole frames at a fixed
// rate, and sound of a constant bit rate (MP1, MP2, AC-3); otherwise none.

#include <cstddef>
#include <cstdint>
#include <vector>

class CZMPsSpan {
public:
    // The ids followed (-1: none), as the walk numbers a program stream's
    // streams; the sound's frame (µs) and bit rate (bits a second), each 0
    // where not fixed.
    explicit CZMPsSpan(int pictures = -1, int sound = -1, int64_t soundFrame = 0, int64_t soundBitRate = 0);

    // A PES of stream `id`, in the file's order: its payload as the reader
    // hands it on, and its times (90 kHz ticks; -1: none).
    void See(int id, const uint8_t* payload, size_t size, int64_t pts, int64_t dts);
    // µs from the first picture's or sound frame's start to the last one's
    // end; 0 where a followed stream cannot be counted.
    int64_t Span() const;

private:
    struct Timed {
        int64_t pts = -1; // unwrapped
        int64_t dts = -1;
        int64_t index = 0; // pictures, or sound frames, before it
    };
    struct Pictures {
        int id = -1;
        std::vector<uint8_t> carry; // a start code cut at the PES's end
        int64_t count = 0;
        int64_t stepNum = 0, stepDen = 0; // ticks a picture: num / den
        bool irregular = false;           // fields, repeated fields, odd rates
        // A sequence or group header read since the last picture: the
        // next picture begins there (here: in this PES).
        bool begun = false;
        bool begunHere = false;
        bool any = false;
        Timed first, last;
    };
    struct Sound {
        int id = -1;
        double frameBytes = 0;
        int64_t frame = 0; // ticks
        int64_t bytes = 0;
        bool any = false;
        Timed first, last;
    };
    void SeePictures(const uint8_t* payload, size_t size, int64_t pts, int64_t dts);
    void SeeSound(size_t size, int64_t pts);
    // A start code from its own byte on (after 00 00 01); a sequence
    // header's or an extension's first bytes held.
    void SeeCode(const uint8_t* code);

    Pictures m_pictures;
    Sound m_sound;
};
