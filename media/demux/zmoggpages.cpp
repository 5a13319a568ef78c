#include "zmoggpages.h"

#include <cstring>

extern "C" {
#include <libavutil/crc.h>
}

namespace {

constexpr size_t kChecksumAt = 22;
// Pages chained behind a page found by searching, to take it for one.
constexpr int kChainedToTrust = 3;

uint32_t Rl16(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8);
}

uint32_t Rl32(const uint8_t* p)
{
    return Rl16(p) | (Rl16(p + 2) << 16);
}

uint32_t Rb32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The CRC of a whole page (`size` bytes from `p`), its own field as zeros.
uint32_t PageChecksum(const uint8_t* p, size_t size)
{
    static const AVCRC* const table = av_crc_get_table(AV_CRC_32_IEEE);
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    uint32_t crc = av_crc(table, 0, p, kChecksumAt);
    crc = av_crc(table, crc, zeros, sizeof zeros);
    return av_crc(table, crc, p + kChecksumAt + 4, size - kChecksumAt - 4);
}

// Whether the page at `pos` begins a chain of pages, each right behind the
// one before (or the file ending right behind one).
bool ChainAt(CZMByteWindow& window, int64_t pos)
{
    ZMOggPage page;
    for (int k = 0; k < kChainedToTrust; ++k) {
        if (!ZMOggPageAt(window, pos, &page) || !ZMOggPageIntact(window, pos, page))
            return k > 0 && !window.Failed() && !window.At(pos, 1);
        pos += page.size;
    }
    return true;
}

} // namespace

bool ZMOggPageAt(CZMByteWindow& window, int64_t pos, ZMOggPage* page)
{
    if (!ZMOggPageHeaderAt(window, pos, page))
        return false;
    const uint8_t* whole = window.At(pos, size_t(page->size));
    if (!whole)
        return false;
    page->lacing = whole + ZMOggPage::kHeader;
    return true;
}

bool ZMOggPageHeaderAt(CZMByteWindow& window, int64_t pos, ZMOggPage* page)
{
    const uint8_t* p = window.At(pos, ZMOggPage::kHeader);
    if (!p || std::memcmp(p, "OggS", 4) != 0 || p[4] != 0)
        return false;
    page->flags = p[5];
    uint64_t granule = 0;
    for (int i = 7; i >= 0; --i)
        granule = (granule << 8) | p[6 + i];
    // Of the negative granules only -1 (no packet ends here) is written;
    // any other tells no time either.
    page->granule = int64_t(granule) < 0 ? ZMOggPage::kNoGranule : int64_t(granule);
    page->serial = Rl32(p + 14);
    page->segments = p[26];
    page->lacing = window.At(pos + int64_t(ZMOggPage::kHeader), size_t(page->segments));
    if (!page->lacing)
        return false;
    int64_t body = 0;
    for (int i = 0; i < page->segments; ++i)
        body += page->lacing[i];
    page->size = int64_t(ZMOggPage::kHeader) + page->segments + body;
    return true;
}

bool ZMOggPageIntact(CZMByteWindow& window, int64_t pos, const ZMOggPage& page)
{
    const uint8_t* whole = window.At(pos, size_t(page.size));
    return whole && PageChecksum(whole, size_t(page.size)) == Rb32(whole + kChecksumAt);
}

int64_t ZMOggNextChain(CZMByteWindow& window, int64_t pos)
{
    for (;;) {
        const uint8_t* p = window.At(pos, 4);
        if (!p)
            return -1;
        const size_t held = window.Held(pos);
        const void* s = held >= 4 ? memmem(p, held, "OggS", 4) : nullptr;
        if (!s) {
            // The last three bytes may begin the capture pattern.
            pos += int64_t(held) - 3;
            continue;
        }
        const int64_t at = pos + (static_cast<const uint8_t*>(s) - p);
        if (ChainAt(window, at))
            return at;
        pos = at + 1;
    }
}

const uint8_t* ZMOggFirstPacket(CZMByteWindow& window, int64_t pos, const ZMOggPage& page, size_t* size)
{
    if (page.segments == 0 || (page.flags & ZMOggPage::kContinued))
        return nullptr;
    size_t first = 0;
    int i = 0;
    do {
        first += page.lacing[i];
    } while (page.lacing[i++] == 255 && i < page.segments);
    *size = first;
    return window.At(pos + int64_t(ZMOggPage::kHeader) + page.segments, first);
}
