/*
 * Picks the container by the input's first eight bytes and leaves the search for the joined files'
 * beginnings to that format's own walk.
 */
#include "zmjoinedstarts.h"

#include "base/izmstream.h"
#include "demux/zmmp4walk.h"
#include "demux/zmoggchains.h"
#include "demux/zmriffebmlfiles.h"

#include <cstring>

std::vector<uint64_t> ZMJoinedFileStarts(IZMStream* input)
{
    if (!input || input->CanSeek() != 1 || input->Seek(0) != 1)
        return {};
    uint8_t head[8] = {};
    if (input->Read(head, sizeof head) != sizeof head)
        return {};
    // An MP4 box opens with its four-byte size, so its type is at offset 4.
    if (std::memcmp(head + 4, "ftyp", 4) == 0) {
        std::vector<uint64_t> starts = ZMWalkMp4(input).joins;
        // The joins leave out the first file's start; without joins the list stays empty, meaning
        // one file.
        if (!starts.empty())
            starts.insert(starts.begin(), 0);
        return starts;
    }
    if (std::memcmp(head, "OggS", 4) == 0)
        return ZMOggFileStarts(ZMWalkOggChains(input));
    if (std::memcmp(head, "\x1a\x45\xdf\xa3", 4) == 0)
        return ZMMatroskaFileStarts(input);
    if (std::memcmp(head, "RIFF", 4) == 0)
        return ZMAviFileStarts(input);
    return {};
}
