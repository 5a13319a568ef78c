#pragma once
// Whether two streams' PES times (33-bit, 90 kHz) keep running on, read in
// the file's order: a step back or a leap the piece map may take for a jump.
// The streams are told by an id of the container's (a TS packet id, a
// program stream's id as libavformat numbers it). A walk split in stretches
// keeps one of these per stretch and joins them in the file's order, each
// stream's last time before an edge against its first after.

#include <cstdint>

class CZMPesTimes {
public:
    // The ids followed (-1: none): the pictures, or the sound mapped alone,
    // and the sound beside the pictures. With `firstIsPictures`, a picture
    // decoded no later than the one before counts as a jump too: two pieces
    // joined byte after byte overlap there (by one picture, say), which the
    // map only sees when it reads the file through.
    explicit CZMPesTimes(int first = -1, int second = -1, bool firstIsPictures = false);

    // The time of a PES of stream `id` (its DTS, else its PTS), in the
    // file's order; a stream not followed is passed over.
    void See(int id, int64_t ticks);
    // The stretch walked apart that follows this one in the file.
    void Join(const CZMPesTimes& next);
    // The same ids, nothing read yet.
    CZMPesTimes Fresh() const { return CZMPesTimes(m_streams[0].id, m_streams[1].id, m_firstIsPictures); }
    bool FollowsAs(const CZMPesTimes& other) const
    {
        return m_streams[0].id == other.m_streams[0].id && m_streams[1].id == other.m_streams[1].id &&
               m_firstIsPictures == other.m_firstIsPictures;
    }
    // Whether PES of stream `id` are followed.
    bool Follows(int id) const { return id >= 0 && (id == m_streams[0].id || id == m_streams[1].id); }

    // A followed stream's times went back or leapt somewhere (or, followed
    // as pictures, did not pass the one before).
    bool Jumped() const { return m_jumped; }
    // A time of a followed stream was read.
    bool AnyTime() const;

private:
    struct Stream {
        int id = -1;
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
