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

} // namespace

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
    while (!found && chunkAt < kLongestLead) {
        while (!ended && filled < bytes.size()) {
            const uint32_t got = input->Read(bytes.data() + filled, static_cast<uint32_t>(bytes.size() - filled));
            if (got == 0 || got > bytes.size() - filled)
                ended = true;
            else
                filled += got;
        }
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
