#include "zmhevcsps.h"

#include "base/zmvuiaspect.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kMaxShortTermSets = 64;
constexpr uint32_t kMaxDeltaPictures = 32;

// The profile, tier and level of the whole stream and of each sub-layer.
void SkipProfileTierLevel(CZMBitReader& b, uint32_t subLayersMinus1)
{
    // The general profile (88 bits) and level (8).
    b.U(32);
    b.U(32);
    b.U(24);
    b.U(8);
    std::vector<bool> profile(subLayersMinus1), level(subLayersMinus1);
    for (uint32_t i = 0; i < subLayersMinus1; ++i) {
        profile[i] = b.U(1);
        level[i] = b.U(1);
    }
    if (subLayersMinus1 > 0) {
        for (uint32_t i = subLayersMinus1; i < 8; ++i)
            b.U(2);
    }
    for (uint32_t i = 0; i < subLayersMinus1; ++i) {
        if (profile[i]) {
            b.U(32);
            b.U(32);
            b.U(24);
        }
        if (level[i])
            b.U(8);
    }
}

void SkipScalingLists(CZMBitReader& b)
{
    for (int size = 0; size < 4; ++size) {
        for (int matrix = 0; matrix < 6 && !b.Overrun(); matrix += size == 3 ? 3 : 1) {
            if (!b.U(1)) {
                b.Ue(); // predicted from another matrix
                continue;
            }
            const int coefficients = std::min(64, 1 << (4 + (size << 1)));
            if (size > 1)
                b.Se(); // DC
            for (int i = 0; i < coefficients && !b.Overrun(); ++i)
                b.Se();
        }
    }
}

// The short-term reference picture sets: each gives how many pictures it
// refers to, which a set predicted from it needs to be read. False on a
// count out of range.
bool SkipShortTermSets(CZMBitReader& b, uint32_t count)
{
    std::vector<uint32_t> deltas; // each set's pictures
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0 && b.U(1)) {
            // Predicted from the set before it (the sets of a parameter set
            // never name another).
            b.U(1); // sign
            b.Ue(); // distance
            uint32_t kept = 0;
            for (uint32_t j = 0; j <= deltas.back(); ++j) {
                const bool used = b.U(1) != 0;
                if (used || b.U(1))
                    ++kept;
            }
            deltas.push_back(kept);
        } else {
            const uint32_t before = b.Ue(), after = b.Ue();
            if (before > kMaxDeltaPictures || after > kMaxDeltaPictures)
                return false;
            for (uint32_t j = 0; j < before + after && !b.Overrun(); ++j) {
                b.Ue(); // distance
                b.U(1); // used
            }
            deltas.push_back(before + after);
        }
        if (b.Overrun() || deltas.back() > kMaxDeltaPictures)
            return false;
    }
    return true;
}

} // namespace

ZMHevcSps ZMReadHevcSps(CZMBitReader& b)
{
    ZMHevcSps s;
    b.U(4); // its video parameter set
    const uint32_t subLayersMinus1 = b.U(3);
    b.U(1);
    SkipProfileTierLevel(b, subLayersMinus1);
    b.Ue(); // its id
    const uint32_t chroma = b.Ue();
    if (chroma == 3)
        b.U(1); // colour planes coded apart: the same window units
    const uint32_t width = b.Ue(), height = b.Ue();
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
    if (b.U(1)) {
        left = b.Ue();
        right = b.Ue();
        top = b.Ue();
        bottom = b.Ue();
    }
    if (b.Overrun() || chroma > 3 || width == 0 || height == 0 || width > 16384 || height > 16384)
        return s;
    // The window counts in chroma samples, as H.264's cropping does.
    const int64_t unitX = chroma == 1 || chroma == 2 ? 2 : 1, unitY = chroma == 1 ? 2 : 1;
    const int64_t shownWidth = int64_t(width) - (int64_t(left) + right) * unitX;
    const int64_t shownHeight = int64_t(height) - (int64_t(top) + bottom) * unitY;
    if (shownWidth <= 0 || shownHeight <= 0)
        return s;
    s.sizeKnown = true;
    s.width = static_cast<int>(shownWidth);
    s.height = static_cast<int>(shownHeight);

    b.Ue(); // luma bit depth
    b.Ue(); // chroma bit depth
    const uint32_t log2MaxOrderLsb = b.Ue() + 4;
    const uint32_t orderingForEach = b.U(1);
    for (uint32_t i = orderingForEach ? 0 : subLayersMinus1; i <= subLayersMinus1 && !b.Overrun(); ++i) {
        b.Ue(); // pictures held
        b.Ue(); // pictures reordered
        b.Ue(); // latency
    }
    for (int i = 0; i < 6; ++i)
        b.Ue(); // coding and transform block sizes and depths
    if (b.U(1) && b.U(1))
        SkipScalingLists(b);
    b.U(1); // asymmetric motion partitions
    b.U(1); // sample adaptive offset
    if (b.U(1)) { // PCM
        b.U(8);
        b.Ue();
        b.Ue();
        b.U(1);
    }
    if (b.Overrun() || log2MaxOrderLsb > 16)
        return s;
    const uint32_t shortTermSets = b.Ue();
    if (shortTermSets > kMaxShortTermSets || !SkipShortTermSets(b, shortTermSets))
        return s;
    if (b.U(1)) { // long-term pictures
        const uint32_t longTerm = b.Ue();
        if (longTerm > 32)
            return s;
        for (uint32_t i = 0; i < longTerm; ++i) {
            b.U(static_cast<int>(log2MaxOrderLsb));
            b.U(1);
        }
    }
    b.U(1); // temporal motion vector prediction
    b.U(1); // strong intra smoothing
    int aspectNum = 0, aspectDen = 0;
    if (b.U(1)) // parameters for showing it
        ZMReadVuiAspect(b, &aspectNum, &aspectDen);
    if (b.Overrun())
        return s;
    s.aspectRead = true;
    s.aspectNum = aspectNum;
    s.aspectDen = aspectDen;
    return s;
}
