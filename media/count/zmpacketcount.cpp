#include "zmpacketcount.h"

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "count/zmreadgaps.h"
#include "demux/zmformatinput.h"
#include "demux/zmjoinedstarts.h"
#include "demux/zmstreamwindow.h"
#include "demux/zmstreamio.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kStopEvery = 256;
// A reader that stops with an error this far or further before the input's
// end left bytes unread that the conversion's reader may not read either:
// they are counted as unreadable. Nearer the end, it is an index or tags
// after the last packet, or a cut last packet.
constexpr uint64_t kUnreachedBytes = 4096;
constexpr uint64_t kUnreachedPerMille = 20;
// Packets of some codecs hold pictures never shown (VP8's hidden reference
// pictures): only a loss beyond this share is told.
constexpr uint64_t kSparePerMille = 50;

// A step between two sound packets' times longer than this is a pause or a
// jump (closed up by the conversion, as a long pause is), not sound.
constexpr int64_t kLongestSoundStepUs = 500000;
// Two sound tracks played together (languages) have their packets woven
// together; a track that only holds the sound of some pieces (another codec
// there, which libavformat reads as a stream of its own) follows another
// track's packet only where a piece begins. Under this share of its packets
// right after another track's, a track's sound is the file's beside the
// other tracks', not in their place.
constexpr uint64_t kWovenPerMille = 100;

struct StreamCount {
    uint64_t pictures = 0;
    int64_t soundTicks = 0; // the packets' own lengths, where they give them
    int64_t first = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE, lastLength = 0;
    // The steps between the sound packets' times, a jump counted as the
    // step before it.
    int64_t previous = AV_NOPTS_VALUE, lastStep = 0, steppedTicks = 0;
    // Sound packets read, and of them those right after another track's.
    uint64_t soundPackets = 0, afterAnother = 0;
};

// A sound track whose packets are not woven with another track's (a track
// counted from an index alone tells nothing of this, and is taken as woven).
bool PlaysApart(const StreamCount& c)
{
    return c.soundPackets > 0 && c.afterAnother * 1000 <= c.soundPackets * kWovenPerMille;
}

void StepSound(StreamCount& c, int64_t t, AVRational tb)
{
    if (c.previous != AV_NOPTS_VALUE) {
        const int64_t step = t - c.previous;
        if (step > 0 && av_rescale_q(step, tb, AVRational{1, 1000000}) <= kLongestSoundStepUs)
            c.lastStep = step;
        c.steppedTicks += c.lastStep;
    }
    c.previous = t;
}

bool Counted(const AVStream* st)
{
    const AVMediaType type = st->codecpar->codec_type;
    return (type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) ||
           type == AVMEDIA_TYPE_AUDIO;
}

// Sound of a stream: its packets' lengths, else the steps between their
// times (a pause left out), else the span of their times.
int64_t SoundUs(const StreamCount& c, AVRational tb)
{
    int64_t ticks = c.soundTicks;
    if (ticks <= 0 && c.steppedTicks > 0)
        ticks = c.steppedTicks + c.lastStep;
    if (ticks <= 0 && c.first != AV_NOPTS_VALUE && c.last != AV_NOPTS_VALUE)
        ticks = c.last - c.first + c.lastLength;
    return ticks > 0 ? av_rescale_q(ticks, tb, AVRational{1, 1000000}) : 0;
}

// soundPlace: the sound stream of that place (their order) alone; -1: the
// fullest of the tracks played together, and beside it the sound of each
// track that plays apart from the others (pieces in another codec).
void Take(const AVFormatContext* fmt, const std::vector<StreamCount>& counts, ZMInputHolding* holding,
          int soundPlace)
{
    int sounds = 0;
    uint64_t woven = 0, apart = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (!Counted(st))
            continue;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            holding->pictures = std::max(holding->pictures, counts[i].pictures);
            continue;
        }
        if (soundPlace >= 0 && sounds++ != soundPlace)
            continue;
        const uint64_t us = static_cast<uint64_t>(SoundUs(counts[i], st->time_base));
        if (soundPlace < 0 && PlaysApart(counts[i]))
            apart += us;
        else
            woven = std::max(woven, us);
    }
    holding->soundUs = std::max(holding->soundUs, woven + apart);
}

// An AVI's index lists every chunk, a picture's too where the reader passes
// over it (damaged bytes in its place): the pictures of stream `st` it lists
// that hold any bytes (an empty one is a dropped picture) and that were not
// read (`read`: the positions of those read, sorted) are unreadable, in
// stretches of those listed one after another.
constexpr int64_t kChunkHeader = 8;

