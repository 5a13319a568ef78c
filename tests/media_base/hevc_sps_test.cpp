// An HEVC sequence parameter set read up to its pixels' aspect, through the
// parts an encoder may leave out: sub-layers, scaling lists, PCM, reference
// picture sets predicted from the set before, long-term pictures. Encoders
// at hand write none of these (x265 sends its reference sets in each slice),
// so the sets are written here bit by bit; each reads the same in FFmpeg's
// own header reader (its trace_headers filter) up to the aspect.
#include "base/zmhevcsps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

class BitWriter {
public:
    BitWriter& U(int count, uint32_t v)
    {
        for (int k = count - 1; k >= 0; --k) {
            if (m_bits % 8 == 0)
                m_bytes.push_back(0);
            m_bytes.back() |= uint8_t(((v >> k) & 1) << (7 - m_bits % 8));
            ++m_bits;
        }
        return *this;
    }
    BitWriter& Ue(uint32_t v)
    {
        const uint64_t code = uint64_t(v) + 1;
        int length = 0;
        while ((code >> length) > 1)
            ++length;
        U(length, 0);
        return U(length + 1, uint32_t(code));
    }
    BitWriter& Se(int32_t v) { return Ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * v)); }
    std::vector<uint8_t> Bytes() const
    {
        // The set's trailing bits: a one, then zeros to the byte's end.
        BitWriter end = *this;
        end.U(1, 1);
        return end.m_bytes;
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_bits = 0;
};

struct SpsCase {
    const char* name;
    uint32_t subLayersMinus1;
    uint32_t chroma;               // chroma_format_idc
    uint32_t codedWidth, codedHeight;
    uint32_t windowRight, windowBottom; // in chroma units
    bool scalingLists, pcm, longTerm;
    bool predictedSets;            // reference sets predicted from the one before
    uint32_t aspectIdc;            // 0: no aspect given; 255: its own width and height
    int expectWidth, expectHeight, expectNum, expectDen;
};

std::vector<uint8_t> Write(const SpsCase& c)
{
    BitWriter b;
    b.U(4, 0).U(3, c.subLayersMinus1).U(1, 1);
    // profile_tier_level: the general profile and level
    b.U(2, 0).U(1, 0).U(5, 1).U(32, 0x60000000).U(4, 0x9).U(32, 0).U(12, 0).U(8, 93);
    for (uint32_t i = 0; i < c.subLayersMinus1; ++i)
        b.U(1, 1).U(1, 1); // each sub-layer's profile and level given
    if (c.subLayersMinus1 > 0)
        for (uint32_t i = c.subLayersMinus1; i < 8; ++i)
            b.U(2, 0);
    for (uint32_t i = 0; i < c.subLayersMinus1; ++i)
        b.U(8, 0x01).U(32, 0x60000000).U(4, 0x9).U(32, 0).U(12, 0).U(8, 60);
    b.Ue(0).Ue(c.chroma);
    if (c.chroma == 3)
        b.U(1, 0);
    b.Ue(c.codedWidth).Ue(c.codedHeight);
    const bool window = c.windowRight || c.windowBottom;
    b.U(1, window);
    if (window)
        b.Ue(0).Ue(c.windowRight).Ue(0).Ue(c.windowBottom);
    b.Ue(0).Ue(0).Ue(4); // bit depths, picture order count bits - 4
    b.U(1, 1);
    for (uint32_t i = 0; i <= c.subLayersMinus1; ++i)
        b.Ue(4).Ue(2).Ue(0);
    b.Ue(0).Ue(3).Ue(0).Ue(3).Ue(1).Ue(1);
    b.U(1, c.scalingLists);
    if (c.scalingLists) {
        b.U(1, 1);
        for (int size = 0; size < 4; ++size) {
            for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
                if (matrix % 2) {
                    b.U(1, 0).Ue(1); // copied from the matrix before
                    continue;
                }
                b.U(1, 1);
                if (size > 1)
                    b.Se(-3);
                const int count = size == 0 ? 16 : 64;
                for (int i = 0; i < count; ++i)
                    b.Se(i % 3 - 1);
            }
        }
    }
    b.U(1, 0).U(1, 1); // motion partitions, adaptive offset
    b.U(1, c.pcm);
    if (c.pcm)
        b.U(4, 7).U(4, 7).Ue(0).Ue(1).U(1, 1);
    if (c.predictedSets) {
        b.Ue(3);
        // Two pictures before, one after.
        b.Ue(2).Ue(1).Ue(0).U(1, 1).Ue(1).U(1, 0).Ue(0).U(1, 1);
        // From it, 1 earlier: four entries (its three and itself), the one
        // that would refer to the picture itself left out.
        b.U(1, 1).U(1, 1).Ue(0);
        b.U(1, 1).U(1, 0).U(1, 1).U(1, 0).U(1, 0).U(1, 1);
        // From that one's three, 2 earlier: five entries read if the count went wrong.
        b.U(1, 1).U(1, 1).Ue(1);
        b.U(1, 0).U(1, 1).U(1, 1).U(1, 0).U(1, 1).U(1, 1);
    } else {
        b.Ue(0);
    }
    b.U(1, c.longTerm);
    if (c.longTerm) {
        b.Ue(2);
        b.U(8, 17).U(1, 1).U(8, 200).U(1, 0);
    }
    b.U(1, 1).U(1, 1); // temporal motion vectors, strong intra smoothing
    b.U(1, 1);         // parameters for showing it
    b.U(1, c.aspectIdc != 0);
    if (c.aspectIdc != 0) {
        b.U(8, c.aspectIdc);
        if (c.aspectIdc == 255)
            b.U(16, 4).U(16, 3);
    }
    b.U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0); // the rest given by none
    return b.Bytes();
}

const SpsCase kCases[] = {
    {"as x265 writes it: no sets, pixels of their own 4:3", 0, 1, 96, 96, 0, 3, false, false, false, false, 255, 96, 90,
     4, 3},
    {"no aspect given", 0, 1, 96, 96, 0, 3, false, false, false, false, 0, 96, 90, 0, 0},
    {"three sub-layers, scaling lists, PCM, predicted sets, long-term pictures; 16:11 by the table", 2, 1, 128, 80,
     0, 4, true, true, true, true, 4, 128, 72, 16, 11},
    {"4:2:2, its window in pairs of columns and in rows", 0, 2, 136, 80, 4, 8, false, false, false, true, 14, 128, 72,
     4, 3},
};

} // namespace

TEST(HevcSps, ReadsTheSizeAndThePixelsAspectThroughEveryPartBeforeThem)
{
    for (const SpsCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CZMBitReader b(Write(c));
        const ZMHevcSps sps = ZMReadHevcSps(b);
        ASSERT_TRUE(sps.sizeKnown);
        EXPECT_EQ(sps.width, c.expectWidth);
        EXPECT_EQ(sps.height, c.expectHeight);
        ASSERT_TRUE(sps.aspectRead);
        EXPECT_EQ(sps.aspectNum, c.expectNum);
        EXPECT_EQ(sps.aspectDen, c.expectDen);
        EXPECT_FALSE(b.Overrun());
    }
}

TEST(HevcSps, ASetCutShortGivesNoAspect)
{
    std::vector<uint8_t> bytes = Write(kCases[2]);
    bytes.resize(bytes.size() / 2);
    CZMBitReader b(bytes);
    const ZMHevcSps sps = ZMReadHevcSps(b);
    EXPECT_FALSE(sps.aspectRead);
    EXPECT_EQ(sps.aspectNum, 0);
}
