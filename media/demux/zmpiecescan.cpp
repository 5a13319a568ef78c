#include "zmpiecescan.h"

#include "base/ffmpeg_ptr.h"
#include "base/izmstream.h"
#include "demux/zmformatinput.h"
#include "demux/zmflvjoin.h"
#include "demux/zmpiecereading.h"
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

void ZMScanPieces(AVFormatContext* fmt, ZMMappedStream stream, int64_t origin, CZMPieceList* list,
                  const CZMPieceReading* moved)
{
    list->ClearLine();
    CZMLineLaying laying;
    ZMPacketPtr pkt = ZMMakePacket();
    if (!fmt || !pkt)
        return;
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
    while (reader.Read(fmt, pkt.get()) >= 0) {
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
        }
        av_packet_unref(pkt.get());
    }
    laying.Finish();
    const int64_t bytes = fmt->pb ? avio_size(fmt->pb) : 0;
    list->TakeLine(std::move(laying), bytes);
}

void ZMFindPieceCodecs(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream, CZMPieceList* list)
{
    if (!input || !format || !list)
        return;
    const std::vector<ZMLinePlace>& pieces = list->Places();
    for (size_t k = 1; k < pieces.size(); ++k) {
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

bool ZMReadPieces(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream, int64_t origin,
                  CZMPieceList* list, const CZMPieceReading* moved, int64_t* length)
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
    ZMScanPieces(reader.get(), stream, origin, list, moved);
    if (length)
        *length = list->Length();
    if (!list->HasJumps())
        list->ClearLine();
    return list->HasJumps();
}
