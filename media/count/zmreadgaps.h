#pragma once
// Bytes a libavformat reader passed over inside a file: a damaged stretch,
// which the reader of most containers finds its way past by searching for
// the next unit it knows, so a count through that reader never sees what
// the stretch held. Such a stretch shows twice: the packets read leave a
// run of bytes no packet covers, and the times of a stream leap across it.
// Either alone is no loss: a container's own headers and the parts of a
// packet that another unit begins in leave bytes uncovered, and a pause
// leaps with every byte read. Where a stream's times leap within its first
// few packets after such bytes (a packet that some container's reader
// joins from pieces on either side of them carries the time before), and
// the bytes are about as many as the file spends on the time leapt over,
// the pictures and sound the leap leaves room for, beyond one step of the
// stream, were in the bytes.

#include "count/zminputholding.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <cstdint>
#include <vector>

class CZMReadGaps {
public:
    static constexpr int64_t kNoTime = INT64_MIN;

    // A packet read, in the reader's order: its bytes (pos -1: not known),
    // the index and kind of its stream, its decoding time (else its
    // presentation time) and length in µs (kNoTime, 0: not known).
    void See(int64_t pos, int64_t size, unsigned stream, AVMediaType kind, int64_t time, int64_t length);
    // Adds the stretches found to `holding` (unreadable bytes, pictures,
    // sound, and the stretches themselves, in byte order).
    void AddTo(ZMInputHolding* holding) const;

private:
    struct Stream {
        int64_t latest = kNoTime; // the latest time read
        int64_t step = 0;         // one unit's length
        int looking = 0;          // timed packets left in which a leap is the stretches'
        size_t stretch = 0;       // ... the first of them
        double spans = 0;         // ... the time their bytes stand for (µs)
    };
    struct Gap {
        ZMHeldStretch held;
        int64_t soundUs = 0;
        double spans = 0;  // the time its bytes stand for at the file's pace before it (µs)
        bool lost = false; // a stream's times leapt across it
    };

    std::vector<Stream> m_streams;
    std::vector<Gap> m_gaps;
    int64_t m_covered = -1; // the end of the bytes the packets so far cover
    // Bytes of packets since the last one placed that the reader gave no
    // place (a picture a parser joined from pieces): they lie after it.
    int64_t m_unplaced = 0;
    int64_t m_firstTime = kNoTime, m_lastTime = kNoTime; // of any stream so far
};
