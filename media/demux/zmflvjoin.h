#pragma once
// FLV files joined byte after byte: each piece keeps its own file header
// ("FLV", version, flags, header length, then a first tag size of 0).
// libavformat's FLV reader takes that header for a tag several megabytes
// long and, where the file ends sooner, ends there, so every piece after the
// first would be lost. It is passed over here: a reader that ends before the
// file does looks for a file header behind the last tag it read and goes on
// after it. The times of the pieces restart; the time line carries them on.
//
// Reading from any byte position (a sample, a seek by bytes) has the same
// trouble: the reader takes whatever bytes it lands on for a tag, and a
// length read there sends it past the end. ZMFlvTagAtOrAfter finds the next
// real tag first.

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>

// Whether `fmt` is read by libavformat's FLV reader.
bool ZMIsFlv(const AVFormatContext* fmt);

// The byte position of the first tag at or after `pos` (a tag whose length
// agrees with the tag size written behind it; behind a file header: its
// first tag), looked for within a window of the file; -1 when none is
// found. Moves the reading position of `fmt`.
int64_t ZMFlvTagAtOrAfter(AVFormatContext* fmt, int64_t pos);

// After a seek by time on stream `index` to `ts` (its own time base): where
// the index entry it landed on is an H.264 end-of-sequence tag (FLV writers
// end the stream with one, marked as a key frame, so libavformat indexes
// it), seeks again to the key frame before it, which holds the pictures
// still on screen there: from the end-of-sequence tag on nothing is read.
void ZMFlvPassEndOfSequence(AVFormatContext* fmt, int index, int64_t ts);

// av_read_frame over a reader of an FLV file (any other reader is read as
// it is) that passes over the file headers of pieces joined behind.
class CZMFlvJoins {
public:
    int Read(AVFormatContext* fmt, AVPacket* pkt);
    // The reader was moved (a seek): it reads on from the tag at its new position.
    void Moved(AVFormatContext* fmt);

private:
    // From the tag at `tag`, the tags that follow up to a file header; the
    // position of the first tag behind it, or -1 when none comes.
    static int64_t PieceAfter(AVIOContext* pb, int64_t tag);

    int64_t m_lastTag = -1; // where the latest tag read began
    int64_t m_passed = -1;  // the latest header passed over
};
