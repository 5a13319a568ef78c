#pragma once
// Reading MPEG-TS program tables straight from the bytes, where a reader of
// libavformat's keeps what it saw first.

#include "demux/zmesheaders.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class IZMStream;

// The byte position, from `from` (a TS packet's start) up to `to`, of the
// first program map table that lists the elementary stream `pid` with
// another stream type than the piece at `from` has (its latest table before
// `from`, else its first after): where a piece joined from a file of another
// kind begins. `to` when there is none, or when the bytes hold no 188-byte
// TS packets. The stream's position is put back.
int64_t ZMTsStreamTypeChange(IZMStream* input, int64_t from, int64_t to, int pid);

// One program map table's streams: (packet id, stream type) in its order.
using ZMTsLayout = std::vector<std::pair<int, int>>;
struct ZMTsLayoutAt {
    int64_t pos = 0;  // where the piece with these streams begins: its table's packet, or the
                      // association table just before that named its program anew
    int program = 0;  // its program number
    ZMTsLayout streams;
    // Each stream's parameters, in the streams' order, as the first of its
    // PES in the piece that carries them gives them (unknown until then).
    std::vector<ZMEsParams> params;
};
// The program read in the bytes [0, to) (the first one the latest program
// association table lists) wherever its number or its streams differ from
// the table before (the first table too), or where one of its streams'
// parameters (zmesheaders.h) differ from those it had in the piece so far,
// in order: every piece of a file joined from others, each found by its own
// tables or its streams' own headers, whatever program it is. Only the
// tables' packets and the first bytes of each PES are parsed; every other
// packet's header is looked at, nothing more. Empty when the bytes hold no
// 188-byte TS packets or no table. The stream's position is put back.
// A large file is walked in stretches at once (ZMTsLayoutChangesSplit).
// With `pictures`, the same walk tells whether the pictures on its packet
// id are decoded in order (ZMTsPictureOrder).
struct ZMTsPictureOrder {
    int pid = -1;
    // A picture's decoding time (its PES header's) did not pass the one
    // before: two pieces joined byte after byte overlap there (by one
    // picture, say), or the times go back.
    bool falters = false;
};
std::vector<ZMTsLayoutAt> ZMTsLayoutChanges(IZMStream* input, int64_t to, ZMTsPictureOrder* pictures = nullptr);
// The same walk over stretches of the bytes split at `edges` (positions in
// (0, to), in order), each on a thread and a stream of its own
// (IZMStream::OpenAnother) at once: their table packets are gathered beside
// each other and read in the file's order, the same changes at the same
// positions as one walk over the whole. A stretch whose walk did not begin
// where the one before it went on is walked again from there, as is one
// whose stream could not open another.
std::vector<ZMTsLayoutAt> ZMTsLayoutChangesSplit(IZMStream* input, int64_t to, const std::vector<int64_t>& edges,
                                                 ZMTsPictureOrder* pictures = nullptr);

// The walk ZMTsLayoutChanges makes, one packet at a time, so a reading that
// walks the packets' headers for another reason reads the tables in the
// same pass (see zmheaderscan.h).
class CZMTsLayoutWalk {
public:
    // One 188-byte packet at byte `pos`, in the file's order. True where it
    // told the walk something: a table it follows, or a stream's parameters
    // that the piece did not know yet or that begin another piece.
    bool See(int64_t pos, const uint8_t* packet);
    // An association table and then the followed program's map table were
    // seen: which program and streams the packets belong to is known.
    bool Named() const { return m_firstPat >= 0 && m_latestTable > m_firstPat; }
    // The stream type the followed program's latest table gives `pid`; -1
    // where it lists none there.
    int StreamType(int pid) const;
    // Walks the packets of [from, to) (from: a packet's start), finding
    // their rhythm again wherever it is lost, until `stop` (where given) is
    // set. The position is left anywhere.
    void Walk(IZMStream* input, int64_t from, int64_t to, const std::atomic<bool>* stop = nullptr);
    const std::vector<ZMTsLayoutAt>& Changes() const { return m_changes; }
    std::vector<ZMTsLayoutAt> Take() { return std::move(m_changes); }

private:
    bool SeeTable(int64_t pos, const uint8_t* packet);
    // A PES of one of the program's streams that starts in this packet.
    bool SeeStreamStart(int64_t pos, int pid, const uint8_t* packet);

    std::vector<ZMTsLayoutAt> m_changes;
    // The program followed and its table's packet id, once an association
    // table named them; before, the first program met.
    int m_program = -1, m_pmtPid = -1;
    int64_t m_firstPat = -1, m_latestPat = -1, m_latestTable = -1;
    ZMTsLayout m_layout;
};