void AddUnreadIndexed(const AVFormatContext* fmt, AVStream* st, const std::vector<int64_t>& read,
                      ZMInputHolding* holding)
{
    if (std::strcmp(fmt->iformat->name, "avi") != 0 || st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return;
    const int n = avformat_index_get_entries_count(st);
    bool open = false;
    for (int e = 0; e < n; ++e) {
        const AVIndexEntry* entry = avformat_index_get_entry(st, e);
        if (entry->size <= 0)
            continue;
        // An entry names its chunk's header, a packet the data behind it.
        const auto at = std::lower_bound(read.begin(), read.end(), entry->pos);
        if (at != read.end() && *at <= entry->pos + kChunkHeader) {
            open = false;
            continue;
        }
        if (!open) {
            ZMHeldStretch stretch;
            stretch.from = entry->pos;
            stretch.unreadable = true;
            holding->stretches.push_back(stretch);
            open = true;
        }
        ZMHeldStretch& stretch = holding->stretches.back();
        stretch.to = entry->pos + entry->size;
        ++stretch.pictures;
        ++holding->unreadablePictures;
        holding->unreadableBytes += uint64_t(entry->size);
    }
}

// An MP4's index lists every sample: nothing needs reading.
bool CountIndex(AVFormatContext* fmt, std::vector<StreamCount>* counts)
{
    if (std::strstr(fmt->iformat->name, "mp4") == nullptr)
        return false;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        if (!Counted(st))
            continue;
        const int n = avformat_index_get_entries_count(st);
        if (n <= 0)
            return false; // fragments: their samples are not in the index
        StreamCount& c = (*counts)[i];
        // Samples an edit list leaves out are not shown, pictures or sound:
        // the span is taken over the kept samples only.
        const AVIndexEntry* first = nullptr;
        const AVIndexEntry* last = nullptr;
        for (int e = 0; e < n; ++e) {
            const AVIndexEntry* entry = avformat_index_get_entry(st, e);
            if (entry->flags & AVINDEX_DISCARD_FRAME)
                continue;
            ++c.pictures;
            if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                StepSound(c, entry->timestamp, st->time_base);
            if (!first)
                first = entry;
            last = entry;
        }
        if (!first)
            continue;
        c.first = first->timestamp;
        c.last = last->timestamp;
        c.lastLength = c.pictures > 1 ? (last->timestamp - first->timestamp) / static_cast<int64_t>(c.pictures - 1) : 0;
    }
    return true;
}

// A reader that stopped with an error at byte `reached` of `length`: the
// bytes after, where they are many, are unreadable (0: none counted).
uint64_t Unreached(uint64_t length, uint64_t reached)
{
    const uint64_t unreached = reached < length ? length - reached : 0;
    return unreached >= kUnreachedBytes && unreached * 1000 >= length * kUnreachedPerMille ? unreached : 0;
}

// What `unread` bytes no reader read held, by what `readBytes` bytes read
// hold (`holding`'s pictures and sound; at least a picture where those hold
// pictures), is added to what the input holds: the conversion's own reader
// may read them (a join libavformat's reader does not read on, but the
// demultiplexer does), and only what it does not give is a loss.
void EstimateUnread(uint64_t unread, uint64_t readBytes, ZMInputHolding* holding)
{
    if (unread == 0 || readBytes == 0)
        return;
    const auto share = [&](uint64_t held) {
        return static_cast<uint64_t>(av_rescale(static_cast<int64_t>(held), static_cast<int64_t>(unread),
                                                static_cast<int64_t>(readBytes)));
    };
    const uint64_t pictures = holding->pictures > 0 ? std::max<uint64_t>(share(holding->pictures), 1) : 0;
    holding->soundUs += share(holding->soundUs);
    holding->pictures += pictures;
}

} // namespace

