#pragma once
// How the places on the line of a file's pieces are worked out from its
// packets' times: the builder behind the file's piece list
// (demux/zmpiecelist.h), which is what the rest of the engine asks. The
// pieces of a file whose times restart or leap (pieces joined byte after
// byte, a recording with a long pause) are laid one after the other on the
// line playback shows them on (CZMTimeLine): a jump back by more than a tenth of
// a second or a leap of more than ten seconds starts a new piece, which
// carries on from where the stream would have gone next, so a leap is closed
// up.
//
// Built from the packets of the pictures and of the sound beside them in the
// order they are read, times in microseconds from the file's start. Each
// stream's presentation times run through a CZMTimeLine of its own, which
// cuts it into stretches; stretches of the two streams that share bytes and
// times are one piece, and a stretch that shares none with the other stream
// (a stream that drops out) is a piece of its own, so a piece lasts on the
// line what its streams span and a hole in one stream is held. The laying
// answers the line's length and, for a line time, where to start reading:
// the key frame at or before it and the offset (line time minus file time)
// of its piece.

#include "timeline/zmlineplace.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

class CZMLineLaying {
public:
    static constexpr int64_t kUnknown = std::numeric_limits<int64_t>::min();

    // Where the container's packets begin (after a header, in FLV): where a
    // reader starts for a time before the first key frame.
    void Begin(int64_t pos) { m_beginning = pos; }
    // Byte positions (rising) where the file's program tables show a piece
    // of another run beginning: a piece begins at its first packet there,
    // laid after the piece before whatever its times (a step of a few
    // seconds between two runs is no pause). Given before the packets.
    void JoinRuns(std::vector<int64_t> joins) { m_runJoins = std::move(joins); }
    // A packet read: its byte position (-1: not known), presentation and
    // decoding times (kUnknown: not known), length (0: not known), whether a
    // decoder can start at it, and whether it is sound, whose frames last
    // their own length (a picture lasts until the next). Readers start at
    // the pictures' key frames, at the sound's where there are no pictures.
    void Add(int64_t pos, int64_t pts, int64_t dts, int64_t length, bool key, bool sound = false);
    // Lays the pieces out once every packet was added.
    void Finish();
    void Clear();

    // More than one piece: the file's times do not run on by themselves.
    bool HasJumps() const { return m_pieces.size() > 1; }
    // Each piece's place (runJoin: it begins at one of JoinRuns), in the
    // order the pieces are laid.
    const std::vector<ZMLinePlace>& Places() const { return m_pieces; }
    void SetCodec(size_t piece, int codec)
    {
        if (piece < m_pieces.size())
            m_pieces[piece].codec = codec;
    }
    // The piece begins before its first packet read, at byte pos (where a
    // piece joined from a file of another kind begins).
    void MoveStart(size_t piece, int64_t pos)
    {
        if (piece < m_pieces.size() && pos >= 0 && pos < m_pieces[piece].pos)
            m_pieces[piece].pos = pos;
    }
    // The pictures of the piece span [start, end) in the file's times
    // (end kUnknown: as laid), as a reader of that piece's own bytes found
    // them (the laying's reader may have parsed them in another codec and lost
    // some): the pieces are laid again from there. In a file without
    // pictures nothing changes.
    void SetPictures(size_t piece, int64_t start, int64_t end);
    // Where the line ends: the last frame's line time plus its length.
    int64_t Length() const { return m_length; }
    // The byte position to read from to show line time `line`, and the
    // offset of the piece found there. Before the first key frame: where
    // the packets begin, and the first piece.
    void Find(int64_t line, int64_t* pos, int64_t* offset) const;

private:
    struct Shown {
        int64_t pts = 0;
        int64_t pos = -1;
        int64_t length = 0;
        bool start = false; // a key frame a reader starts at
    };
    // Packets between two jumps back of the decoding times: a decoder shows
    // them in the order of their presentation times. A leap may still lie
    // inside, among pictures reordered across it.
    struct Run {
        std::vector<Shown> shown; // sorted by Finish
        int64_t lastStart = kUnknown; // time of its latest start
        // Pictures read, and the decoding times of those without a
        // presented time among them (a program stream's parser times only
        // the first picture a PES begins, and counts the others on).
        size_t pictures = 0;
        std::vector<int64_t> untimed;
        int64_t firstDecoded = kUnknown; // the pictures' earliest decoding time
    };
    // One stream's packets as read.
    struct Track {
        std::vector<Run> runs;
        int64_t lastDecoded = kUnknown; // the latest decoding time read
    };
    // A stretch of one stream between two of its jumps, in the file's times.
    struct Stretch {
        int64_t pos = -1;     // its first packet read
        int64_t lastPos = -1; // its furthest packet
        int64_t start = 0;    // its first presented frame
        int64_t end = 0;      // where its last frame ends
        size_t piece = 0;
        bool runJoin = false; // it begins at one of m_runJoins
    };
    struct KeyFrame {
        int64_t source = 0; // the file's own time
        int64_t line = 0;
        int64_t pos = -1;
        int64_t offset = 0;
        size_t stretch = 0; // while laying out: the stretch it lies in
    };
    // Cuts a track into stretches, at its jumps and at `joins`; the key
    // frames of the stretches go to `keys` when asked.
    static std::vector<Stretch> Stretches(Track& track, bool sound, const std::vector<int64_t>& joins,
                                          std::vector<KeyFrame>* keys);
    // Whether a sound stretch and a picture stretch are of one piece: they
    // share bytes and times.
    static bool SamePiece(const Stretch& sound, const Stretch& pictures);
    // The stretches of each piece (pictures, sound; -1: none), in the
    // order the pieces are laid.
    struct Laid {
        int stretch[2] = {-1, -1};
        int64_t pos = -1;
    };
    // Gives the pieces their offsets, the line its length and the key frames
    // their line times; keeps the byte positions and codecs pieces were
    // given since.
    void Lay();
    // Key frames closer together than this on one piece are kept once: a
    // reader that starts a little before the time only decodes a little more.
    static constexpr int64_t kKeyFrameSpacing = 500000;

    Track m_tracks[2]; // the pictures, the sound
    std::vector<Stretch> m_stretches[2];
    std::vector<Laid> m_laid;
    std::vector<KeyFrame> m_keys;
    std::vector<ZMLinePlace> m_pieces;
    int64_t m_length = 0;
    int64_t m_beginning = 0;
    std::vector<int64_t> m_runJoins;
};
