#pragma once
// The length of the sound in a stretch of a TS sound stream's payload, read
// from its frames' headers: AAC in ADTS and MPEG audio (layers I-III).

#include <cstddef>
#include <cstdint>

// 90 kHz ticks of the whole frames in `data` for a stream of TS stream type
// `type`; -1 where that codec's frames are not read here.
int64_t ZMSoundFramesTicks(int type, const uint8_t* data, size_t size);
