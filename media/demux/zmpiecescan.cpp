#include "zmpiecescan.h"

#include "base/ffmpeg_ptr.h"
#include "base/izmstream.h"
#include "demux/zmformatinput.h"
#include "demux/zmflvjoin.h"
#include "demux/zmpiecereading.h"
#include "demux/zmsteadyreading.h"
#include "demux/zmpiecelist.h"
#include "timeline/zmlinelaying.h"
#include "demux/zmstreamio.h"
#include "timeline/zmtimeline.h"
#include "services/zmlog.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <limits>
#include <vector>

namespace {

constexpr int kSamples = 16;
// Packets read at a sample position before it is given up (a stretch of
// other streams, or of untimed packets).
constexpr int kPacketsPerSample = 256;
// Reading from the middle of a file may start inside a packet: a sample is
// two packets of the stream in a row, the second no later than this after
// the first.
constexpr int64_t kSampleSpread = 2000000;
// Bytes a reader opened at a piece reads for its streams: a TS file's
// tables come first and again every few hundred milliseconds.
constexpr int64_t kHeaderBytes = 256 * 1024;

int64_t Less(int64_t t, int64_t origin)
{
    return t == CZMLineLaying::kUnknown ? t : t - origin;
}

bool IsMapped(const AVStream* st, ZMMappedStream stream)
{
    return st->codecpar->codec_type == stream.type && st->id == stream.id;
}

// The sound mapped beside the pictures.
bool IsMappedSound(const AVStream* st, ZMMappedStream stream)
{
    return stream.withSound && stream.type != AVMEDIA_TYPE_AUDIO && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
           st->id == stream.soundId;
}

// Streams other than the mapped ones are not read where the container can
// skip them.
void DiscardOthers(AVFormatContext* fmt, ZMMappedStream stream, bool sound)
{
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        if (!IsMapped(fmt->streams[i], stream) && !(sound && IsMappedSound(fmt->streams[i], stream)))
            fmt->streams[i]->discard = AVDISCARD_ALL;
    }
}

// The decoding time (else the presentation time) of the mapped stream read
// from byte `pos`; kUnknown when none comes soon.
int64_t TimeAt(AVFormatContext* fmt, ZMMappedStream stream, int64_t pos, AVPacket* pkt)
{
    if (pos < 0 || av_seek_frame(fmt, -1, pos, AVSEEK_FLAG_BYTE) < 0)
        return CZMLineLaying::kUnknown;
    int64_t first = CZMLineLaying::kUnknown;
    for (int n = 0; n < kPacketsPerSample && av_read_frame(fmt, pkt) >= 0; ++n) {
        int64_t t = CZMLineLaying::kUnknown;
        const AVStream* st = fmt->streams[pkt->stream_index];
        if (IsMapped(st, stream))
            t = ZMToMicroseconds(pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts, st->time_base);
        av_packet_unref(pkt);
        if (t == CZMLineLaying::kUnknown)
            continue;
        if (first != CZMLineLaying::kUnknown && t >= first && t - first <= kSampleSpread)
            return first;
        first = t;
    }
    return CZMLineLaying::kUnknown;
}

// A stretch between two samples that runs further than its bytes account
// for by more than half the leap limit may hide a leap among steady times:
// it is sampled again in its middle, down to this many bytes, with at most
// kExtraSamples more samples in all.
constexpr int64_t kFinestStretch = 1024;
constexpr int kExtraSamples = 64;

struct Sample {
    int64_t pos = 0;
    int64_t time = 0;
};

// Time per byte of a stretch; negative where its times go back.
double Pace(const Sample& a, const Sample& b)
{
    return b.pos > a.pos ? double(b.time - a.time) / double(b.pos - a.pos) : -1;
}

class StretchCheck {
public:
    StretchCheck(AVFormatContext* fmt, ZMMappedStream stream, AVPacket* pkt, int64_t bytes, int64_t origin,
                 int64_t duration)
        : m_fmt(fmt), m_stream(stream), m_pkt(pkt), m_bytes(bytes), m_origin(origin), m_duration(duration)
    {
    }

