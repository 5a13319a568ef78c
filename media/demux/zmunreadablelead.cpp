#include "zmunreadablelead.h"

#include "base/izmstream.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace {

constexpr uint8_t kSync = 0x47;
// Packet strides: plain, with a time code before (M2TS), with a code after.
constexpr int kStrides[] = {188, 192, 204};
// Sync bytes in a row that tell where packets start: noise gives a sync
// byte now and then, never eight at one stride.
constexpr int kSyncsInARow = 8;
// Fewer stray bytes than this at the start are no stretch of their own (the
// input count's rule for bytes that are no packets).
constexpr uint64_t kLeastLead = 2 * 188;
constexpr uint64_t kLongestLead = uint64_t(16) << 20;
constexpr size_t kChunk = size_t(64) << 10;
constexpr size_t kWindow = 204 * (kSyncsInARow + 1);

bool PacketsFollowAt(const std::vector<uint8_t>& bytes, size_t filled, size_t at)
{
    for (const int stride : kStrides) {
        int k = 0;
        while (k < kSyncsInARow && at + size_t(stride) * size_t(k) < filled &&
               bytes[at + size_t(stride) * size_t(k)] == kSync)
            ++k;
        if (k == kSyncsInARow)
            return true;
    }
    return false;
}

constexpr size_t kId3Header = 10;

// The length of the ID3v2 tag at `p`, 0 where none begins there.
uint64_t Id3TagAt(const uint8_t* p, size_t size)
{
    if (size < kId3Header || p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] == 0xff || p[4] == 0xff ||
        ((p[6] | p[7] | p[8] | p[9]) & 0x80))
        return 0;
    const uint64_t body = (uint64_t(p[6]) << 21) | (uint64_t(p[7]) << 14) | (uint64_t(p[8]) << 7) | p[9];
    const bool footer = (p[5] & 0x10) != 0;
    return kId3Header + body + (footer ? kId3Header : 0);
}

} // namespace

uint64_t ZMId3TagsLength(const uint8_t* head, size_t size)
{
    uint64_t length = 0;
    while (length < size) {
        const uint64_t tag = Id3TagAt(head + length, size - static_cast<size_t>(length));
        if (tag == 0)
            break;
        length += tag;
    }
    return length;
}

uint64_t ZMTsUnreadableLead(IZMStream* input)
{
    if (!input)
        return 0;
    const uint64_t resume = input->GetPos();
    if (input->Seek(0) != 1)
        return 0;
    uint64_t lead = 0;
    bool found = false;
    std::vector<uint8_t> bytes(kChunk + kWindow);
    uint64_t chunkAt = 0; // the file's position of bytes[0]
    size_t filled = 0;
    bool ended = false;
    uint64_t tags = 0;
    while (!found && chunkAt < kLongestLead) {
        while (!ended && filled < bytes.size()) {
            const uint32_t got = input->Read(bytes.data() + filled, static_cast<uint32_t>(bytes.size() - filled));
            if (got == 0 || got > bytes.size() - filled)
                ended = true;
            else
                filled += got;
        }
        if (chunkAt == 0)
            tags = ZMId3TagsLength(bytes.data(), filled);
        // A start is looked at only with a whole window after it (or the end).
        const size_t looked = ended ? filled : filled > kWindow ? filled - kWindow : 0;
        size_t at = 0;
        for (; at < looked; ++at) {
            if (bytes[at] == kSync && PacketsFollowAt(bytes, filled, at)) {
                found = true;
                lead = chunkAt + at;
                break;
            }
        }
        if (found || ended)
            break;
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(looked));
        filled -= looked;
        chunkAt += looked;
        bytes.resize(kChunk + kWindow);
    }
    input->Seek(resume);
    lead = lead > tags ? lead - tags : 0;
    return found && lead >= kLeastLead ? lead : 0;
}

int64_t ZMLeadTime(uint64_t lead, uint64_t readable, int64_t span)
{
    if (lead == 0 || readable == 0 || span <= 0)
        return 0;
    const long double time = static_cast<long double>(lead) * static_cast<long double>(span) /
                             static_cast<long double>(readable);
    return time < static_cast<long double>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(time + 0.5L)
                                                                                 : 0;
}
