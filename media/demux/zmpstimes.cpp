#include "zmpstimes.h"

#include "base/izmstream.h"
#include "demux/zmbytewindow.h"
#include "demux/zmesheaders.h"
#include "demux/zmpestimes.h"
#include "demux/zmpsspan.h"
#include "demux/zmstreamruns.h"
#include "demux/zmtspestime.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kPackHeader = 0xba;
constexpr int kEndCode = 0xb9;
constexpr int kPrivateStream1 = 0xbd;
constexpr int kPrivateStream2 = 0xbf;
constexpr int kPadding = 0xbe;
constexpr int kStreamMap = 0xbc;
// Most of a PES header looked at: its length, stuffing, the MPEG-2 header
// (at most 255 bytes) and the private stream's sub-stream byte.
constexpr size_t kMostHeader = 6 + 3 + 255 + 2;

int Rb16(const uint8_t* p)
{
    return (p[0] << 8) | p[1];
}

// The position of the next start code (00 00 01) at or after `pos`; -1
// where none comes before the stream's end.
int64_t NextStartCode(CZMByteWindow& window, int64_t pos)
{
    for (;;) {
        const uint8_t* p = window.At(pos, 4);
        if (!p)
            return -1;
        const size_t held = window.Held(pos);
        // The 01 of a start code whose code byte is held too.
        for (size_t j = 2; j + 1 < held; ++j) {
            const void* one = std::memchr(p + j, 1, held - 1 - j);
            if (!one)
                break;
            j = size_t(static_cast<const uint8_t*>(one) - p);
            if (p[j - 1] == 0 && p[j - 2] == 0)
                return pos + int64_t(j) - 2;
        }
        // The last three bytes may begin a start code: looked at again.
        pos += int64_t(held) - 3;
    }
}

// What libavformat's reader makes of a PES whose start code is at `at`:
// a packet of stream `id` (as it numbers streams) with its decoding time
// (else its presented time; -1: none), after which it searches on from
// `resume`; or no packet, searching on from `resume`.
struct Pes {
    bool packet = false;
    int id = -1;
    int64_t ticks = -1;
    int64_t pts = -1, dts = -1; // the times apart
    int64_t resume = 0;
    int64_t payload = 0; // where the packet's bytes begin
    // Bytes of the packet's own that the reader passes over: a DVD's sound
    // header in the private stream.
    int64_t own = 0;
};

// A payload's first bytes looked at for its stream's parameters.
constexpr size_t kPayloadLooked = 256;

// The kind of stream `id` (as libavformat numbers a program stream's) and
// the parameters the first bytes of a packet of it tell: a sequence header
// or parameter set of pictures, the frame header sound begins with.
AVMediaType StreamOf(int id, const uint8_t* p, size_t n, ZMEsParams* out)
{
    *out = ZMEsParams();
    if (id >= 0x1e0 && id <= 0x1ef) {
        if (!ZMReadEsParams(0x02, p, int(n), out))
            ZMReadEsParams(0x1b, p, int(n), out);
        return AVMEDIA_TYPE_VIDEO;
    }
    if (id >= 0x1c0 && id <= 0x1df) {
        ZMReadEsParams(0x03, p, int(n), out);
        return AVMEDIA_TYPE_AUDIO;
    }
    if (id >= 0x80 && id <= 0x87) {
        // A DVD's AC-3 packet begins with three bytes of its own (frame
        // count and first frame's place); a raw one with the frame.
        if (!ZMReadEsParams(0x81, p, int(n), out) && n > 3)
            ZMReadEsParams(0x81, p + 3, int(n - 3), out);
        out->codec = AV_CODEC_ID_AC3;
        return AVMEDIA_TYPE_AUDIO;
    }
    if ((id >= 0x88 && id <= 0x8f) || (id >= 0x98 && id <= 0x9f))
        out->codec = AV_CODEC_ID_DTS;
    else if (id >= 0xa0 && id <= 0xaf)
        out->codec = AV_CODEC_ID_PCM_DVD;
    else
        return AVMEDIA_TYPE_UNKNOWN;
    return AVMEDIA_TYPE_AUDIO;
}

