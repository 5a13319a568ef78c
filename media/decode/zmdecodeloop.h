#pragma once
// The send/receive core shared by the audio and video decoders: one packet
// in, its frames out one call at a time, and the drain at the end of input.

#include "base/ffmpeg_ptr.h"

#include <cstdint>
#include <limits>

// A frame time plus a non-negative step, held at the largest time instead of
// overflowing (damaged files may time packets close to it).
inline int64_t ZMTimeAfter(int64_t time, int64_t step)
{
    if (step > 0 && time > std::numeric_limits<int64_t>::max() - step)
        return std::numeric_limits<int64_t>::max();
    return time + step;
}

class ZMDecodeLoop {
public:
    // Hands a new packet to the decoder (the caller keeps it). A packet the
    // decoder cannot take yet is kept and sent once its output is collected.
    void Send(AVCodecContext* ctx, const AVPacket* packet);
    // Asks for the end of input: the decoder gives out what it holds back.
    void StartDrain();
    // The next frame, or false when the decoder needs more input, has
    // drained, or failed on the data it had.
    bool Receive(AVCodecContext* ctx, AVFrame* frame);
    // Counts a frame of the current packet that the decoder hands out (frames
    // it drops do not count) and answers how many that packet has given.
    int CountGivenFrame() { return ++m_framesOfPacket; }
    // Forgets everything in flight (after avcodec_flush_buffers).
    void Reset();

private:
    ZMPacketPtr m_waiting; // not yet accepted by the decoder
    bool m_drain = false;   // the end of input is asked for
    bool m_endSent = false; // the decoder has been told
    int m_framesOfPacket = 0;
};
