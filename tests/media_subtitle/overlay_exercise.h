#pragma once
// Drives untrusted bytes through the overlay inputs the way a pipeline
// would: as a subtitle file (demultiplexer, decoder, blender, seeking,
// reopening) and as closed-caption carriers (caption track samples, H.264,
// MPEG-2 and MPEG-4 pictures, raw byte pairs, and packet bodies wrapped as
// DVD, ReplayTV, SCTE 20 or DirecTV caption user data), with bounded work.
// Shared by the mutation test and the fuzzers.

#include <cstddef>
#include <cstdint>

namespace overlaytest {

struct SubtitleResult {
    bool opened = false;
    size_t packets = 0;
    size_t subtitles = 0;
};
SubtitleResult ExerciseSubtitleFile(const uint8_t* data, size_t size);

// The first byte chooses the carrier; the rest is cut into packets.
size_t ExerciseCaptions(const uint8_t* data, size_t size);

} // namespace overlaytest
