#pragma once
// The times a TS packet's PES header carries, read straight from the bytes.

#include <cstdint>

// A 33-bit time of a PES header (90 kHz ticks) from its five bytes.
inline int64_t ZMTsPesTicks(const uint8_t* p)
{
    return (int64_t(p[0] >> 1 & 0x07) << 30) | (int64_t((p[1] << 8 | p[2]) >> 1) << 15) | ((p[3] << 8 | p[4]) >> 1);
}

// PES stream ids without the optional header that carries times.
bool ZMPesCarriesNoTimes(uint8_t streamId);

// Where in this 188-byte packet the header of a PES that starts here lies
// (its fixed nine bytes all inside the packet), for a stream whose PES carry
// the optional header with times; -1 where none starts.
int ZMTsPesHeaderAt(const uint8_t* packet);

// The decoding time (90 kHz ticks) of the PES that starts in this 188-byte
// packet: its DTS, else its PTS (the same then). False where no PES with a
// time starts here.
bool ZMTsPesDecodingTicks(const uint8_t* packet, int64_t* ticks);
