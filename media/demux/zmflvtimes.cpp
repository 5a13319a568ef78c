#include "zmflvtimes.h"

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "demux/zmbytewindow.h"
#include "demux/zmesheaders.h"
#include "demux/zmstreamruns.h"
#include "demux/zmstretchwalk.h"
#include "timeline/zmtimeline.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kFileHeader = 9;
constexpr int kTagHeader = 11;
constexpr int kTagSizeField = 4;
// A tag's first data bytes looked at: codec and packet type, and an MP3
// frame's header; a codec's header (AVC or AAC) is looked at whole, up to
// the sequence parameter set's first bytes.
constexpr size_t kDataLooked = 6;
constexpr size_t kHeaderLooked = 256;
constexpr int kAudio = 8;
constexpr int kVideo = 9;
constexpr int kScript = 18;
constexpr int kAac = 10;
constexpr int kInfoFrame = 5;
constexpr int64_t kBackMs = CZMTimeLine::kBackTolerance / 1000;
// Tag times are decoding times, whole milliseconds, and the line measures a
// leap from the end of the frame before: a second's margin keeps this side
// of every leap it takes for a jump.
constexpr int64_t kLeapMs = (CZMTimeLine::kLeapLimit - 1000000) / 1000;

uint32_t Rb24(const uint8_t* p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

uint32_t Rb32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | Rb24(p + 1);
}

using Window = CZMByteWindow;

// One followed stream's times (ms) in a stretch of the file.
struct Times {
    int64_t first = -1;
    int64_t last = -1;
    int64_t count = 0; // the tags timed
    // Whether `t` after `from` is a jump. A tag may repeat the time of the
    // one before (an H.264 end of sequence does).
    static bool Jumps(int64_t from, int64_t t) { return t < from - kBackMs || t > from + kLeapMs; }
    // The time of the next tag; whether it jumps.
    bool Next(int64_t t)
    {
        ++count;
        if (first < 0) {
            first = last = t;
            return false;
        }
        const bool jumps = Jumps(last, t);
        if (t > last)
            last = t;
        return jumps;
    }
};

// Whether libavformat gives a packet of the tag, from its first data bytes:
// a codec's header or a video info frame gives none.
bool Timed(int type, const uint8_t* data, int64_t size)
{
    if (type == kVideo) {
        const int codec = data[0] & 0x0f;
        if ((data[0] >> 4) == kInfoFrame)
            return false;
        // H.264, HEVC, MPEG-4 part 2 carry a packet type; 0 is the header.
        if (codec == 7 || codec == 12 || codec == 9)
            return size >= 2 && data[1] != 0;
        return true;
    }
    if ((data[0] >> 4) == kAac)
        return size >= 2 && data[1] != 0;
    return true;
}

