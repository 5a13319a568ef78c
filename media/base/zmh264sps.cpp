/*
 * Walks a sequence parameter set in its coded order, since a variable-length field can only be
 * passed by decoding it, even when its value is dropped. The result fills in two stages, each
 * guarded by the reader's overrun mark: first the fields up to frames-only, then the cropped size.
 * A set cut short between them returns with structureKnown true and sizeKnown false.
 */
#include "zmh264sps.h"

#include "base/zmvuiaspect.h"

namespace {

// Profiles whose sets carry the chroma format and scaling matrices.
bool HighProfile(uint32_t profile)
{
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
        return true;
    default:
        return false;
    }
}

void SkipScalingLists(CZMBitReader& b, int count)
{
    for (int i = 0; i < count && !b.Overrun(); ++i) {
        if (!b.U(1))
            continue;
        const int size = i < 6 ? 16 : 64;
        int last = 8, next = 8;
        for (int j = 0; j < size && !b.Overrun(); ++j) {
            // Deltas wrap modulo 256: from last = 8, a delta of -8 gives (8 - 8 + 256) % 256 = 0.
            // Once next is 0, no more deltas are coded for this list and last stays as it is.
            if (next != 0)
                next = (last + b.Se() + 256) % 256;
            last = next == 0 ? last : next;
        }
    }
}

} // namespace

ZMH264Sps ZMReadH264Sps(CZMBitReader& b)
{
    ZMH264Sps s;
    const uint32_t profile = b.U(8);
    b.U(16); // constraint flags, level
    b.Ue();  // its id
    // Stays 1 (4:2:0) for profiles that don't code the field; the crop units below depend on it.
    uint32_t chroma = 1;
    bool separate = false;
    if (HighProfile(profile)) {
        chroma = b.Ue();
        if (chroma == 3)
            separate = b.U(1) != 0;
        b.Ue(); // luma bit depth
        b.Ue(); // chroma bit depth
        b.U(1);
        if (b.U(1))
            SkipScalingLists(b, chroma != 3 ? 8 : 12);
    }
    const uint32_t log2MaxFrameNum = b.Ue() + 4;
    const uint32_t order = b.Ue();
    if (order == 0) {
        b.Ue();
    } else if (order == 1) {
        b.U(1);
        b.Se();
        b.Se();
        const uint32_t cycle = b.Ue();
        for (uint32_t k = 0; k < cycle && k < 256 && !b.Overrun(); ++k)
            b.Se();
    }
    b.Ue(); // reference frames
    b.U(1); // gaps in frame numbers
    const uint32_t widthMbs = b.Ue() + 1;
    const uint32_t heightUnits = b.Ue() + 1;
    const uint32_t framesOnly = b.U(1);
    if (b.Overrun() || log2MaxFrameNum > 16)
        return s;
    s.structureKnown = true;
    s.log2MaxFrameNum = static_cast<int>(log2MaxFrameNum);
    s.frameMbsOnly = framesOnly != 0;
    s.separatePlanes = separate;

    if (!framesOnly)
        b.U(1); // adaptive frame/field
    b.U(1);     // direct 8x8 inference
    uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (b.U(1)) {
        cropLeft = b.Ue();
        cropRight = b.Ue();
        cropTop = b.Ue();
        cropBottom = b.Ue();
    }
    if (b.U(1)) // parameters for showing it
        ZMReadVuiAspect(b, &s.aspectNum, &s.aspectDen);
    if (b.Overrun() || widthMbs > 1024 || heightUnits > 1024)
        return s;
    const uint32_t cropX = chroma == 3 || chroma == 0 ? 1 : 2;
    // Crop offsets count chroma rows, and twice as many luma lines when fields are possible. For
    // 1080 lines in 4:2:0: frames only, 68 * 16 - 4 * 2 = 1080; with fields, 2 * 34 * 16 - 2 * 4 =
    // 1080.
    const uint32_t cropY = (chroma == 1 ? 2 : 1) * (2 - framesOnly);
    const int64_t width = int64_t(widthMbs) * 16 - (int64_t(cropLeft) + cropRight) * cropX;
    const int64_t height = int64_t(2 - framesOnly) * heightUnits * 16 - (int64_t(cropTop) + cropBottom) * cropY;
    if (width <= 0 || height <= 0)
        return s;
    s.sizeKnown = true;
    s.width = static_cast<int>(width);
    s.height = static_cast<int>(height);
    return s;
}
