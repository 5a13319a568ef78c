#pragma once
// Whether the picture a video PES begins with is a frame or one field, read
// from its first bytes: MPEG-2's picture coding extension, H.264's first
// slice header (with the sequence parameters met before it). A decoder
// gives one picture of a field pair, which some multiplexers carry in two
// PES, one a field.

#include <cstddef>
#include <cstdint>

enum class ZMPictureStructure { kFrame, kTopField, kBottomField };

// What an H.264 stream's sequence parameters say that its slice headers need.
struct ZMH264Sequence {
    bool known = false;
    int log2MaxFrameNum = 0;
    bool frameMbsOnly = true;
    bool separatePlanes = false;
};

// The structure of the first picture in `head`, the first bytes of a PES of
// a stream of TS stream type `type` (MPEG-2 0x01/0x02, H.264 0x1b); a
// sequence parameter set met on the way is kept in `sequence`. False while
// `head` does not yet tell (more bytes may; `whole`: none will, its last
// NAL unit ends with it); a head that cannot tell at all (another codec, no
// picture in it) is a frame.
bool ZMReadPictureStructure(int type, const uint8_t* head, size_t size, bool whole, ZMH264Sequence* sequence,
                            ZMPictureStructure* structure);