// The PES header of code `code` in `p` (`n` bytes held from its start code
// on), read as libavformat's reader reads it. False where its header runs
// past the bytes held (cut off by the stream's end).
bool ReadPes(const uint8_t* p, size_t n, int64_t at, int code, Pes* pes)
{
    *pes = Pes();
    // A header found wrong: the search goes on right after its start code.
    pes->resume = at + 4;
    if (n < 6)
        return false;
    int len = Rb16(p + 4);
    size_t i = 6;
    const auto byte = [&](int* b) {
        if (i >= n)
            return false;
        *b = p[i++];
        return true;
    };
    int c = 0;
    for (;;) {
        if (len < 1)
            return true;
        if (!byte(&c))
            return false;
        --len;
        if (c != 0xff)
            break;
    }
    if ((c & 0xc0) == 0x40) {
        // The buffer's scale and size.
        if (!byte(&c) || !byte(&c))
            return false;
        len -= 2;
    }
    int64_t ticks = -1;
    if ((c & 0xe0) == 0x20) {
        // MPEG-1: the first time's first byte is read.
        if (i + 4 > n)
            return false;
        ticks = pes->pts = ZMTsPesTicks(p + i - 1);
        i += 4;
        len -= 4;
        if (c & 0x10) {
            if (i + 5 > n)
                return false;
            ticks = pes->dts = ZMTsPesTicks(p + i);
            i += 5;
            len -= 5;
        }
    } else if ((c & 0xc0) == 0x80) {
        int flags = 0;
        int headerLength = 0;
        if (!byte(&flags) || !byte(&headerLength))
            return false;
        len -= 2;
        if (headerLength > len)
            return true;
        len -= headerLength;
        const size_t headerEnd = i + size_t(headerLength);
        if (flags & 0x80) {
            if (i + 5 > n)
                return false;
            ticks = pes->pts = ZMTsPesTicks(p + i);
            i += 5;
            headerLength -= 5;
            if (flags & 0x40) {
                if (i + 5 > n)
                    return false;
                ticks = pes->dts = ZMTsPesTicks(p + i);
                i += 5;
                headerLength -= 5;
            }
        }
        if ((flags & 0x3f) && headerLength == 0)
            flags &= 0xc0;
        if (flags & 0x01) {
            // The extension; a second one may carry a stream id extension.
            int ext = 0;
            if (!byte(&ext))
                return false;
            --headerLength;
            int skip = (ext >> 4) & 0xb;
            skip += skip & 0x9;
            if ((ext & 0x40) || skip > headerLength)
                ext = skip = 0;
            i += size_t(skip);
            headerLength -= skip;
            if (ext & 0x01) {
                int ext2 = 0;
                if (!byte(&ext2))
                    return false;
                --headerLength;
                if ((ext2 & 0x7f) > 0) {
                    int idExt = 0;
                    if (!byte(&idExt))
                        return false;
                    if ((idExt & 0x80) == 0)
                        code = ((code & 0xff) << 8) | idExt;
                    --headerLength;
                }
            }
        }
        if (headerLength < 0)
            return true;
        // What is left of the header is skipped.
        i = headerEnd;
    } else if (c != 0x0f) {
        // No header the reader knows: it searches on from where it stands.
        pes->resume = at + int64_t(i);
        return true;
    }
    if (code == (0x100 | kPrivateStream1)) {
        // The sub-stream's id names the stream; raw AC-3 is the first AC-3.
        int sub = 0;
        if (!byte(&sub))
            return false;
        code = sub;
        if (sub == 0x0b && i < n && p[i] == 0x77) {
            // Raw AC-3: the byte is the frame's own, left in the packet.
            code = 0x80;
            --i;
        } else {
            --len;
            // A DVD's AC-3 begins with its frame count and first frame's place.
            if (sub >= 0x80 && sub <= 0x87)
                pes->own = 3;
        }
    }
    if (len < 0)
        return true;
    pes->packet = true;
    pes->id = code;
    pes->ticks = ticks;
    pes->payload = at + int64_t(i);
    pes->resume = at + int64_t(i) + len;
    return true;
}

