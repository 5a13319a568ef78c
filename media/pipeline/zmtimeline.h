#pragma once
// The read side of a conversion: packet times that only go forward across
// a source's discontinuities. In a container that allows jumps (MPEG-TS,
// FLV) a file joined from pieces restarts its times at each join, or leaps
// ahead; an encoder refuses pictures that go back and a multiplexer refuses
// packets that do. There a jump back (by more than a tenth of a second) or a
// leap of more than ten seconds is carried on from where its stream would
// have gone next; other containers keep their times. One offset serves
// every stream, so that pictures and sound stay together.

#include <cstdint>

struct AVPacket;

class CZMTimeLine {
public:
    enum Kind { kVideo = 0, kAudio = 1, kOther = 2 };

    // A new run over an input; jumpsAllowed: the container's times may jump.
    void Reset(bool jumpsAllowed);
    // Moves the packet (times in microseconds) onto the carried-on line.
    void Carry(AVPacket* pkt, Kind kind);

private:
    static constexpr int64_t kBackTolerance = 100000; // 0.1 s
    static constexpr int64_t kLeapLimit = 10000000;   // 10 s

    bool m_jumpsAllowed = false;
    int64_t m_offset = 0;
    bool m_seen[2] = {false, false};
    int64_t m_last[2] = {0, 0}; // last time on the line, per stream
    int64_t m_step[2] = {0, 0}; // the stream's usual step (a packet's length)
};
