#pragma once
// Drives untrusted bytes through the engine's input side the way a pipeline
// would: the still-image and the container demultiplexer over a caller
// stream, the decoders of the chosen streams, seeking, program changes and
// reopening, with bounded work. Shared by the mutation test and the fuzzer.

#include <cstddef>
#include <cstdint>

namespace mediatest {

struct ExerciseResult {
    bool image = false;     // the still-image demultiplexer took the bytes
    bool container = false; // the container demultiplexer took them
    size_t packets = 0;
    size_t frames = 0;
};

ExerciseResult ExerciseInput(const uint8_t* data, size_t size);

} // namespace mediatest
