#pragma once
// Pictures of a later piece in the shape of the first. A file joined from
// pieces can change its picture size or aspect at a join (an ad of another
// size, segments of another resolution); every stage after decoding scales
// each picture to one frame, which would stretch such a piece. Here a
// picture whose display aspect differs from the stream's is padded with
// black bars (letterbox or pillarbox) to the stream's display aspect, in its
// own pixels and format, so that whatever scales it next keeps its shape.

#include "base/ffmpeg_ptr.h"

extern "C" {
#include <libavutil/rational.h>
}

class CZMPieceShape {
public:
    // The stream's shape: its picture size and sample aspect (0/x: square
    // pixels). A size of 0 leaves every picture as it is.
    void SetReference(int width, int height, AVRational sampleAspect);
    // `in` (AVFrame*) as it is where its display aspect is the stream's (to
    // within 1 %), or where it cannot be padded; else a padded copy, valid
    // until the next call (a reference to it stays valid beyond).
    void* Fit(void* in);

private:
    double m_aspect = 0; // the stream's display aspect, 0: none
    ZMFramePtr m_out;
};
