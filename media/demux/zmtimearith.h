#pragma once
// Sums and choices of container times where any may be AV_NOPTS_VALUE (no
// time) and a result that would not fit is no time either.

extern "C" {
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zmtime {

inline bool ValidTimeBase(AVRational tb)
{
    return tb.num > 0 && tb.den > 0;
}

// a - b, or no time when either is none or the result would not fit.
inline int64_t Less(int64_t a, int64_t b)
{
    if (a == AV_NOPTS_VALUE || b == AV_NOPTS_VALUE)
        return AV_NOPTS_VALUE;
    if ((b > 0 && a < std::numeric_limits<int64_t>::min() + 1 + b) ||
        (b < 0 && a > std::numeric_limits<int64_t>::max() + b))
        return AV_NOPTS_VALUE;
    return a - b;
}

// The earlier (later) of two times, either of which may be none.
inline int64_t Earlier(int64_t a, int64_t b)
{
    return a == AV_NOPTS_VALUE ? b : b == AV_NOPTS_VALUE ? a : std::min(a, b);
}

inline int64_t Later(int64_t a, int64_t b)
{
    return a == AV_NOPTS_VALUE ? b : b == AV_NOPTS_VALUE ? a : std::max(a, b);
}

} // namespace zmtime
