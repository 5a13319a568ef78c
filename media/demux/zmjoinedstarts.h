#pragma once
// Where each file of several joined byte after byte begins, for a reader
// that reads each by a reader of its own (the demultiplexer's joined files,
// the input count): MP4 files each with its movie box (zmmp4walk.h), Ogg
// chains that libavformat's reader would not read on (zmoggchains.h),
// Matroska/WebM files each with its EBML header and AVI files each with its
// RIFF (zmriffebmlfiles.h).

#include <cstdint>
#include <vector>

class IZMStream;

// The first at 0; empty where `input` is one file (or cannot be sought).
// The position of `input` is left anywhere.
std::vector<uint64_t> ZMJoinedFileStarts(IZMStream* input);