// Whether a pack header begins at `pos`: a few units chain behind it, each
// ending where the next one's start code begins (or the stream ends).
bool PackAt(CZMByteWindow& window, int64_t pos)
{
    constexpr int kInARow = 4;
    for (int k = 0; k < kInARow; ++k) {
        const uint8_t* p = window.At(pos, 14);
        if (!p)
            return k > 0 && !window.Failed();
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || (k == 0 && p[3] != kPackHeader))
            return false;
        const int code = p[3];
        if (code < kEndCode)
            return false;
        if (code == kPackHeader) {
            if ((p[4] & 0xc0) == 0x40)
                pos += 14 + (p[13] & 7); // MPEG-2
            else if ((p[4] & 0xf0) == 0x20)
                pos += 12; // MPEG-1
            else
                return false;
        } else if (code == kEndCode) {
            pos += 4;
        } else {
            pos += 6 + Rb16(p + 4);
        }
    }
    return true;
}

// The walk over the units that begin in [from, end) of the bytes.
struct Stretch {
    bool walked = false;
    int64_t first = -1; // where the walk began
    int64_t next = -1;  // where it would go on: the first pack header at or past `end`; -1 at the file's end
    bool unread = false;
    CZMPesTimes times;
    CZMStreamRuns runs; // where asked for: the pieces its streams tell
    CZMPsSpan span;     // where asked for: how long its streams last
    bool spanned = false;
};

// From `from` (with `find`, from the first pack header found at or after
// it, before `end`).
// With `runs`, every packet's first bytes are looked at for its stream;
// with `span`, every followed packet's bytes are counted.
Stretch WalkStretch(IZMStream* input, int64_t from, int64_t end, bool find, const CZMPesTimes& followed, bool runs,
                    const CZMPsSpan* span = nullptr)
{
    Stretch s;
    s.walked = true;
    s.times = followed.Fresh();
    if (span) {
        s.span = *span;
        s.spanned = true;
    }
    CZMByteWindow window(input);
    int64_t pos = from;
    if (find) {
        for (;;) {
            pos = NextStartCode(window, pos);
            if (pos < 0 || pos >= end) {
                // None here: the stretch is the one before's.
                s.first = -1;
                s.unread = window.Failed();
                return s;
            }
            const uint8_t* p = window.At(pos, 4);
            if (p && p[3] == kPackHeader && PackAt(window, pos))
                break;
            ++pos;
        }
    }
    s.first = pos;
    // At the file's end, the PES the span needs are read.
    const auto finish = [&] {
        if (s.spanned && !s.unread)
            s.span.Finish([&](int64_t at, size_t n) { return window.At(at, n); });
    };
    for (;;) {
        const int64_t at = NextStartCode(window, pos);
        if (at < 0) {
            s.unread = window.Failed();
            finish();
            return s;
        }
        const uint8_t* p = window.At(at, 4);
        const int code = p[3];
        if (code == kPackHeader && at >= end) {
            s.next = at;
            return s;
        }
        const bool stream = (code >= 0xc0 && code <= 0xef) || code == kPrivateStream1 || code == 0xfd;
        if (code == kPadding || code == kPrivateStream2 || code == kStreamMap) {
            // Skipped by its length (a stream map is read to its end).
            const uint8_t* q = window.At(at, 6);
            if (!q) {
                s.unread = window.Failed();
                return s;
            }
            pos = at + 6 + Rb16(q + 4);
            continue;
        }
        if (!stream) {
            // Pack and system headers, the end code, anything else: the
            // search goes on right after the start code.
            pos = at + 4;
            continue;
        }
        const uint8_t* q = window.At(at, kMostHeader);
        size_t n = kMostHeader;
        if (!q) {
            if (window.Failed()) {
                s.unread = true;
                return s;
            }
            n = window.Held(at);
            q = window.At(at, n);
        }
        Pes pes;
        if (!q || !ReadPes(q, n, at, 0x100 | code, &pes)) {
            // A header cut off by the file's end ends the walk as it ends
            // libavformat's reading; one longer than any header is not read.
            s.unread = n == kMostHeader;
            finish();
            return s;
        }
        if (pes.packet && pes.ticks >= 0)
            s.times.See(pes.id, pes.ticks);
        if (s.spanned && pes.packet && s.span.Follows(pes.id)) {
            const int64_t from = std::min(pes.payload + pes.own, pes.resume);
            s.span.See(pes.id, from, pes.resume - from, pes.pts, pes.dts,
                       [&](int64_t at, size_t n) { return window.At(at, n); });
        }
        if (runs && pes.packet && pes.resume > pes.payload) {
            const size_t looked = size_t(std::min<int64_t>(pes.resume - pes.payload, kPayloadLooked));
            const uint8_t* payload = window.At(pes.payload, looked);
            if (!payload) {
                s.unread = window.Failed();
                return s;
            }
            ZMEsParams params;
            const AVMediaType kind = StreamOf(pes.id, payload, looked, &params);
            s.runs.See(at, pes.id, kind, params,
                       kind == AVMEDIA_TYPE_VIDEO && pes.ticks >= 0 ? pes.ticks * 100 / 9 : CZMStreamRuns::kNoTime);
        }
        pos = pes.resume;
    }
}

} // namespace

