#pragma once
// One time line for what a source shows: the times of its decoded pictures
// and sound, taken in the order they are presented, carried on across the
// source's discontinuities. Used alike by the pipelines that convert and
// that play.
//
// In a container that allows jumps (MPEG-TS, FLV) a file joined from pieces
// restarts its times at each join, or leaps ahead; an encoder refuses
// pictures that go back, a multiplexer refuses packets that do, and a clock
// cannot follow either. There a jump back (by more than a tenth of a second)
// or a leap of more than ten seconds carries on from where the stream would
// have gone next; other containers keep their times as they are.
//
// Times are looked at after decoding, never on packets: with reordered
// (B) pictures the decoding times of the first packets after a jump still lie
// before it, while what is shown lies after it.
//
// Each stream finds its own jumps; the line is cut into pieces, each with
// one offset (line time minus source time). The stream that reaches a jump
// first starts the next piece, and the other stream takes the same piece at
// its own jump, so pictures and sound keep their distance across it.
//
// A stream may have nothing in a piece (pictures that cannot be decoded, a
// stream that drops out): it must not close that piece up under the other
// stream. Where the places of the file's pieces are known (ZMLinePlace, from
// the file's piece list: a place begins at its first packet of either
// stream), a frame's byte position tells which piece it lies in, and a
// stream that skips a piece lands in its own, as far after the piece it left
// as the places lie. A place that begins where another run begins (the
// program tables tell) is entered by byte position, whatever the times do
// there.

#include <cstddef>
#include <cstdint>
#include <vector>

struct ZMLinePlace;

class CZMTimeLine {
public:
    enum Kind { kVideo = 0, kAudio = 1 };

    static constexpr int64_t kBackTolerance = 100000; // 0.1 s
    static constexpr int64_t kLeapLimit = 10000000;   // 10 s
    // Sound stamps' own rounding (a 90 kHz clock, a millisecond one in FLV).
    static constexpr int64_t kSoundRounding = 1500;

    // A new run over an input (its start, or after a seek); jumpsAllowed:
    // the container's times may jump. Without it every time stays. offset:
    // line time minus source time of the piece the run starts in (where a
    // seek on the line landed).
    // (A pipeline starts it on its demultiplexer's input with ZMStartLineOn.)
    // places: the places on the line of the file's pieces where they are
    // known (kept as a copy; fewer than two: none), else null.
    void Reset(bool jumpsAllowed, int64_t offset = 0, const std::vector<ZMLinePlace>* places = nullptr);

    // The line time (microseconds) of the stream's next presented frame,
    // at source time `time` and lasting `length` (0: not known), read from
    // byte `pos` of the file (-1: not known). Frames of one stream come in
    // presentation order. ZM_NOTIME stays as it is.
    uint64_t Carry(uint64_t time, uint64_t length, Kind kind, int64_t pos = -1);

    // The same for a decoded frame (AVFrame*), whose time is rewritten in
    // place; sound is as long as its samples, a picture lasts until the next.
    void CarryFrame(void* frame, Kind kind);

    // Line time minus source time of the stream's latest frame (before its
    // first, of the piece the run starts in): where a caller maps a source
    // time onto the line.
    int64_t Offset(Kind kind) const;
    // A source time (of a packet not decoded yet) on the line, as the
    // stream's current piece places it; ZM_NOTIME stays. Given the packet's
    // byte position on a mapped line, as the map's piece it lies in places
    // it: a decoder holds pictures back, so the stream's latest frame may
    // still lie in the piece before the packet's.
    uint64_t OnLine(uint64_t time, Kind kind, int64_t pos = -1) const;

    // How far (µs) a sound frame at source time `time` would begin before
    // the sound before it ends, where that is a join's overlap rather than
    // a jump (less than a tenth of a second); 0 otherwise.
    int64_t SoundOverlap(uint64_t time) const;
    // Whether a picture at or after source time `time` has been carried
    // (on the pictures' own times; false before any picture).
    bool PicturesReached(uint64_t time) const;

    // The piece of the line (counted in the order met since Reset) the
    // stream's latest frame lies in.
    uint32_t PieceOf(Kind kind) const
    {
        return kind == kVideo || kind == kAudio ? static_cast<uint32_t>(m_streams[kind].piece) : 0;
    }

    // Discontinuities carried over since Reset (each counted once, by the
    // stream that met it first).
    uint32_t Jumps() const { return m_pieces.empty() ? 0 : static_cast<uint32_t>(m_pieces.size() - 1); }
    // Whether the file's pieces are known by their byte positions (a map
    // was given at Reset): frames are placed by the packet they came from.
    bool Mapped() const { return !m_known.empty(); }

private:
    struct Stream {
        bool seen = false;
        size_t piece = 0;
        int64_t last = 0; // line time of the latest frame
        int64_t step = 0; // its length, or the distance between the last two
    };
    struct Piece {
        int64_t offset = 0;
        int known = -1; // the map's piece it is, -1: not known
    };
    struct Known {
        int64_t pos = 0;
        int64_t offset = 0;
        bool runJoin = false; // another run begins there (ZMLinePlace::runJoin)
    };

    // The map's piece byte `pos` lies in, -1 when not known.
    int KnownAt(int64_t pos) const;
    // The piece that is the map's piece `known`, else m_pieces.size().
    size_t PieceKnownAs(int known) const;
    // The piece that is the map's piece `at`, made where there is none yet,
    // as far from piece `from` (a map's piece) as the map has them.
    size_t PieceFor(int at, size_t from);
    // Whether the stream's frame at line time t (its latest ending at
    // `next`) begins a piece by stepping back a little: less than a jump,
    // more than a stretch of the source ever does.
    bool OverlapsJoin(const Stream& s, Kind kind, int64_t t, int64_t next) const;
    // Where the stream goes at a jump of its source time to `raw`, read from
    // byte `pos`: a piece and the line time there.
    void Jump(Stream& s, int64_t raw, int64_t pos, int64_t next, int64_t* t);
    // The map's piece byte `pos` lies in where the stream enters a piece of
    // another run there, whose times need not jump; -1 otherwise.
    int RunEntered(const Stream& s, int64_t pos) const;

    bool m_jumpsAllowed = false;
    std::vector<Piece> m_pieces{Piece()}; // in the order they were met
    std::vector<Known> m_known;           // the map's pieces, in byte order
    Stream m_streams[2];
};
