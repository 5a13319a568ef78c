// libFuzzer entry: arbitrary bytes as caption track samples, H.264, MPEG-2
// or MPEG-4 pictures (first byte) through the closed-caption decoder, or as
// byte pairs through the EIA-608 state machine.
//   closed_caption_fuzzer -max_total_time=300 corpus/
#include "overlay_exercise.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    overlaytest::ExerciseCaptions(data, size);
    return 0;
}
