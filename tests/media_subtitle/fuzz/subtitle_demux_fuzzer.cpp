// libFuzzer entry: arbitrary bytes as a subtitle file through the subtitle
// demultiplexer, decoder and blender. Seed it with subtitle files:
//   subtitle_demux_fuzzer -max_total_time=300 corpus/ seeds/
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
    overlaytest::ExerciseSubtitleFile(data, size);
    return 0;
}
