#pragma once
// An Ogg file's chains: each begins where a stream's first page follows
// other pages' data (files joined byte after byte, a radio recording's
// songs), and holds the streams whose first pages begin it, with what their
// identification headers tell (codec, picture size and aspect, sound rate
// and channels). libavformat's reader takes a new chain as the same stream
// going on only after a chain of one stream, and only where the new one is
// in the same codec; a lone Theora stream's new headers it does not pass
// on, and a chain after several streams it does not read at all. Where it
// would not read a chain as the sound going on with the same parameters,
// that chain is a file of its own (CZMJoinedFiles reads it).

#include "demux/zmpiecelist.h"

#include <cstdint>
#include <vector>

class IZMStream;

struct ZMOggChain {
    int64_t from = 0; // where its first page begins
    // Its streams in their first pages' order, numbered from 0 as
    // libavformat numbers them in a file of this chain alone; a codec no
    // identification header names is 0.
    std::vector<ZMPieceStream> streams;
};

// Every chain of `input`, walked page by page from its start (in large
// blocks); empty where no Ogg page begins it. The position of `input` is
// left anywhere.
std::vector<ZMOggChain> ZMWalkOggChains(IZMStream* input);
// Where each file that a reader of its own reads begins, the first at 0: a
// chain begins a file but where it and the chain before are each one sound
// stream, in the same codec, with the same parameters. Empty where the
// chains make one file.
std::vector<uint64_t> ZMOggFileStarts(const std::vector<ZMOggChain>& chains);
