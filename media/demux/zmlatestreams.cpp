#include "zmlatestreams.h"

#include "base/ffmpeg_ptr.h"
#include "base/izmstream.h"
#include "demux/zmformatinput.h"
#include "demux/zmstreamio.h"
#include "services/zmlog.h"

namespace {

// Bytes a reader opened at the stream's first packet reads for its shape.
constexpr int64_t kShapeBytes = 1024 * 1024;

bool Unshaped(const AVCodecParameters* par)
{
    if (par->codec_id == AV_CODEC_ID_NONE || !avcodec_find_decoder(par->codec_id))
        return false;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO)
        return par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO)
        return par->width <= 0 || par->height <= 0;
    return false;
}

// A reader of its own on `input` from byte `from`, reading at most `probe`
// bytes for its streams (0: libavformat's own).
struct Reader {
    Reader(IZMStream* input, const AVInputFormat* format, int64_t from, int64_t probe)
    {
        if (input->Seek(0) != 1)
            return;
        io = ZMNewStreamReader(input);
        if (io)
            fmt = ZMOpenFormatInput(io.get(), format, nullptr, from, probe);
    }
    // Declared before the format context: the context goes first.
    ZMIOContextPtr io;
    ZMInputFormatPtr fmt;
};

// Byte position of the first packet of the stream with container id `id`
// and type `type`, read from the start; -1 when none comes within mostBytes.
int64_t FirstPacket(IZMStream* input, const AVInputFormat* format, int id, AVMediaType type, int64_t mostBytes)
{
    Reader reader(input, format, 0, 0);
    ZMPacketPtr pkt = ZMMakePacket();
    if (!reader.fmt || !pkt)
        return -1;
    AVFormatContext* fmt = reader.fmt.get();
    while (av_read_frame(fmt, pkt.get()) >= 0) {
        const AVStream* st = fmt->streams[pkt->stream_index];
        const int64_t pos = pkt->pos;
        const bool found = st->id == id && st->codecpar->codec_type == type && pos >= 0;
        av_packet_unref(pkt.get());
        if (found)
            return pos;
        if (fmt->pb && avio_tell(fmt->pb) > mostBytes)
            return -1;
    }
    return -1;
}

} // namespace

void ZMFillLateStreams(IZMStream* input, AVFormatContext* fmt, const std::vector<int>& streams, int64_t mostBytes)
{
    if (!input || !fmt || !fmt->iformat || input->CanSeek() != 1)
        return;
    ZMQuietLog quiet;
    for (int index : streams) {
        if (index < 0 || static_cast<unsigned>(index) >= fmt->nb_streams)
            continue;
        AVStream* st = fmt->streams[index];
        if (!Unshaped(st->codecpar))
            continue;
        const int64_t pos = FirstPacket(input, fmt->iformat, st->id, st->codecpar->codec_type, mostBytes);
        if (pos < 0)
            continue;
        Reader there(input, fmt->iformat, pos, kShapeBytes);
        if (!there.fmt || avformat_find_stream_info(there.fmt.get(), nullptr) < 0)
            continue;
        for (unsigned i = 0; i < there.fmt->nb_streams; ++i) {
            const AVStream* found = there.fmt->streams[i];
            // The codec as the stream's own packets show it (MPEG audio of
            // either layer goes under one stream type).
            if (found->id == st->id && found->codecpar->codec_type == st->codecpar->codec_type &&
                !Unshaped(found->codecpar)) {
                avcodec_parameters_copy(st->codecpar, found->codecpar);
                break;
            }
        }
    }
}
