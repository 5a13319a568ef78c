#pragma once
// The pieces of a file without program tables (an FLV, an MPEG program
// stream), told by the streams its walk over the headers meets unit by unit
// (a tag, a PES): a piece begins where the pictures change codec, size or
// pixel aspect, where the sound changes codec, rate or channels, and where
// a sound stream begins after the one before has gone quiet (or after
// none). A sound's parameters read from a unit's first bytes (a frame
// header, where a unit may begin inside a frame) are taken as changed only
// once the next unit that tells any tells the same. A sound stream met while another is still heard plays beside it
// (a second language) and joins the piece, unless the one heard before is
// not met again until it would have gone quiet (or up to the end): pieces
// joined byte after byte switch from one to the other, and the piece is cut
// where the new one began. One walk reads the whole file: a stretch begun
// inside a piece knows nothing of the streams before it.

#include "demux/zmpiecelist.h"

#include <cstdint>
#include <climits>
#include <vector>

class CZMStreamRuns {
public:
    // How long the pictures may run on without a sound stream and it still
    // be heard: by their times, else by their units (half a second at 25
    // pictures a second, where a unit holds one).
    static constexpr int64_t kQuietTime = 500000;
    static constexpr int kQuiet = 12;
    static constexpr int64_t kNoTime = INT64_MIN;

    // A unit of stream `id` at byte `pos`: its kind, the parameters its
    // first bytes tell (codec alone, or nothing, where they tell no more),
    // and a picture's time in µs (kNoTime: none told); `header`: the unit
    // is the stream's codec header, which the piece's stream takes.
    void See(int64_t pos, int id, AVMediaType kind, const ZMEsParams& params, int64_t time = kNoTime,
             bool header = false);
    // The pieces in byte order, each from the first unit it holds (to: -1),
    // once the units end.
    const std::vector<ZMPiece>& Pieces();

private:
    // Both parameters tell something, and not the same.
    static bool Differ(const ZMEsParams& a, const ZMEsParams& b);
    // Adds what `b` tells and `a` does not.
    static void Fill(ZMEsParams* a, const ZMEsParams& b);
    // A new piece from `pos`, with the last one's streams but those quiet
    // for kQuiet pictures' units when `dropQuiet`.
    void Cut(int64_t pos, bool dropQuiet);

    // A sound that began in the last piece while others were heard: where,
    // and those others (by id), until one of them is met again (a second
    // language) or all have gone quiet (a switch: Switch cuts there).
    struct Beside {
        bool pending = false;
        int64_t pos = 0;
        int id = 0;
        std::vector<int> heard;
    };
    // Settles a sound begun beside others: the piece is cut where it began
    // once those are quiet (`atEnd`: the units ended, so they are).
    void SettleBeside(bool atEnd);

    // A sound's parameters told otherwise by one unit (not a codec header):
    // where, by which of the last piece's streams, and what.
    struct Change {
        bool pending = false;
        size_t stream = 0;
        int64_t pos = 0;
        ZMEsParams params;
    };

    std::vector<ZMPiece> m_pieces;
    Beside m_beside;
    Change m_change;
    // A stream of the last piece (by its place in the piece's streams) has
    // not been met for as long as the pictures may run on without it.
    bool Quiet(size_t i) const;

    // For the last piece: pictures' units since each of its streams was
    // last met (in its streams' order), and the pictures' time then
    // (kNoTime: not known); its pictures' units so far and the time of the
    // first and the latest.
    std::vector<int> m_quiet;
    std::vector<int64_t> m_heardAt;
    int m_pictures = 0;
    int64_t m_firstPicture = kNoTime, m_lastPicture = kNoTime;
};
