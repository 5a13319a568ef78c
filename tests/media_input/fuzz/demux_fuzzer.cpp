// libFuzzer entry: arbitrary bytes through the demultiplexers and decoders.
// Seed it with the media fixtures:
//   media_input_fuzzer -max_total_time=300 corpus/ <fixtures folder>
#include "media_input_exercise.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mediatest::ExerciseInput(data, size);
    return 0;
}
