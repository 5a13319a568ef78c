/*
 * Tells whether a coded picture is a frame, a top field or a bottom field by scanning the first
 * bytes of its PES for start codes. MPEG-2 needs one extension only, while H.264 needs the
 * sequence parameters first, as they decide which slice header fields exist and how wide they are.
 * Those stay in the caller's ZMH264Sequence, so a later head without its own set can still be
 * read.
 */
#include "zmpicturestructure.h"

#include "base/zmbitreader.h"
#include "base/zmh264sps.h"

#include <vector>

namespace {

// A NAL unit's payload, its emulation prevention bytes taken out.
CZMBitReader NalBits(const uint8_t* d, size_t n)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // The test looks at the source bytes, not at those kept: 00 00 03 01 comes out as 00 00
        // 01.
        if (i >= 2 && d[i] == 3 && d[i - 1] == 0 && d[i - 2] == 0)
            continue;
        bytes.push_back(d[i]);
    }
    return CZMBitReader(std::move(bytes));
}

constexpr uint8_t kPictureExtension = 0xb5;
constexpr int kPictureCodingExtensionId = 8;
constexpr int kH264Slice = 1, kH264IdrSlice = 5, kH264Sequence = 7;
// Bytes of a slice NAL that hold every field its header is read for.
constexpr size_t kSliceHeadBytes = 24;

ZMPictureStructure FromCode(int code)
{
    return code == 1 ? ZMPictureStructure::kTopField
                     : code == 2 ? ZMPictureStructure::kBottomField : ZMPictureStructure::kFrame;
}

bool Mpeg2Structure(const uint8_t* h, size_t size, ZMPictureStructure* structure)
{
    // Seven bytes are needed, since the structure is the low two bits of the last: 00 00 01 b5 8f
    // ff f3 gives 3, a frame.
    for (size_t i = 0; i + 6 < size; ++i)
        if (h[i] == 0 && h[i + 1] == 0 && h[i + 2] == 1 && h[i + 3] == kPictureExtension &&
            (h[i + 4] >> 4) == kPictureCodingExtensionId) {
            *structure = FromCode(h[i + 6] & 3);
            return true;
        }
    return false;
}

bool ReadSequence(CZMBitReader& b, ZMH264Sequence* s)
{
    const ZMH264Sps sps = ZMReadH264Sps(b);
    if (!sps.structureKnown)
        return false;
    // Nothing is written before this point, so a set that cannot be read leaves the earlier one in
    // force.
    s->known = true;
    s->log2MaxFrameNum = sps.log2MaxFrameNum;
    s->frameMbsOnly = sps.frameMbsOnly;
    s->separatePlanes = sps.separatePlanes;
    return true;
}

ZMPictureStructure SliceStructure(CZMBitReader& b, const ZMH264Sequence& s)
{
    // Without a sequence the width of the frame number is unknown; with frames only, the header
    // has no field flag.
    if (!s.known || s.frameMbsOnly)
        return ZMPictureStructure::kFrame;
    b.Ue(); // first macroblock
    b.Ue(); // slice type
    b.Ue(); // picture parameter set
    if (s.separatePlanes)
        b.U(2);
    b.U(s.log2MaxFrameNum);
    if (!b.U(1))
        return ZMPictureStructure::kFrame;
    const bool bottom = b.U(1) != 0;
    if (b.Overrun())
        return ZMPictureStructure::kFrame;
    return bottom ? ZMPictureStructure::kBottomField : ZMPictureStructure::kTopField;
}

bool H264Structure(const uint8_t* h, size_t size, bool ended, ZMH264Sequence* sequence, ZMPictureStructure* structure)
{
    // The NAL units in the head, each up to the next start code.
    for (size_t i = 0; i + 3 < size; ++i) {
        if (h[i] != 0 || h[i + 1] != 0 || h[i + 2] != 1)
            continue;
        const size_t nal = i + 3;
        size_t end = nal;
        while (end + 2 < size && !(h[end] == 0 && h[end + 1] == 0 && (h[end + 2] == 1 || h[end + 2] == 0)))
            ++end;
        const bool whole = end + 2 < size || ended;
        if (end + 2 >= size)
            end = size;
        const int type = h[nal] & 0x1f;
        if (type == kH264Sequence) {
            if (!whole)
                return false;
            // The length cannot wrap below zero: a type of 7 means the byte at nal is not zero, so
            // end lies past nal.
            CZMBitReader b = NalBits(h + nal + 1, end - nal - 1);
            ReadSequence(b, sequence);
        } else if (type == kH264Slice || type == kH264IdrSlice) {
            // An unfinished slice will do once 24 bytes are in; with fewer, the caller tries again
            // with a longer head.
            if (!whole && end - nal < kSliceHeadBytes)
                return false;
            CZMBitReader b = NalBits(h + nal + 1, end - nal - 1);
            *structure = SliceStructure(b, *sequence);
            return true;
        }
        // The loop's own step then brings i to end, where the next start code may begin.
        i = end - 1;
    }
    return false;
}

} // namespace

bool ZMReadPictureStructure(int type, const uint8_t* head, size_t size, bool whole, ZMH264Sequence* sequence,
                            ZMPictureStructure* structure)
{
    *structure = ZMPictureStructure::kFrame;
    switch (type) {
    case 0x01:
    case 0x02:
        return Mpeg2Structure(head, size, structure);
    case 0x1b:
        return H264Structure(head, size, whole, sequence, structure);
    default:
        return true;
    }
}
