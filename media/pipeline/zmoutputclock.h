#pragma once
// The converter's output clock: where each picture goes on the output's
// time grid. It places the pictures on the clock the encoder and container
// count in (a tick of their own on a fine clock, the last free tick not after
// the picture on one that counts pictures), repeats the last picture over the
// ticks a still period leaves free (outputs of one picture rate), shows the
// picture on screen on the ticks left after the last one placed, tells where
// the pictures end (the sound is padded to there) and counts the pictures it
// lets go and those of them the source put out of time order.
// Times are output times in microseconds.

#include "base/zmbase.h"
#include "zmheldframe.h"
#include "zmpicturepace.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>
#include <functional>
#include <vector>

class IZMMuxer;
class IZMVideoEncoder;

class CZMOutputClock {
public:
    // Hands a frame, its time set, on to the encoder; false when that failed.
    using Submit = std::function<bool(void* frame)>;

    // Where the clock comes from, asked at the first picture of each run
    // (the encoder and the multiplexer are open by then).
    void ClockFrom(std::function<AVRational()> source) { m_source = std::move(source); }
    // The clock pictures are placed on: the coarser of the encoder's and the
    // container stream's (AVI counts in pictures whatever the codec takes).
    static AVRational ClockOf(IZMVideoEncoder* encoder, IZMMuxer* muxer);

    // A new run: nothing placed, held or lost.
    void Reset();

    // A picture at output time *out (`inputTime` is its time on the input's
    // line, kept for a lost one). true: it is shown at *out (moved onto its
    // tick on a clock that counts pictures); false: it is let go.
    bool Place(void* frame, uint64_t inputTime, uint64_t* out);
    // On an output of one picture rate, after Place gave true: the ticks a
    // still period left free before the picture repeat the last one. Then
    // Hold(frame) once the picture is submitted.
    bool HoldOverGap(const Submit& submit);
    void Hold(void* frame) { m_heldPicture = frame; }
    // The ticks left after the last picture placed, up to where the last
    // picture let go still shows (no further than `limit`, ZM_NOTIME: none),
    // show that picture. Before the encoder is drained.
    bool ShowLastTicks(uint64_t limit, const Submit& submit);

    // How long before its own time the first picture is shown: its time
    // past the tick it went on, on a clock that counts pictures; 0 on a
    // finer one. Before any picture was placed, that of a first picture at
    // output time `first`.
    uint64_t FirstShownEarlyBy(uint64_t first);

    // A picture placed at `rel` (the converter's relative time): the end of
    // the pictures moves to it plus the distance between the last two.
    void NotePictureEnd(uint64_t rel);
    // Where the pictures end (relative time), ZM_NOTIME when none was noted
    // since the last Reset or ForgetEnd.
    uint64_t PicturesEnd() const;
    void ForgetEnd();

    // A picture let go before it reached the clock because the source put it
    // out of time order.
    void NoteMisstamped(uint64_t inputTime);
    uint64_t LetGo() const { return m_picturesLetGo; }
    uint64_t Lost() const { return m_picturesLost; }
    // The input times of the first lost pictures (kLostTimesKept at most).
    const std::vector<uint64_t>& LostTimes() const { return m_lostTimes; }
    static constexpr size_t kLostTimesKept = 64;

private:
    static constexpr int64_t kNoSlot = -1;
    // Only a clock that counts pictures has ticks to fill.
    bool CountsPictures() const;
    bool PlaceOnClock(uint64_t* outTime);
    void NoteLost(uint64_t inputTime);

    std::function<AVRational()> m_source;
    AVRational m_clock{0, 1};               // 0/1: not yet known this run
    int64_t m_nextSlot = kNoSlot;           // the first free tick after the last picture
    int64_t m_gapFrom = kNoSlot;            // the first free tick before the last picture placed
    uint64_t m_lastPictureTime = ZM_NOTIME; // output time of the last picture placed, before any move
    uint64_t m_firstEarlyBy = ZM_NOTIME;    // how far the first picture placed was moved back
    ZMPicturePace m_sourcePace;             // how far apart the pictures come, before any is let go
    uint64_t m_picturesLetGo = 0;
    uint64_t m_picturesLost = 0;            // of those, pictures out of time order
    ZMHeldFrame m_heldPicture;              // the last picture, repeated over a gap
    ZMHeldFrame m_surplusPicture;           // the latest picture let go after the last one placed
    uint64_t m_surplusEnd = 0;              // its output time plus the source's step to it
    uint64_t m_lastSourceOut = ZM_NOTIME;   // output time of the source's last picture, before any move
    std::vector<uint64_t> m_lostTimes;
    uint64_t m_lastPictureRel = ZM_NOTIME;  // relative time of the last picture placed
    uint64_t m_pictureStep = 0;             // distance between the last two
};