    // Whether the times from a to b can hold no leap: they go forward, and
    // no further than the file's length allows for their share of its bytes
    // (at a steady rate a leap L shows as L less the stretch's share of it).
    bool Steady(const Sample& a, const Sample& b) const
    {
        if (b.time + CZMTimeLine::kBackTolerance < a.time)
            return false;
        const int64_t excess = b.time - a.time - av_rescale(m_duration, b.pos - a.pos, m_bytes);
        return excess <= CZMTimeLine::kLeapLimit - av_rescale(CZMTimeLine::kLeapLimit, b.pos - a.pos, m_bytes);
    }

    // How far the times from a to b run past what their bytes hold at
    // `pace` (time per byte).
    static double Excess(const Sample& a, const Sample& b, double pace)
    {
        return double(b.time - a.time) - pace * double(b.pos - a.pos);
    }

    // Steady, and so is every half that runs further than `pace` allows by
    // more than half the leap limit, sampled again down to kFinestStretch.
    bool SteadyInside(const Sample& a, const Sample& b, double pace)
    {
        if (!Steady(a, b))
            return false;
        if (Excess(a, b, pace) <= CZMTimeLine::kLeapLimit / 2 || b.pos - a.pos <= kFinestStretch ||
            m_extra >= kExtraSamples)
            return true;
        ++m_extra;
        Sample middle;
        middle.pos = a.pos + (b.pos - a.pos) / 2;
        middle.time = Less(TimeAt(m_fmt, m_stream, middle.pos, m_pkt), m_origin);
        if (middle.time == CZMLineLaying::kUnknown)
            return true;
        return SteadyInside(a, middle, pace) && SteadyInside(middle, b, pace);
    }

    // The pace a stretch is held to: the file's own, or a neighbour's where
    // that is slower. Against the whole file a leap inside a stretch of far
    // more bytes a second than the rest (a busy scene) hides in the
    // stretch's large share of the length; against its neighbours of the
    // same busy scene it does not.
    double PaceFor(const std::vector<Sample>& samples, size_t i) const
    {
        double pace = double(m_duration) / double(m_bytes);
        const auto slower = [&](size_t n) {
            const double p = Pace(samples[n], samples[n + 1]);
            if (p >= 0)
                pace = std::min(pace, p);
        };
        if (i > 0)
            slower(i - 1);
        if (i + 2 < samples.size())
            slower(i + 1);
        return pace;
    }

private:
    AVFormatContext* m_fmt;
    ZMMappedStream m_stream;
    AVPacket* m_pkt;
    int64_t m_bytes;
    int64_t m_origin;
    int64_t m_duration;
    int m_extra = 0;
};

// A reader of its own on the input, with the format already known, from
// the file's start or from byte `from` on (then reading little more than a
// header: what its streams are).
class ScratchReader {
public:
    ScratchReader(IZMStream* input, const AVInputFormat* format, int64_t from = 0)
    {
        if (input->Seek(0) != 1)
            return;
        m_io = ZMNewStreamReader(input);
        if (!m_io)
            return;
        m_format = ZMOpenFormatInput(m_io.get(), format, nullptr, from, from > 0 ? kHeaderBytes : 0);
    }
    AVFormatContext* get() const { return m_format.get(); }

private:
    // Declared before the format context: the context goes first.
    ZMIOContextPtr m_io;
    ZMInputFormatPtr m_format;
};

} // namespace