namespace {

bool CountOne(IZMStream* input, const std::atomic<bool>& stop, ZMInputHolding* holding, int soundPlace = -1)
{
    *holding = ZMInputHolding{};
    holding->sparePerMille = kSparePerMille;
    if (!input || input->Seek(0) != 1)
        return false;
    ZMIOContextPtr io = ZMNewStreamReader(input);
    if (!io)
        return false;
    ZMInputFormatPtr fmt = ZMOpenFormatInput(io.get(), nullptr);
    if (!fmt)
        return false;
    std::vector<StreamCount> counts(fmt->nb_streams);
    if (CountIndex(fmt.get(), &counts)) {
        Take(fmt.get(), counts, holding, soundPlace);
        holding->counted = true;
        return true;
    }
    counts.assign(fmt->nb_streams, StreamCount{});
    ZMPacketPtr pkt = ZMMakePacket();
    if (!pkt)
        return false;
    int lastSound = -1;
    CZMReadGaps gaps;
    std::vector<int64_t> picturesRead; // where the pictures read lie
    uint64_t reached = 0;   // where the packets read so far end
    uint64_t unreached = 0; // the bytes after, where the reader stopped with an error
    for (int n = 0;; ++n) {
        if (n % kStopEvery == 0 && stop.load(std::memory_order_relaxed))
            return true;
        const int r = av_read_frame(fmt.get(), pkt.get());
        if (r < 0) {
            if (r != AVERROR_EOF && input->ReadFailed())
                return true;
            if (r != AVERROR_EOF)
                unreached = Unreached(input->GetLength(), reached);
            break;
        }
        if (pkt->pos >= 0)
            reached = std::max(reached, static_cast<uint64_t>(pkt->pos) + static_cast<uint64_t>(pkt->size));
        const unsigned i = static_cast<unsigned>(pkt->stream_index);
        if (i >= counts.size()) {
            // A stream found after the header.
            counts.resize(fmt->nb_streams);
            if (i >= counts.size()) {
                av_packet_unref(pkt.get());
                continue;
            }
        }
        StreamCount& c = counts[i];
        // An empty packet (a dropped picture in an AVI) holds nothing to give.
        if (pkt->size == 0 || (pkt->flags & AV_PKT_FLAG_DISCARD)) {
            av_packet_unref(pkt.get());
            continue;
        }
        const AVStream* st = fmt->streams[i];
        const int64_t decodedAt = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        gaps.See(pkt->pos, pkt->size, i, st->codecpar->codec_type,
                 decodedAt != AV_NOPTS_VALUE ? av_rescale_q(decodedAt, st->time_base, AV_TIME_BASE_Q)
                                             : CZMReadGaps::kNoTime,
                 pkt->duration > 0 ? av_rescale_q(pkt->duration, st->time_base, AV_TIME_BASE_Q) : 0);
        if (pkt->flags & AV_PKT_FLAG_CORRUPT)
            holding->unreadableBytes += static_cast<uint64_t>(pkt->size);
        else if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++c.pictures;
            picturesRead.push_back(pkt->pos);
        } else if (pkt->duration > 0) {
            c.soundTicks += pkt->duration;
        }
        if (!(pkt->flags & AV_PKT_FLAG_CORRUPT) && fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++c.soundPackets;
            c.afterAnother += lastSound >= 0 && lastSound != int(i) ? 1 : 0;
            lastSound = int(i);
        }
        const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (t != AV_NOPTS_VALUE && fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            StepSound(c, t, fmt->streams[i]->time_base);
        if (t != AV_NOPTS_VALUE) {
            if (c.first == AV_NOPTS_VALUE || t < c.first)
                c.first = t;
            if (c.last == AV_NOPTS_VALUE || t > c.last) {
                c.last = t;
                c.lastLength = pkt->duration;
            }
        }
        av_packet_unref(pkt.get());
    }
    Take(fmt.get(), counts, holding, soundPlace);
    // Stretches the reader passed over, searching for the next unit.
    gaps.AddTo(holding);
    std::sort(picturesRead.begin(), picturesRead.end());
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        AddUnreadIndexed(fmt.get(), fmt->streams[i], picturesRead, holding);
    if (unreached > 0) {
        CZMBase::DebugLog("count: the reader stopped at byte %llu of %llu\r\n", static_cast<unsigned long long>(reached),
                          static_cast<unsigned long long>(input->GetLength()));
        holding->unreadableBytes += unreached;
        EstimateUnread(unreached, reached, holding);
    }
    holding->counted = true;
    return true;
}

} // namespace

bool ZMCountPackets(IZMStream* input, const std::atomic<bool>& stop, ZMInputHolding* holding, int soundPlace)
{
    // Files joined byte after byte: each is counted by a reader of its own,
    // as the demultiplexer reads each (demux/zmjoinedfiles.h).
    std::vector<uint64_t> cuts = ZMJoinedFileStarts(input);
    if (cuts.empty())
        return CountOne(input, stop, holding);
    cuts.push_back(input->GetLength());
    ZMInputHolding whole;
    whole.sparePerMille = kSparePerMille;
    uint64_t readBytes = 0, unopened = 0;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        CZMRef<CZMStreamWindow> window(new (std::nothrow) CZMStreamWindow(input, cuts[k], cuts[k + 1]));
        ZMInputHolding piece;
        const bool opened = window && CountOne(window.get(), stop, &piece, soundPlace);
        if (opened && !piece.counted) {
            *holding = whole;
            return true; // stopped, or its source failed
        }
        if (!opened) {
            // A file no reader opens holds nothing the conversion can give:
            // what it held is told by what the others hold.
            unopened += cuts[k + 1] - cuts[k];
            continue;
        }
        readBytes += cuts[k + 1] - cuts[k] - std::min(piece.unreadableBytes, cuts[k + 1] - cuts[k]);
        whole.pictures += piece.pictures;
        whole.soundUs += piece.soundUs;
        whole.unreadableBytes += piece.unreadableBytes;
        whole.unreadablePictures += piece.unreadablePictures;
        whole.unreadableSoundUs += piece.unreadableSoundUs;
    }
    whole.unreadableBytes += unopened;
    EstimateUnread(unopened, readBytes, &whole);
    whole.counted = true;
    *holding = whole;
    return true;
}
