#pragma once
// Reads a file whose times may jump through on a thread of its own, beside
// a player that goes on reading the same file: by the time the user seeks,
// the line is known far enough (or whole) to land where playing through
// shows, without the seek waiting for a whole read-through.
//
// The scout reads by a stream of its own (IZMStream::OpenAnother), so the
// caller's reader is never moved. It tells, at any time, how far it has
// read with the file's times running on (there the line is the file's own
// times), whether it has met anything that may move the line, and, once
// done, the file's pieces. Destroying it stops the reading and waits for
// the thread.

#include "demux/zmpiecescan.h"
#include "demux/zmpiecelist.h"

#include <atomic>
#include <cstdint>
#include <thread>

class IZMStream;

class CZMLineScout {
public:
    // Starts reading `own` (the scout takes the reference) as `format`;
    // `pieceCodecs`: notes each piece's codec (MPEG-TS, see ZMFindPieceCodecs).
    CZMLineScout(IZMStream* own, const AVInputFormat* format, ZMMappedStream stream, int64_t origin,
                 bool pieceCodecs);
    ~CZMLineScout();
    CZMLineScout(const CZMLineScout&) = delete;
    CZMLineScout& operator=(const CZMLineScout&) = delete;

    // The whole file has been read.
    bool Done() const;
    // Whether the line is known at and before line time `line` (µs from
    // the file's start): the file was read steadily past it, or whole.
    bool Knows(int64_t line) const;
    // Waits until Knows(line) (INT64_MAX: until done), woken by the reading
    // when it gets there.
    void WaitFor(int64_t line);
    // Once done: the pieces found by their times (none when the times
    // never jumped).
    const CZMPieceList& Pieces() const { return m_pieces; }
    // The reading has met what may move the line off the file's own times
    // (a jump, a restart, a table change, bytes its quick reading does not
    // follow): till then a time it has not reached yet lies on the line
    // where the file's own times put it, as far as anything read tells.
    bool LeftOff() const { return m_leftOff.load(std::memory_order_acquire); }
    // The file was read with its times running on steadily past line time
    // `line` (whether or not the reading is done).
    bool SteadyPast(int64_t line) const;

private:
    void Run();

    IZMStream* m_own;
    const AVInputFormat* m_format;
    ZMMappedStream m_stream;
    int64_t m_origin;
    bool m_pieceCodecs;
    ZMScanWatch m_watch;
    CZMPieceList m_pieces; // written by the thread until done, read only after
    std::atomic<bool> m_leftOff{false};
    std::atomic<bool> m_done{false}; // set under the watch's lock, read without it
    std::thread m_thread; // last: started once everything above is set
};
