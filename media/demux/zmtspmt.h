#pragma once
// Reading MPEG-TS program tables straight from the bytes, where a reader of
// libavformat's keeps what it saw first.

#include <cstdint>
#include <utility>
#include <vector>

class IZMStream;

// The byte position, from `from` (a TS packet's start) up to `to`, of the
// first program map table that lists the elementary stream `pid` with
// another stream type than the piece at `from` has (its latest table before
// `from`, else its first after): where a piece joined from a file of another
// kind begins. `to` when there is none, or when the bytes are not 188-byte
// TS packets. The stream's position is put back.
int64_t ZMTsStreamTypeChange(IZMStream* input, int64_t from, int64_t to, int pid);

// One program map table's streams: (packet id, stream type) in its order.
using ZMTsLayout = std::vector<std::pair<int, int>>;
struct ZMTsLayoutAt {
    int64_t pos = 0; // the table's packet
    ZMTsLayout streams;
};
// The tables of the first program met in the bytes [0, to) where its
// streams differ from the table before (the first table too), in order.
// Empty when the bytes hold no 188-byte TS packets or no table. The
// stream's position is put back.
std::vector<ZMTsLayoutAt> ZMTsLayoutChanges(IZMStream* input, int64_t to);
// Whether the first table of the first program found in each of `samples`
// windows of `window` bytes spread over the file (and one at its end) do
// not all list the same streams: a look that reads little of a long file.
// The stream's position is put back.
bool ZMTsLayoutsDiffer(IZMStream* input, int64_t length, int samples, int64_t window);
