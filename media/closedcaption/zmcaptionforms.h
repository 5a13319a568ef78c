#pragma once
// The forms in which video pictures carry line-21 caption bytes in their
// user data, and their reading into byte pairs per field. The user data is
// what follows the user-data start code (MPEG) or the provider bytes of an
// H.264 registered-user-data SEI.

#include <cstddef>
#include <cstdint>
#include <vector>

enum class ZMCaptionForm {
    kNone,
    kGa94,     // ATSC A/53: "GA94", type 3, cc_count, triplets, 0xFF
    kDvd,      // DVD: 43 43 01 F8, flags, marker-tagged pairs
    kReplayTv, // ReplayTV 4000/5000: marker, pair, marker, pair
    kScte20,   // SCTE 20: type 3, vbi flag, bit-packed entries
};

// One caption byte pair of field 0 (field 1) or 1 (field 2).
struct ZMCaptionPair {
    uint8_t field;
    uint8_t b0, b1;
};

// The form of the user data, kNone when it is in none of them.
ZMCaptionForm ZMCaptionFormOf(const uint8_t* data, size_t size);

// Appends the caption pairs of user data in the given form to out, never
// letting out grow past limit entries.
void ZMReadCaptionPairs(ZMCaptionForm form, const uint8_t* data, size_t size, std::vector<ZMCaptionPair>& out,
                        size_t limit);

// H.264 captions under the DirecTV provider code: type 3, a length byte,
// then the A/53 body. Gives the same captions as "GA94" user data, or
// nothing when the data is not of that kind.
std::vector<uint8_t> ZMDirecTvToGa94(const uint8_t* data, size_t size);