// The stream an audio or video tag belongs to and the parameters its first
// data bytes (`n` of them) tell: the codec from its flags, a picture's size
// and pixel aspect from an AVC header's first sequence parameter set, a
// sound's rate and channels from an AAC header's configuration, an MP3
// frame's header, else the flags. False for a tag that tells of no stream
// (a video info frame).
bool TagParams(int type, const uint8_t* d, size_t n, AVMediaType* kind, ZMEsParams* out)
{
    *out = ZMEsParams();
    if (n < 1)
        return false;
    if (type == kVideo) {
        *kind = AVMEDIA_TYPE_VIDEO;
        if ((d[0] >> 4) == kInfoFrame)
            return false;
        static const int kCodecs[16] = {0, 0, AV_CODEC_ID_FLV1, AV_CODEC_ID_FLASHSV, AV_CODEC_ID_VP6F,
                                        AV_CODEC_ID_VP6A, AV_CODEC_ID_FLASHSV2, AV_CODEC_ID_H264, 0,
                                        AV_CODEC_ID_MPEG4};
        out->codec = kCodecs[d[0] & 0x0f];
        // An AVC header: version, profile, compatibility, level, length size,
        // the count of parameter sets, the first one's length and bytes.
        constexpr size_t kSpsAt = 5 + 8;
        if (out->codec == AV_CODEC_ID_H264 && n > kSpsAt && d[1] == 0 && (d[5 + 5] & 0x1f) > 0) {
            const size_t length = std::min<size_t>((size_t(d[5 + 6]) << 8) | d[5 + 7], n - kSpsAt);
            std::vector<uint8_t> annexB{0, 0, 1};
            annexB.insert(annexB.end(), d + kSpsAt, d + kSpsAt + length);
            ZMEsParams sps;
            if (ZMReadEsParams(0x1b, annexB.data(), int(annexB.size()), &sps))
                *out = sps;
        }
        return true;
    }
    *kind = AVMEDIA_TYPE_AUDIO;
    const int format = d[0] >> 4;
    static const int kFlagRates[] = {5512, 11025, 22050, 44100};
    out->sampleRate = kFlagRates[(d[0] >> 2) & 3];
    out->channels = (d[0] & 1) + 1;
    switch (format) {
    case 0: case 3: out->codec = (d[0] & 2) ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_PCM_U8; break;
    case 1: out->codec = AV_CODEC_ID_ADPCM_SWF; break;
    case 2: case 14: out->codec = AV_CODEC_ID_MP3; break;
    case 4: case 5: case 6: out->codec = AV_CODEC_ID_NELLYMOSER; break;
    case 7: out->codec = AV_CODEC_ID_PCM_ALAW; break;
    case 8: out->codec = AV_CODEC_ID_PCM_MULAW; break;
    case kAac: out->codec = AV_CODEC_ID_AAC; break;
    case 11: out->codec = AV_CODEC_ID_SPEEX; break;
    default: out->sampleRate = out->channels = 0; return true;
    }
    if (format == kAac) {
        // The flags always say 44.1 kHz stereo: only the header's
        // configuration tells, and a frame tells nothing.
        out->sampleRate = out->channels = 0;
        static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025,
                                     8000, 7350};
        if (n >= 4 && d[1] == 0) {
            const int rate = ((d[2] & 7) << 1) | (d[3] >> 7);
            const int config = (d[3] >> 3) & 0x0f;
            if ((d[2] >> 3) != 31 && rate < 13) {
                out->sampleRate = kRates[rate];
                out->channels = config == 7 ? 8 : config;
            }
        }
    } else if (out->codec == AV_CODEC_ID_MP3) {
        ZMEsParams frame;
        if (n >= 5 && ZMReadEsParams(0x03, d + 1, int(n - 1), &frame))
            *out = frame;
    }
    return true;
}

// Whether a tag (or another file's header) begins at `pos`: its header
// and the size written behind it agree, for a few tags in a row (or up to
// the file's end).
bool TagAt(Window& window, int64_t pos)
{
    constexpr int kInARow = 4;
    for (int k = 0; k < kInARow; ++k) {
        const uint8_t* tag = window.At(pos, kTagHeader);
        if (!tag)
            return k > 0 && !window.Failed();
        if (k == 0 && std::memcmp(tag, "FLV", 3) == 0 && tag[3] == 1 && Rb32(tag + 5) == uint32_t(kFileHeader))
            return true;
        if ((tag[0] != kAudio && tag[0] != kVideo && tag[0] != kScript) || tag[8] != 0 || tag[9] != 0 ||
            tag[10] != 0)
            return false;
        const int64_t size = Rb24(tag + 1);
        const uint8_t* behind = window.At(pos + kTagHeader + size, kTagSizeField);
        if (!behind)
            return k > 0 && !window.Failed();
        if (Rb32(behind) != uint32_t(kTagHeader + size))
            return false;
        pos += kTagHeader + size + kTagSizeField;
    }
    return true;
}

// The walk over the tags that begin in [from, end) of the bytes.
struct Stretch {
    bool walked = false;
    int64_t first = -1; // where the first tag walked began
    int64_t next = -1;  // where the walk would go on: the first tag at or past `end`; -1 at the file's end
    bool jumped = false;
    bool unread = false;
    Times times[2]; // the pictures, the sound
    CZMStreamRuns runs; // where asked for: the pieces its streams tell
};

