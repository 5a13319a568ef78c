#include "closedcaption/zmcaptionforms.h"

#include <cstring>

namespace {

// MSB-first bits of a byte string; past the end it reports exhaustion.
class Bits {
public:
    Bits(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    bool Has(size_t count) const { return m_pos + count <= m_n * 8; }
    uint32_t Read(int count)
    {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i, ++m_pos)
            v = (v << 1) | ((m_p[m_pos >> 3] >> (7 - (m_pos & 7))) & 1);
        return v;
    }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_pos = 0;
};

uint8_t Reverse8(uint32_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return r;
}

void Add(std::vector<ZMCaptionPair>& out, size_t limit, int field, uint8_t b0, uint8_t b1)
{
    if (out.size() < limit)
        out.push_back({static_cast<uint8_t>(field), b0, b1});
}

void ReadGa94(const uint8_t* d, size_t n, std::vector<ZMCaptionPair>& out, size_t limit)
{
    if (!(d[5] & 0x40))
        return; // nothing to process in this picture
    const size_t count = d[5] & 0x1F;
    // The marker byte closes the triplets: without it the count is not to
    // be trusted.
    const size_t end = 7 + 3 * count;
    if (end >= n || d[end] != 0xFF)
        return;
    const uint8_t* t = d + 7;
    for (size_t k = 0; k < count; ++k, t += 3) {
        const int type = t[0] & 0x03;
        if ((t[0] & 0x04) && type <= 1)
            Add(out, limit, type, t[1], t[2]);
    }
}

// Flags: bit 7 set when field 1 comes first in each group, bits 5..1 the
// number of groups (a field-1 and a field-2 entry each), bit 0 set when the
// last group lacks its second entry. Entries: marker 0xFF or 0xFE, a pair.
void ReadDvd(const uint8_t* d, size_t n, std::vector<ZMCaptionPair>& out, size_t limit)
{
    const bool fieldOneFirst = d[4] & 0x80;
    const size_t groups = (d[4] >> 1) & 0x1F;
    const bool truncated = d[4] & 0x01;
    const uint8_t* e = d + 5;
    for (size_t g = 0; g < groups; ++g) {
        for (int slot = 0; slot < 2; ++slot, e += 3) {
            if (truncated && g + 1 == groups && slot == 1)
                return;
            if (e + 3 > d + n || (e[0] & 0xFE) != 0xFE)
                return; // a broken entry ends the data
            // Markers may repeat: the slot decides along with the marker.
            const bool fieldOne = e[0] == 0xFF && slot == (fieldOneFirst ? 0 : 1);
            Add(out, limit, fieldOne ? 0 : 1, e[1], e[2]);
        }
    }
}

// Marker, field-2 pair, marker, field-1 pair.
void ReadReplayTv(const uint8_t* d, std::vector<ZMCaptionPair>& out, size_t limit)
{
    Add(out, limit, 1, d[2], d[3]);
    Add(out, limit, 0, d[6], d[7]);
}

// After the type and flag bytes: cc_count (5 bits), then per entry
// priority (2), field number (2), line offset (5), the two caption bytes
// least significant bit first (8 + 8) and a marker bit.
void ReadScte20(const uint8_t* d, size_t n, std::vector<ZMCaptionPair>& out, size_t limit)
{
    Bits bits(d + 2, n - 2);
    if (!bits.Has(5))
        return;
    const uint32_t count = bits.Read(5);
    for (uint32_t k = 0; k < count && bits.Has(26); ++k) {
        bits.Read(2);
        const uint32_t field = bits.Read(2);
        bits.Read(5);
        const uint8_t b0 = Reverse8(bits.Read(8));
        const uint8_t b1 = Reverse8(bits.Read(8));
        bits.Read(1);
        // 0 is forbidden; 3 repeats field 1 (3:2 pull-down).
        if (field != 0)
            Add(out, limit, field == 2 ? 1 : 0, b0, b1);
    }
}

} // namespace

ZMCaptionForm ZMCaptionFormOf(const uint8_t* d, size_t n)
{
    if (!d)
        return ZMCaptionForm::kNone;
    if (n >= 7 && std::memcmp(d, "GA94", 4) == 0 && d[4] == 3)
        return ZMCaptionForm::kGa94;
    if (n >= 5 && d[0] == 0x43 && d[1] == 0x43 && d[2] == 0x01 && d[3] == 0xF8)
        return ZMCaptionForm::kDvd;
    if (n >= 8 && d[1] == 0x02 && d[5] == 0x02 &&
        ((d[0] == 0xBB && d[4] == 0xCC) || (d[0] == 0x99 && d[4] == 0xAA)))
        return ZMCaptionForm::kReplayTv;
    if (n >= 3 && d[0] == 0x03 && (d[1] & 0x7F) == 0x01)
        return ZMCaptionForm::kScte20;
    return ZMCaptionForm::kNone;
}

void ZMReadCaptionPairs(ZMCaptionForm form, const uint8_t* d, size_t n, std::vector<ZMCaptionPair>& out, size_t limit)
{
    if (ZMCaptionFormOf(d, n) != form)
        return;
    switch (form) {
    case ZMCaptionForm::kGa94:
        ReadGa94(d, n, out, limit);
        break;
    case ZMCaptionForm::kDvd:
        ReadDvd(d, n, out, limit);
        break;
    case ZMCaptionForm::kReplayTv:
        ReadReplayTv(d, out, limit);
        break;
    case ZMCaptionForm::kScte20:
        ReadScte20(d, n, out, limit);
        break;
    case ZMCaptionForm::kNone:
        break;
    }
}

std::vector<uint8_t> ZMDirecTvToGa94(const uint8_t* d, size_t n)
{
    std::vector<uint8_t> out;
    if (!d || n < 2 || d[0] != 0x03)
        return out;
    static const uint8_t kHead[] = {'G', 'A', '9', '4', 0x03};
    out.assign(kHead, kHead + sizeof kHead);
    out.insert(out.end(), d + 2, d + n); // the length byte has no place in the A/53 form
    return out;
}