ZMTimesWalk ZMWalkPsTimes(IZMStream* input, ZMMappedStream stream)
{
    return ZMWalkPsTimes(input, stream, nullptr);
}

ZMTimesWalk ZMWalkPsTimesSplit(IZMStream* input, ZMMappedStream stream, const std::vector<int64_t>& edges)
{
    return ZMWalkPsTimesSplit(input, stream, edges, nullptr);
}

ZMTimesWalk ZMWalkPsTimes(IZMStream* input, ZMMappedStream stream, std::vector<ZMPiece>* pieces)
{
    return ZMWalkPsTimes(input, stream, pieces, nullptr);
}

ZMTimesWalk ZMWalkPsTimes(IZMStream* input, ZMMappedStream stream, std::vector<ZMPiece>* pieces, int64_t* span)
{
    if (span)
        *span = 0;
    if (!input)
        return ZMTimesWalk::kUnread;
    return ZMWalkPsTimesSplit(input, stream, ZMStreamStretchEdges(input, 1), pieces, span);
}

ZMTimesWalk ZMWalkPsTimesSplit(IZMStream* input, ZMMappedStream stream, const std::vector<int64_t>& edges,
                               std::vector<ZMPiece>* pieces, int64_t* span)
{
    if (pieces)
        pieces->clear();
    if (span)
        *span = 0;
    if (!input)
        return ZMTimesWalk::kUnread;
    const bool video = stream.type == AVMEDIA_TYPE_VIDEO;
    const int sound = video && stream.withSound ? stream.soundId : -1;
    const CZMPesTimes followed(stream.id, sound, video);
    const CZMPsSpan counted(video ? stream.id : -1, video ? sound : stream.id, stream.soundFrame,
                            stream.soundBitRate);
    // The pieces' streams are told, and the streams' bytes counted, in one
    // walk over the whole file.
    const bool whole = pieces || span;
    const std::vector<int64_t> bounds = ZMStretchBounds(whole ? std::vector<int64_t>{} : edges);
    const size_t count = bounds.size() - 1;

    // The first stretch starts at the file's start; every other finds a
    // pack header at its edge.
    std::vector<Stretch> walked = ZMWalkStretchesAtOnce<Stretch>(input, count, [&](IZMStream* own, size_t i) {
        return WalkStretch(own, bounds[i], bounds[i + 1], i > 0, followed, pieces != nullptr, span ? &counted : nullptr);
    });

    // Joined in the file's order. A stretch whose walk began elsewhere than
    // where the one before left off is walked again from there.
    CZMPesTimes joined = followed.Fresh();
    int64_t goOn = bounds[0];
    for (size_t i = 0; i < count; ++i) {
        Stretch& s = walked[i];
        if (!s.walked || s.first != goOn)
            s = WalkStretch(input, goOn, bounds[i + 1], false, followed, pieces != nullptr, span ? &counted : nullptr);
        if (s.unread)
            return ZMTimesWalk::kUnread;
        joined.Join(s.times);
        if (joined.Jumped() && !pieces)
            return ZMTimesWalk::kJumps;
        goOn = s.next;
        if (goOn < 0)
            break; // the file's end
    }
    if (!joined.AnyTime())
        return ZMTimesWalk::kUnread;
    if (pieces)
        *pieces = walked.front().runs.Pieces();
    if (span && !joined.Jumped() && count == 1 && walked.front().spanned)
        *span = walked.front().span.Span();
    return joined.Jumped() ? ZMTimesWalk::kJumps : ZMTimesWalk::kSteady;
}
