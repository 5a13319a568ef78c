#pragma once
// How long an MPEG program stream's pictures and the sound beside them
// last, counted in the walk over its PES (zmpstimes.h). A PES time is that
// of the first picture or sound frame that begins in its payload, and a
// small file holds many pictures in one PES: the last time read says little
// of where the stream ends. So the pictures before the first time and from
// the last one on are counted by their start codes, a frame's step each
// (only those PES are read: the times between say the rest), and the sound
// by its bytes, frames of one length; the span runs from the first
// picture's or sound frame's start to the last one's end, as playing
// through shows them. Known for MPEG-1 and MPEG-2 pictures in whole frames
// at a fixed rate, and sound of a constant bit rate (MP1, MP2, AC-3);
// otherwise none.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CZMPsSpan {
public:
    // `n` bytes of the file at `pos`; null where it cannot give them.
    using Bytes = std::function<const uint8_t*(int64_t pos, size_t n)>;

    // The ids followed (-1: none), as the walk numbers a program stream's
    // streams; the sound's frame (µs) and bit rate (bits a second), each 0
    // where not fixed.
    explicit CZMPsSpan(int pictures = -1, int sound = -1, int64_t soundFrame = 0, int64_t soundBitRate = 0);

    bool Follows(int id) const { return id >= 0 && (id == m_pictures || id == m_sound.id); }
    // A PES of stream `id`, in the file's order: where its payload (as the
    // reader hands it on) lies, and its times (90 kHz ticks; -1: none). The
    // pictures' PES before the first time are read at once from `bytes`.
    void See(int id, int64_t pos, int64_t size, int64_t pts, int64_t dts, const Bytes& bytes);
    // Once the file's end is reached: the pictures' PES that count are read.
    void Finish(const Bytes& bytes);
    // µs from the first picture's or sound frame's start to the last one's
    // end; 0 where a followed stream cannot be counted.
    int64_t Span() const { return m_span; }

private:
    struct Pes {
        int64_t pos = 0, size = 0;
        int64_t pts = -1, dts = -1; // unwrapped; -1: none
    };
    struct Timed {
        int64_t pts = -1;
        int64_t dts = -1;
        int64_t index = 0; // pictures, or sound frames, before it
    };
    struct Sound {
        int id = -1;
        double frameBytes = 0;
        int64_t frame = 0; // ticks
        int64_t bytes = 0;
        bool any = false;
        Timed first, last;
    };
    int64_t PictureTicks(const Bytes& bytes, int64_t* from) const;

    int m_pictures = -1;
    // What the pictures' start codes tell, read in a row of PES.
    struct Scan {
        std::vector<uint8_t> carry; // a start code cut at the PES before's end
        std::vector<uint8_t> bytes;
        int64_t count = 0;
        int64_t stepNum = 0, stepDen = 0; // ticks a picture: num / den
        bool irregular = false;           // fields, repeated fields, odd rates
        // A sequence or group header read since the last picture: the next
        // picture begins there (here: in this PES).
        bool begun = false;
        bool begunHere = false;

        // The pictures before the first that begins in this payload (its
        // headers' first byte); -1 where none does.
        int64_t Payload(const uint8_t* payload, size_t size);
        // A start code from its own byte on (after 00 00 01); a sequence
        // header's or an extension's first bytes held.
        void Code(const uint8_t* code);
    };

    // The pictures' PES up to the first timed one, read as they come; and
    // from the one before the last timed one on (the PES a picture's
    // headers may begin in), read at the end.
    Scan m_head;
    Pes m_first;
    int64_t m_firstIndex = -1;
    bool m_headDone = false;
    bool m_headUnread = false;
    std::vector<Pes> m_tail;
    size_t m_tailTimed = 0; // the last timed one in m_tail
    int64_t m_lastTicks = -1; // the latest picture time, for unwrapping
    Sound m_sound;
    int64_t m_span = 0;
};
