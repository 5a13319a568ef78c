#pragma once
// Which time a decoded picture is presented at. libavcodec's guess
// (best_effort_timestamp) turns to the decoding times for good as soon as
// one picture's time goes back: one picture stamped late in an otherwise
// sound file then moves every later picture by a frame, and the last ones
// land on the same time. Here a picture keeps its own presentation time
// whenever every packet carries one; where packets carry no presentation
// time of their own, libavcodec's guess stays.
//
// A file whose packets all carry their decoding time as presentation time
// (an MP4 whose composition offsets its reader refused, as for a very fine
// time scale) gives pictures that go back at every group of reordered (B)
// pictures. There the pictures, which come out in presentation order, take
// the packets' times in rising order instead.

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class ZMPictureTimes {
public:
    // A packet handed to the decoder.
    void Packet(const AVPacket* packet);
    // Sets the presentation time of a picture the decoder gave out.
    void Picture(AVFrame* frame, const AVCodecContext* ctx);
    // After a seek or a reset: nothing in flight.
    void Reset();

    // The packets' presentation times are their decoding times (tests).
    bool DecodingOrder() const { return m_sameTimes && m_packets > 0; }
    // The pictures take the packets' times in rising order: a picture the
    // decoder skips would leave its time to the next one, so none may be.
    bool RisingOrder(const AVCodecContext* ctx) const;

private:
    static constexpr size_t kMaxPending = 64;
    std::vector<int64_t> m_pending; // times of packets whose picture has not come out, rising
    uint64_t m_packets = 0;
    bool m_allTimed = true;  // every packet carries a presentation time
    bool m_sameTimes = true; // ... equal to its decoding time
    // Decoding times taken as presentation times: how far they are moved
    // so that the first picture is not before the file's start. Kept across
    // seeks: it belongs to the stream.
    bool m_shiftKnown = false;
    int64_t m_shift = 0;
};
