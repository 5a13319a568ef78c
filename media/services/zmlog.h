#pragma once
// The engine's FFmpeg log callback and its line format, "[context] LEVEL: message".

#include <cstdarg>
#include <cstddef>

// Bytes of the per-thread line buffer; longer lines are cut.
constexpr size_t ZM_LOG_LINE_SIZE = 16384;

// The callback installed with av_log_set_callback (also behind DebugLog).
void ZMLogCallback(void* context, int level, const char* fmt, va_list args);

// Formats one line into out (size bytes); false when the message is dropped
// (the "first_dts" debug message of the "mpeg" demultiplexer). Ignores the
// print switch.
bool ZMFormatLogLine(char* out, size_t size, void* context, int level, const char* fmt, va_list args);

// The level name for a FFmpeg log level ("UNKNOWN" for others).
const char* ZMLogLevelName(int level);

// While one lives, nothing logged on its thread is printed. For readers the
// engine opens only to look at a file in passing (the sampling of pieces):
// reading from the middle of packets makes FFmpeg complain at every step.
class ZMQuietLog {
public:
    ZMQuietLog();
    ~ZMQuietLog();
    ZMQuietLog(const ZMQuietLog&) = delete;
    ZMQuietLog& operator=(const ZMQuietLog&) = delete;
};
