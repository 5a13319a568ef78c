#pragma once
// An Ogg file's pages, read from a window over its bytes: each header gives
// its segments' lengths, and the next page begins right behind them; a page
// whose checksum fails is no page (libavformat's reader skips it and
// searches on). For the walks over every page (zmoggtimes.h, zmoggchains.h).

#include "demux/zmbytewindow.h"

#include <cstddef>
#include <cstdint>

struct ZMOggPage {
    static constexpr size_t kHeader = 27;
    static constexpr int kContinued = 0x01;
    static constexpr int kFirst = 0x02; // the first page of a logical stream
    static constexpr int64_t kNoGranule = -1;

    int flags = 0;
    int64_t granule = kNoGranule;
    uint32_t serial = 0;
    int segments = 0;
    const uint8_t* lacing = nullptr; // held in the window until it moves
    int64_t size = 0;                // header, lacing and segments
};

// The page at `pos`; false where none begins there.
bool ZMOggPageAt(CZMByteWindow& window, int64_t pos, ZMOggPage* page);
// The same from its header and lacing values alone: its segments are not
// read (nor known to be there).
bool ZMOggPageHeaderAt(CZMByteWindow& window, int64_t pos, ZMOggPage* page);
// Its checksum holds. The check costs a pass over every byte: the walks
// make it only where the page's being skipped could change what they tell.
bool ZMOggPageIntact(CZMByteWindow& window, int64_t pos, const ZMOggPage& page);
// The first page at or after `pos` that begins a chain of intact pages,
// each right behind the one before (or the file ending right behind one);
// -1 where none.
int64_t ZMOggNextChain(CZMByteWindow& window, int64_t pos);
// The first packet a stream's first page `page` (at `pos`) begins with (the
// codec's identification header) and its size; null where the page holds
// none whole or the window failed.
const uint8_t* ZMOggFirstPacket(CZMByteWindow& window, int64_t pos, const ZMOggPage& page, size_t* size);
