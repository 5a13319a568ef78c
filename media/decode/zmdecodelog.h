#pragma once
// Warning lines of the decoders, through the engine log.

#include "base/zmbase.h"

#include <cstdarg>

inline void ZMDecodeWarning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void ZMDecodeWarning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    CZMBase::DebugVLog(24, fmt, args); // FFmpeg's warning level
    va_end(args);
}
