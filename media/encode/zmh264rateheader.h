#pragma once
// The picture rate an H.264 stream's headers declare. x264 writes its time
// base into the sequence headers as the stream's clock tick, so a stream
// encoded in milliseconds says it runs at 1000 pictures a second. Readers
// time each packet by that tick when the container does not (MPEG-TS): every
// picture then lasts a millisecond, and a reader that takes a leap of ten
// seconds for a restart of the times (ffmpeg) counts a pause in the pictures
// from the wrong place. This rewrites the tick, in the global headers and in
// every packet that repeats them, to the rate the stream is handed on with;
// the pictures and their times stay as they are.

#include "base/ffmpeg_ptr.h"

#include <climits>

class CZMH264RateHeader {
public:
    // Starts rewriting a stream of these parameters (global headers
    // included) to declare `rate` pictures a second; false, and closed, when
    // the rewriting is not available or refuses the stream.
    bool Open(const AVCodecParameters* par, AVRational timeBase, AVRational rate);
    void Close() { m_filter.reset(); }
    bool IsOpen() const { return m_filter != nullptr; }
    // The parameters with the rewritten global headers (open only).
    const AVCodecParameters* Output() const { return m_filter ? m_filter->par_out : nullptr; }
    // Rewrites one packet in place. On failure the packet keeps what it had:
    // a header that still says a millisecond is better than a lost picture.
    bool Rewrite(AVPacket* pkt);

private:
    ZMBsfPtr m_filter;
};