bool ZMTimesLookSteady(AVFormatContext* fmt, ZMMappedStream stream, int64_t bytes, int64_t origin,
                       int64_t duration)
{
    if (!fmt || bytes <= 0 || duration <= 0)
        return true;
    ZMPacketPtr pkt = ZMMakePacket();
    if (!pkt)
        return true;
    DiscardOthers(fmt, stream, false);
    StretchCheck check(fmt, stream, pkt.get(), bytes, origin, duration);
    std::vector<Sample> samples;
    for (int k = 0; k < kSamples; ++k) {
        Sample s;
        s.pos = av_rescale(bytes, k, kSamples);
        s.time = Less(TimeAt(fmt, stream, s.pos, pkt.get()), origin);
        if (s.time == CZMLineLaying::kUnknown)
            continue;
        if (!samples.empty() && !check.Steady(samples.back(), s))
            return false;
        samples.push_back(s);
    }
    if (samples.empty())
        return true;
    // The file's end, at its own length, is no real sample: its stretch is
    // not looked into.
    Sample end;
    end.pos = bytes;
    end.time = duration;
    if (!check.Steady(samples.back(), end))
        return false;
    // The stretches that run furthest past their pace are looked into
    // first, while extra samples last.
    std::vector<std::pair<double, size_t>> suspects;
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        const double pace = check.PaceFor(samples, i);
        const double excess = StretchCheck::Excess(samples[i], samples[i + 1], pace);
        if (excess > CZMTimeLine::kLeapLimit / 2)
            suspects.emplace_back(excess, i);
    }
    std::sort(suspects.begin(), suspects.end(), std::greater<>());
    for (const auto& suspect : suspects) {
        const size_t i = suspect.second;
        if (!check.SteadyInside(samples[i], samples[i + 1], check.PaceFor(samples, i)))
            return false;
    }
    return true;
}

