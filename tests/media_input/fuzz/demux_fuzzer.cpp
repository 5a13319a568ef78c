// libFuzzer entry: arbitrary bytes through the demultiplexers and decoders.
// Seed it with the media fixtures:
//   media_input_fuzzer -max_total_time=300 corpus/ <fixtures folder>
#include "media_input_exercise.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Complaints about broken input are expected by the thousand.
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mediatest::ExerciseInput(data, size);
    return 0;
}
