#pragma once
// Whether a TS file's pictures and the sound beside them keep their times
// running on, read from every PES header as the packets are walked (see
// zmtspmt.h), by the rule of zmpestimes.h. Nothing is sampled, so no jump
// hides between samples.

#include "demux/zmpestimes.h"

#include <cstdint>

class CZMTsTimes {
public:
    // The packet ids followed (-1: none): see CZMPesTimes.
    explicit CZMTsTimes(int first = -1, int second = -1, bool firstIsPictures = false)
        : m_times(first, second, firstIsPictures)
    {
    }

    // One 188-byte packet, in the file's order.
    void See(const uint8_t* packet);
    // The stretch walked apart that follows this one in the file.
    void Join(const CZMTsTimes& next) { m_times.Join(next.m_times); }
    // The same packet ids, nothing read yet.
    CZMTsTimes Fresh() const
    {
        CZMTsTimes fresh;
        fresh.m_times = m_times.Fresh();
        return fresh;
    }
    bool FollowsAs(const CZMTsTimes& other) const { return m_times.FollowsAs(other.m_times); }

    // A followed stream's times went back or leapt somewhere (or, followed
    // as pictures, did not pass the one before).
    bool Jumped() const { return m_times.Jumped(); }
    // A time of a followed stream was read.
    bool AnyTime() const { return m_times.AnyTime(); }

private:
    CZMPesTimes m_times;
};