// From the tag at `from` (0: the file's header, then its first tag; with
// `find`, the first tag found at or after `from`).
// With `runs`, every audio and video tag is looked at for its stream, and
// the walk goes on past a jump (and past another file's header).
Stretch WalkStretch(IZMStream* input, int64_t from, int64_t end, bool find, bool video, bool sound, bool runs)
{
    Stretch s;
    s.walked = true;
    Window window(input);
    int64_t pos = from;
    if (from == 0) {
        const uint8_t* file = window.At(0, kFileHeader);
        if (!file || std::memcmp(file, "FLV", 3) != 0) {
            s.unread = true;
            return s;
        }
        s.first = 0;
        pos = int64_t(Rb32(file + 5)) + kTagSizeField;
    } else if (find) {
        // A tag is at most 16 MiB and a few bytes long.
        const int64_t limit = from + (int64_t(1) << 24) + kTagHeader + kTagSizeField;
        while (pos < limit && pos < end && !TagAt(window, pos))
            ++pos;
        if (pos >= limit) {
            s.unread = true;
            return s;
        }
    }
    if (from != 0)
        s.first = pos;
    for (;;) {
        s.next = pos;
        if (pos >= end)
            return s;
        s.next = -1;
        // A tag cut off by the file's end ends the walk as libavformat's
        // reading ends.
        const uint8_t* tag = window.At(pos, kTagHeader);
        if (!tag) {
            s.unread = window.Failed();
            return s;
        }
        const int type = tag[0];
        if (type != kAudio && type != kVideo && type != kScript) {
            const uint8_t* header = window.At(pos, kFileHeader);
            const bool another = header && std::memcmp(header, "FLV", 3) == 0;
            (another ? s.jumped : s.unread) = true;
            if (!another || !runs)
                return s;
            // The next file's first tag.
            pos += int64_t(Rb32(header + 5)) + kTagSizeField;
            continue;
        }
        if (tag[8] != 0 || tag[9] != 0 || tag[10] != 0) {
            s.unread = true;
            return s;
        }
        const int64_t size = Rb24(tag + 1);
        const int64_t ms = int64_t(Rb24(tag + 4)) | (int64_t(tag[7]) << 24);
        const int64_t next = pos + kTagHeader + size + kTagSizeField;
        const int role = type == kVideo && video ? 0 : type == kAudio && sound ? 1 : -1;
        const bool media = runs && (type == kVideo || type == kAudio);
        // The data's first bytes before the size behind: the window moves
        // forward only.
        uint8_t data[kHeaderLooked] = {};
        size_t looked = 0;
        if ((role >= 0 || media) && size > 0) {
            looked = size_t(std::min<int64_t>(size, kDataLooked));
            const uint8_t* at = window.At(pos + kTagHeader, looked);
            if (at && media && looked >= 2 && at[1] == 0 &&
                ((type == kVideo && (at[0] & 0x0f) == 7) || (type == kAudio && (at[0] >> 4) == kAac))) {
                looked = size_t(std::min<int64_t>(size, kHeaderLooked));
                at = window.At(pos + kTagHeader, looked);
            }
            if (!at) {
                s.unread = window.Failed();
                return s;
            }
            std::memcpy(data, at, looked);
        }
        const uint8_t* sizeField = window.At(next - kTagSizeField, kTagSizeField);
        if (!sizeField) {
            s.unread = window.Failed();
            return s;
        }
        if (Rb32(sizeField) != uint32_t(kTagHeader + size)) {
            s.unread = true;
            return s;
        }
        if (media && looked > 0) {
            AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
            ZMEsParams params;
            if (TagParams(type, data, looked, &kind, &params)) {
                // A codec's header carries no picture's time (a joining
                // muxer writes it at 0).
                const bool timed = Timed(type, data, size);
                s.runs.See(pos, type, kind, params,
                           kind == AVMEDIA_TYPE_VIDEO && timed ? ms * 1000 : CZMStreamRuns::kNoTime,
                           !timed && looked >= 2 && data[1] == 0);
            }
        }
        if (role >= 0 && size > 0 && Timed(type, data, size) && s.times[role].Next(ms)) {
            s.jumped = true;
            if (!runs)
                return s;
        }
        pos = next;
    }
}

} // namespace

