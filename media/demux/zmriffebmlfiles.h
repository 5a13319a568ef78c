#pragma once
// Where each file of Matroska/WebM or AVI files joined byte after byte
// begins, from the containers' own sizes: libavformat's Matroska reader
// ends at the first Segment, and its AVI reader reads on with the first
// file's length.
//
// Matroska: a file is an EBML header and a Segment; a second EBML header
// where the Segment ends (its size known) begins the next file. A Segment
// of unknown size (a file written live) ends the walk: such a file names no
// length either, so a file after it could not be laid by its length.
//
// AVI: a file is a 'RIFF' chunk of form 'AVI '; an OpenDML file goes on in
// 'RIFF' chunks of form 'AVIX', and another 'AVI ' begins the next file.

#include <cstdint>
#include <vector>

class IZMStream;

// The first at 0; empty where `input` is one file, or is no file of that
// container. The position of `input` is left anywhere.
std::vector<uint64_t> ZMMatroskaFileStarts(IZMStream* input);
std::vector<uint64_t> ZMAviFileStarts(IZMStream* input);