namespace {

// The index of fmt's stream of the kind and id; -1 when none.
int StreamIndex(const AVFormatContext* fmt, AVMediaType type, int id)
{
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        if (fmt->streams[i]->codecpar->codec_type == type && fmt->streams[i]->id == id)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

bool ZMScanPieces(AVFormatContext* fmt, ZMMappedStream stream, int64_t origin, CZMPieceList* list,
                  ZMScanWatch* watch, const CZMPieceReading* moved)
{
    list->ClearLine();
    CZMLineLaying laying;
    ZMPacketPtr pkt = ZMMakePacket();
    if (!fmt || !pkt)
        return true;
    // The packets of the pieces read for their streams come out as the
    // mapped streams'; their sound needs a stream here where the file's
    // first piece has none.
    CZMPieceReading pieces;
    if (moved && moved->ReadsStreams()) {
        pieces.CopyFound(*moved);
        const int pictures = stream.type == AVMEDIA_TYPE_VIDEO ? StreamIndex(fmt, AVMEDIA_TYPE_VIDEO, stream.id) : -1;
        const int soundId = stream.type == AVMEDIA_TYPE_AUDIO ? stream.id : stream.soundId;
        int sound = stream.type == AVMEDIA_TYPE_AUDIO || stream.withSound
                        ? StreamIndex(fmt, AVMEDIA_TYPE_AUDIO, soundId)
                        : -1;
        if (sound < 0 && stream.withSound)
            sound = pieces.AddSoundStream(fmt);
        pieces.Attach(fmt, pictures, sound, ZMStreamParams(), ZMStreamParams(), 0, true);
        pieces.Moved(-1);
        laying.JoinRuns(moved->RunJoins());
    }
    DiscardOthers(fmt, stream, true);
    if (fmt->pb)
        laying.Begin(std::max<int64_t>(avio_tell(fmt->pb), 0));
    CZMFlvJoins flv;
    struct Reader {
        CZMFlvJoins& flv;
        CZMPieceReading& pieces;
        int Read(AVFormatContext* f, AVPacket* p) { return pieces.Read(f, flv, p); }
    } reader{flv, pieces};
    // Where the sound packet before ends: this reader works out no times
    // for the sound frames split off one PES, nor their lengths.
    int64_t soundNext = CZMLineLaying::kUnknown;
    CZMSteadyReading steady;
    while (reader.Read(fmt, pkt.get()) >= 0) {
        if (watch && watch->stop.load(std::memory_order_relaxed)) {
            av_packet_unref(pkt.get());
            return false;
        }
        const AVStream* st = fmt->streams[pkt->stream_index];
        const bool beside = IsMappedSound(st, stream);
        if (IsMapped(st, stream) || beside) {
            const bool sound = beside || stream.type == AVMEDIA_TYPE_AUDIO;
            const AVRational tb = st->time_base;
            int64_t length = pkt->duration > 0 ? ZMToMicroseconds(pkt->duration, tb) : 0;
            if (length == CZMLineLaying::kUnknown || (length == 0 && sound))
                length = sound ? stream.soundFrame : 0;
            int64_t pts = Less(ZMToMicroseconds(pkt->pts, tb), origin);
            int64_t dts = Less(ZMToMicroseconds(pkt->dts, tb), origin);
            if (sound) {
                if (pts == CZMLineLaying::kUnknown && dts == CZMLineLaying::kUnknown && length > 0)
                    pts = dts = soundNext;
                soundNext = pts != CZMLineLaying::kUnknown && length > 0 ? pts + length : CZMLineLaying::kUnknown;
            }
            laying.Add(pkt->pos, pts, dts, length, (pkt->flags & AV_PKT_FLAG_KEY) != 0, sound);
            if (watch && steady.Read(sound ? 1 : 0, dts != CZMLineLaying::kUnknown ? dts : pts))
                watch->Reached(steady.To());
        }
        av_packet_unref(pkt.get());
    }
    laying.Finish();
    const int64_t bytes = fmt->pb ? avio_size(fmt->pb) : 0;
    list->TakeLine(std::move(laying), bytes);
    return true;
}

void ZMFindPieceCodecs(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream, CZMPieceList* list,
                       const ZMScanWatch* watch)
{
    if (!input || !format || !list)
        return;
    const std::vector<ZMLinePlace>& pieces = list->Places();
    for (size_t k = 1; k < pieces.size(); ++k) {
        // Each piece opens a reader of its own: a file of many pieces takes
        // a while, which a closing owner does not wait for.
        if (watch && watch->stop.load(std::memory_order_relaxed))
            return;
        if (pieces[k].pos <= 0)
            continue;
        ScratchReader reader(input, format, pieces[k].pos);
        const AVFormatContext* fmt = reader.get();
        if (!fmt)
            continue;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            if (IsMapped(fmt->streams[i], stream)) {
                list->SetPlaceCodec(k, fmt->streams[i]->codecpar->codec_id);
                break;
            }
        }
    }
}

bool ZMMapPieces(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream, int64_t origin,
                 int64_t duration, CZMPieceList* list)
{
    list->ClearLine();
    const uint64_t length = input ? input->GetLength() : 0;
    if (!input || !format || length == 0 || length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return false;
    // These readers land inside packets on purpose; what FFmpeg says about
    // that is no news to whoever enabled the log.
    ZMQuietLog quiet;
    {
        ScratchReader sampler(input, format);
        if (!sampler.get() ||
            ZMTimesLookSteady(sampler.get(), stream, static_cast<int64_t>(length), origin, duration))
            return false;
    }
    return ZMReadPieces(input, format, stream, origin, list);
}

bool ZMReadPieces(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream, int64_t origin,
                  CZMPieceList* list, ZMScanWatch* watch, const CZMPieceReading* moved, int64_t* length)
{
    list->ClearLine();
    if (length)
        *length = 0;
    if (!input || !format)
        return false;
    ZMQuietLog quiet;
    // Read through from the first packet, by a reader that has not sought.
    ScratchReader reader(input, format);
    if (!reader.get())
        return false;
    const bool scanned = ZMScanPieces(reader.get(), stream, origin, list, watch, moved);
    if (scanned && length)
        *length = list->Length();
    if (!scanned || !list->HasJumps())
        list->ClearLine();
    return list->HasJumps();
}
