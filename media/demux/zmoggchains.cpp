#include "zmoggchains.h"

#include "base/izmstream.h"
#include "demux/zmoggpages.h"

#include <algorithm>
#include <cstring>

namespace {

// What the walk reads at each page header: the header and its first
// lacing values (a page of more reads the rest of them).
constexpr size_t kHopBlock = 64;
// What it reads where it reads pages whole: a page is at most 65307 bytes.
constexpr size_t kPageBlock = 64 * 1024;

uint32_t Rb16(const uint8_t* p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}

uint32_t Rb24(const uint8_t* p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

uint32_t Rl32(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool Begins(const uint8_t* p, size_t n, const char* magic, size_t length)
{
    return n >= length && std::memcmp(p, magic, length) == 0;
}

// What a stream's identification header (its first packet, `n` bytes)
// tells, read as libavformat's Ogg readers read it.
ZMPieceStream Identified(const uint8_t* p, size_t n)
{
    ZMPieceStream s;
    ZMEsParams& e = s.params;
    if (n >= 42 && p[0] == 0x80 && Begins(p + 1, n - 1, "theora", 6)) {
        s.kind = AVMEDIA_TYPE_VIDEO;
        e.codec = AV_CODEC_ID_THEORA;
        // The coded size in macroblocks, and the picture inside it where
        // it lies within a macroblock of it.
        e.width = int(Rb16(p + 10) << 4);
        e.height = int(Rb16(p + 12) << 4);
        const uint32_t version = Rb24(p + 7);
        const int width = int(Rb24(p + 14)), height = int(Rb24(p + 17));
        if (version >= 0x030200 && width <= e.width && width > e.width - 16 && height <= e.height &&
            height > e.height - 16) {
            e.width = width;
            e.height = height;
        }
        e.aspectNum = int(Rb24(p + 30));
        e.aspectDen = int(Rb24(p + 33));
    } else if (n >= 16 && p[0] == 0x01 && Begins(p + 1, n - 1, "vorbis", 6)) {
        s.kind = AVMEDIA_TYPE_AUDIO;
        e.codec = AV_CODEC_ID_VORBIS;
        e.channels = p[11];
        e.sampleRate = int(Rl32(p + 12));
    } else if (n >= 19 && Begins(p, n, "OpusHead", 8)) {
        s.kind = AVMEDIA_TYPE_AUDIO;
        e.codec = AV_CODEC_ID_OPUS;
        e.channels = p[9];
        e.sampleRate = 48000; // Opus is decoded at 48 kHz whatever rate it was made from
    } else if (n >= 30 && p[0] == 0x7f && Begins(p + 1, n - 1, "FLAC", 4) && Begins(p + 9, n - 9, "fLaC", 4)) {
        s.kind = AVMEDIA_TYPE_AUDIO;
        e.codec = AV_CODEC_ID_FLAC;
        e.sampleRate = int((uint32_t(p[27]) << 12) | (uint32_t(p[28]) << 4) | (p[29] >> 4));
        e.channels = ((p[29] >> 1) & 7) + 1;
    } else if (n >= 26 && Begins(p, n, "OVP80", 5) && p[5] == 0x01) {
        s.kind = AVMEDIA_TYPE_VIDEO;
        e.codec = AV_CODEC_ID_VP8;
        e.width = int(Rb16(p + 8));
        e.height = int(Rb16(p + 10));
        e.aspectNum = int(Rb24(p + 12));
        e.aspectDen = int(Rb24(p + 15));
    } else if (n >= 68 && Begins(p, n, "Speex   ", 8)) {
        s.kind = AVMEDIA_TYPE_AUDIO;
        e.codec = AV_CODEC_ID_SPEEX;
        e.sampleRate = int(Rl32(p + 36));
        e.channels = int(Rl32(p + 48));
    } else if (Begins(p, n, "\001video", 6)) {
        s.kind = AVMEDIA_TYPE_VIDEO;
    } else if (Begins(p, n, "\001audio", 6)) {
        s.kind = AVMEDIA_TYPE_AUDIO;
    } else if (Begins(p, n, "\001text", 5)) {
        s.kind = AVMEDIA_TYPE_SUBTITLE;
    }
    if (e.aspectNum <= 0 || e.aspectDen <= 0)
        e.aspectNum = e.aspectDen = 0;
    return s;
}

// Read on as libavformat's reader reads a new chain of one sound stream
// (a radio recording's next song): the same stream going on, with the same
// decoder. A lone picture stream's new headers it does not pass on.
bool GoesOn(const ZMOggChain& before, const ZMOggChain& chain)
{
    return before.streams.size() == 1 && chain.streams.size() == 1 &&
           chain.streams[0].kind == AVMEDIA_TYPE_AUDIO && chain.streams[0].params.Known() &&
           chain.streams[0].params == before.streams[0].params;
}

} // namespace

std::vector<ZMOggChain> ZMWalkOggChains(IZMStream* input)
{
    std::vector<ZMOggChain> chains;
    if (!input)
        return chains;
    // The walk hops from header to header, reading a little at each (the
    // open's walk over the times reads every byte already); a stream's first
    // page, and bytes searched for a page, are read whole.
    CZMByteWindow hops(input, kHopBlock);
    CZMByteWindow whole(input, kPageBlock);
    int64_t pos = ZMOggNextChain(whole, 0);
    bool data = true; // a page of data came since the last first page
    std::vector<uint32_t> serials; // of the chain being read
    while (pos >= 0) {
        ZMOggPage page;
        if (!ZMOggPageHeaderAt(hops, pos, &page)) {
            // Bytes that are no page: searched on, as libavformat resyncs.
            pos = hops.Failed() || !whole.At(pos, 1) ? -1 : ZMOggNextChain(whole, pos + 1);
            continue;
        }
        if (!(page.flags & ZMOggPage::kFirst)) {
            data = true;
            pos += page.size;
            continue;
        }
        // A first page is trusted only whole: a page that fails its checksum
        // is skipped by the reader too.
        if (!ZMOggPageAt(whole, pos, &page) || !ZMOggPageIntact(whole, pos, page)) {
            pos = ZMOggNextChain(whole, pos + 1);
            continue;
        }
        if (data) {
            chains.emplace_back();
            chains.back().from = pos;
            serials.clear();
            data = false;
        }
        if (std::find(serials.begin(), serials.end(), page.serial) == serials.end()) {
            serials.push_back(page.serial);
            size_t size = 0;
            const uint8_t* packet = ZMOggFirstPacket(whole, pos, page, &size);
            ZMPieceStream s = packet ? Identified(packet, size) : ZMPieceStream{};
            s.id = int(chains.back().streams.size());
            chains.back().streams.push_back(s);
        }
        pos += page.size;
    }
    return chains;
}

std::vector<uint64_t> ZMOggFileStarts(const std::vector<ZMOggChain>& chains)
{
    std::vector<uint64_t> starts;
    for (size_t k = 1; k < chains.size(); ++k) {
        if (!GoesOn(chains[k - 1], chains[k]))
            starts.push_back(uint64_t(chains[k].from));
    }
    if (!starts.empty())
        starts.insert(starts.begin(), 0);
    return starts;
}
