#pragma once
// Whether a TS file's pictures and the sound beside them keep their times
// running on, read from every PES header as the packets are walked (see
// zmtspmt.h): a step back or a leap the piece map may take for a jump.
// Nothing is sampled, so no jump hides between samples. A walk split in
// stretches keeps one of these per stretch and joins them in the file's
// order, each stream's last time before an edge against its first after.

#include <cstdint>

class CZMTsTimes {
public:
    // The packet ids followed (-1: none): the pictures, or the sound mapped
    // alone, and the sound beside the pictures. With `firstIsPictures`, a
    // picture decoded no later than the one before counts as a jump too:
    // two pieces joined byte after byte overlap there (by one picture, say),
    // which the map only sees when it reads the file through.
    explicit CZMTsTimes(int first = -1, int second = -1, bool firstIsPictures = false);

    // One 188-byte packet, in the file's order.
    void See(const uint8_t* packet);
    // The stretch walked apart that follows this one in the file.
    void Join(const CZMTsTimes& next);
    // The same packet ids, nothing read yet.
    CZMTsTimes Fresh() const { return CZMTsTimes(m_streams[0].pid, m_streams[1].pid, m_firstIsPictures); }
    bool FollowsAs(const CZMTsTimes& other) const
    {
        return m_streams[0].pid == other.m_streams[0].pid && m_streams[1].pid == other.m_streams[1].pid &&
               m_firstIsPictures == other.m_firstIsPictures;
    }

    // A followed stream's times went back or leapt somewhere (or, followed
    // as pictures, did not pass the one before).
    bool Jumped() const { return m_jumped; }
    // A time of a followed stream was read.
    bool AnyTime() const;

private:
    struct Stream {
        int pid = -1;
        int64_t first = -1; // 90 kHz ticks; -1 before any
        int64_t last = -1;  // the latest read, on the file's times
    };
    // Time `t` of stream `s` after its last.
    void Next(Stream& s, int64_t t);
    // Whether `to` after `from` on stream `s` is a jump.
    bool Jumps(const Stream& s, int64_t from, int64_t to) const;

    Stream m_streams[2];
    bool m_firstIsPictures = false;
    bool m_jumped = false;
};
