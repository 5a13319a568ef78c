#include "zmcountshortfall.h"

namespace {

// Pictures a decoder may not give: a few before the first it can start
// with, and the count's own share (ZMInputHolding::sparePerMille).
constexpr uint64_t kSparePictures = 3;
// Sound: the PES times give each PES's length but guess the last one's.
constexpr uint64_t kSpareSoundUs = 300000;
constexpr uint64_t kSpareSoundPercent = 1;
// Bytes that are not packets below this are a cut last packet or stray bytes.
constexpr uint64_t kUnreadableBytes = 2 * 188;

} // namespace

ZMShortfall ZMFindShortfall(const ZMInputHolding& in, const ZMOutputTally& out, bool pictures, bool sound)
{
    ZMShortfall s;
    if (!in.counted)
        return s;
    if (pictures && in.pictures > out.pictures) {
        const uint64_t missing = in.pictures - out.pictures;
        if (missing > kSparePictures + in.pictures * in.sparePerMille / 1000)
            s.pictures = missing;
    }
    if (sound && in.soundUs > out.soundUs) {
        const uint64_t missing = in.soundUs - out.soundUs;
        if (missing > kSpareSoundUs + in.soundUs * kSpareSoundPercent / 100)
            s.soundUs = missing;
    }
    // What bytes that could not be read held is lost whatever the rest gave.
    if (in.unreadableBytes >= kUnreadableBytes) {
        if (pictures)
            s.pictures += in.unreadablePictures;
        if (sound)
            s.soundUs += in.unreadableSoundUs;
    }
    return s;
}