ZMTimesWalk ZMWalkFlvTimes(IZMStream* input, ZMMappedStream stream)
{
    return ZMWalkFlvTimes(input, stream, nullptr);
}

ZMTimesWalk ZMWalkFlvTimes(IZMStream* input, ZMMappedStream stream, std::vector<ZMPiece>* pieces, int64_t* span)
{
    if (!input)
        return ZMTimesWalk::kUnread;
    return ZMWalkFlvTimesSplit(input, stream, ZMStreamStretchEdges(input, 1), pieces, span);
}

ZMTimesWalk ZMWalkFlvTimesSplit(IZMStream* input, ZMMappedStream stream, const std::vector<int64_t>& edges)
{
    return ZMWalkFlvTimesSplit(input, stream, edges, nullptr, nullptr);
}

ZMTimesWalk ZMWalkFlvTimes(IZMStream* input, ZMMappedStream stream, std::vector<ZMPiece>* pieces)
{
    return ZMWalkFlvTimes(input, stream, pieces, nullptr);
}

ZMTimesWalk ZMWalkFlvTimesSplit(IZMStream* input, ZMMappedStream stream, const std::vector<int64_t>& edges,
                                std::vector<ZMPiece>* pieces, int64_t* span)
{
    if (pieces)
        pieces->clear();
    if (span)
        *span = 0;
    if (!input)
        return ZMTimesWalk::kUnread;
    const bool video = stream.type == AVMEDIA_TYPE_VIDEO;
    const bool sound = stream.type == AVMEDIA_TYPE_AUDIO || (video && stream.withSound);
    // The pieces' streams are told in one walk over the whole file.
    const std::vector<int64_t> bounds = ZMStretchBounds(pieces ? std::vector<int64_t>{} : edges);
    const size_t count = bounds.size() - 1;

    // Every stretch but the first on a thread and a stream of its own; one
    // that cannot have them is walked in the file's order below.
    // The first stretch starts at the file's header; every other finds the
    // tags' rhythm again at its edge.
    std::vector<Stretch> walked = ZMWalkStretchesAtOnce<Stretch>(input, count, [&](IZMStream* own, size_t i) {
        return WalkStretch(own, bounds[i], bounds[i + 1], i > 0, video, sound, pieces != nullptr);
    });

    // Joined in the file's order. A stretch whose walk began elsewhere than
    // where the one before left off (bytes inside a tag looked like tags) is
    // walked again from there; each stream's last time before an edge is
    // held against its first after it.
    Times joined[2];
    bool jumped = false;
    int64_t goOn = bounds[0];
    for (size_t i = 0; i < count; ++i) {
        Stretch& s = walked[i];
        if (!s.walked || s.first != goOn)
            s = WalkStretch(input, goOn, bounds[i + 1], false, video, sound, pieces != nullptr);
        if (s.unread)
            return ZMTimesWalk::kUnread;
        jumped = jumped || s.jumped;
        for (int k = 0; k < 2; ++k) {
            const Times& t = s.times[k];
            if (t.first < 0)
                continue;
            jumped = jumped || (joined[k].first >= 0 && Times::Jumps(joined[k].last, t.first));
            if (joined[k].first < 0)
                joined[k].first = t.first;
            joined[k].last = std::max(joined[k].last, t.last);
            joined[k].count += t.count;
        }
        if (jumped && !pieces)
            return ZMTimesWalk::kJumps;
        goOn = s.next;
        if (goOn < 0)
            break; // the file's end
    }
    if (pieces)
        *pieces = walked.front().runs.Pieces();
    if (span && !jumped) {
        // The pictures' (else the sound's) first tag to the last, and one
        // tag's step more.
        const Times& t = joined[0].count > 1 ? joined[0] : joined[1];
        if (t.count > 1)
            *span = (t.last - t.first) * 1000 * t.count / (t.count - 1);
    }
    return jumped ? ZMTimesWalk::kJumps : ZMTimesWalk::kSteady;
}
