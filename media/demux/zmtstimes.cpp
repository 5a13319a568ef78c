#include "zmtstimes.h"

#include "demux/zmtspestime.h"

void CZMTsTimes::See(const uint8_t* p)
{
    // Readable packets only: no transport error, not scrambled.
    if ((p[1] & 0x80) || (p[3] & 0xc0))
        return;
    const int pid = ((p[1] & 0x1f) << 8) | p[2];
    // The decoding time where there is one, else the presented time: the
    // order the map reads a run in.
    int64_t ticks = 0;
    if (m_times.Follows(pid) && ZMTsPesDecodingTicks(p, &ticks))
        m_times.See(pid, ticks);
}
