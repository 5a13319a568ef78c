/*
 * Demultiplexes a text subtitle file from memory. Open reads the whole stream, converts it to
 * UTF-8 and lets libavformat parse that text through an I/O context whose callbacks, ReadText and
 * SeekText, share the text and its read position with the object. NextPacket then delivers the
 * packets of the first decodable subtitle stream with times in microseconds. Seek tries
 * libavformat's two seek calls and, when both fail, reopens the stream and reads forward. The
 * source stream stays referenced after parsing so that it can be read again.
 */
#include "subtitle/zmsubtitledemuxer.h"

#include "base/izmstream.h"
#include "demux/zmformatinput.h"
#include "subtitle/zmsubtitletext.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int64_t kNoTime = AV_NOPTS_VALUE;
constexpr int kIOBuffer = 4096;
// libavformat's text subtitle readers: nothing else may be probed from a
// subtitle file (a playlist format would go on to open other sources).
constexpr const char* kTextFormats =
    "aqtitle,ass,jacosub,lrc,microdvd,mpl2,mpsub,pjs,realtext,sami,scc,srt,stl,subviewer,subviewer1,"
    "tedcaptions,vplayer,webvtt";

struct NamedFormat {
    const char* format;
    const char* name;
};
const NamedFormat kNames[] = {
    {"ass", "ASS"},          {"srt", "SRT"},           {"sami", "SAMI"},
    {"mpl2", "MPL2"},        {"realtext", "REAL TEXT"}, {"microdvd", "MICRO DVD"},
    {"jacosub", "JACO SUB"}, {"subviewer", "SUB VIEWER"}, {"subviewer1", "SUB VIEWER"},
    {"webvtt", "WEB VTT"},   {"mpsub", "MPLAYER"},     {"vplayer", "VPLAYER"},
    {"aqtitle", "AQ TITLE"}, {"tedcaptions", "TED CAPTION"},
};

// The whole stream, or nothing when its size is outside the accepted range.
bool ReadWhole(IZMStream* stream, std::vector<uint8_t>& out)
{
    // Length 0 means the size is unknown and passes this test; the count of bytes actually read is
    // tested at the end in either case.
    const uint64_t length = stream->GetLength();
    if (length != 0 && (length < CZMSubtitleDemuxer::kMinBytes || length > CZMSubtitleDemuxer::kMaxBytes))
        return false;
    if (stream->CanSeek() == 1)
        stream->Seek(0);
    // A stream that does not know its length is read up to one byte past the limit.
    const uint64_t limit = length != 0 ? length : CZMSubtitleDemuxer::kMaxBytes + 1;
    // With an unknown length this is 33554433 bytes, one more than the 32 MiB limit. A stream that
    // fills it is too long and is refused below, while one of exactly 33554432 bytes passes. A
    // short read just shrinks the buffer.
    out.resize(static_cast<size_t>(limit));
    size_t got = 0;
    while (got < out.size()) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(out.size() - got, 1u << 20));
        const uint32_t n = stream->Read(out.data() + got, chunk);
        if (n == 0)
            break;
        got += std::min<size_t>(n, chunk);
    }
    out.resize(got);
    return got >= CZMSubtitleDemuxer::kMinBytes && got <= CZMSubtitleDemuxer::kMaxBytes;
}

} // namespace

IZMDemuxer* CZMSubtitleDemuxer::NewInstance(IZMStream* stream)
{
    return ZMNewOpened<CZMSubtitleDemuxer>(stream);
}

IZMDemuxer* CZMBase::NewSubtitleDemuxer(IZMStream* stream)
{
    return CZMSubtitleDemuxer::NewInstance(stream);
}

CZMSubtitleDemuxer::~CZMSubtitleDemuxer()
{
    Close();
}

uint32_t CZMSubtitleDemuxer::Close()
{
    // The format context reads through the I/O context, which in turn reads m_text, so they are
    // torn down in that order.
    m_format.reset();
    m_io.reset();
    m_text.clear();
    m_text.shrink_to_fit();
    m_pos = 0;
    if (m_stream) {
        m_stream->Release();
        m_stream = nullptr;
    }
    m_end = 0;
    m_duration = 0;
    m_index = -1;
    m_params = ZMStreamParams();
    return 1;
}

int CZMSubtitleDemuxer::ReadText(void* opaque, uint8_t* buf, int size)
{
    auto* self = static_cast<CZMSubtitleDemuxer*>(opaque);
    if (size <= 0)
        return 0;
    // The end is reported as AVERROR_EOF, since a read callback should not return 0 to libavformat
    // for it.
    if (self->m_pos >= self->m_text.size())
        return AVERROR_EOF;
    const size_t n = std::min(static_cast<size_t>(size), self->m_text.size() - self->m_pos);
    std::memcpy(buf, self->m_text.data() + self->m_pos, n);
    self->m_pos += n;
    return static_cast<int>(n);
}

int64_t CZMSubtitleDemuxer::SeekText(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<CZMSubtitleDemuxer*>(opaque);
    const int64_t size = static_cast<int64_t>(self->m_text.size());
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: base = static_cast<int64_t>(self->m_pos); break;
    case SEEK_END: base = size; break;
    case AVSEEK_SIZE: return size;
    default: return -1;
    }
    // Bounding the offset by the size first keeps the addition from overflowing. With size 100 and
    // position 40, SEEK_CUR by -50 gives -10 and fails with the position unchanged; SEEK_END by
    // -20 gives 80. Landing exactly on the size is allowed, and the next read reports the end.
    if (offset > size || offset < -size)
        return -1;
    const int64_t pos = base + offset;
    if (pos < 0 || pos > size)
        return -1;
    self->m_pos = static_cast<size_t>(pos);
    return pos;
}

uint32_t CZMSubtitleDemuxer::Open(IZMStream* stream)
{
    if (!stream)
        return 0;
    // Reopen passes in the stream this object already holds, and Close releases that reference.
    // The extra share keeps the stream alive until the end of Open, and drops itself on each
    // failure path.
    CZMRef<IZMStream> keep = CZMRef<IZMStream>::Share(stream);
    Close();
    std::vector<uint8_t> bytes;
    if (!ReadWhole(stream, bytes))
        return 0;
    m_text = ZMSubtitleTextToUtf8(bytes.data(), bytes.size());
    bytes = std::vector<uint8_t>();
    m_pos = 0;

    ZMAVMemPtr<uint8_t> buffer(static_cast<uint8_t*>(av_malloc(kIOBuffer)));
    if (!buffer)
        return 0;
    ZMIOContextPtr io(avio_alloc_context(buffer.get(), kIOBuffer, 0, this, ReadText, nullptr, SeekText));
    if (!io)
        return 0;
    // From here the I/O context owns the buffer; keeping it in the smart pointer too would free it
    // twice.
    buffer.release();
    ZMInputFormatPtr format = ZMOpenFormatInput(io.get(), nullptr, kTextFormats);
    if (!format) {
        Close();
        return 0;
    }
    m_io = std::move(io);
    m_format = std::move(format);
    AVFormatContext* fmt = m_format.get();
    if (fmt->probe_score <= 9) {
        Close();
        return 0;
    }
    avformat_find_stream_info(fmt, nullptr);

    int64_t fallback = kNoTime;
    // The first subtitle stream that has a decoder wins. Its own duration serves only when the
    // container gives none.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE || !avcodec_find_decoder(st->codecpar->codec_id))
            continue;
        m_index = static_cast<int32_t>(i);
        m_params.FromStream(st);
        if (st->duration != kNoTime)
            fallback = ZMToMicroseconds(st->duration, st->time_base);
        break;
    }
    if (m_index < 0 || !m_params.IsValid()) {
        Close();
        return 0;
    }
    // The container's duration is already in microseconds, libavformat's AV_TIME_BASE. An unknown,
    // zero or negative duration is reported as 0.
    const int64_t duration = fmt->duration != kNoTime ? fmt->duration : fallback;
    m_duration = duration != kNoTime && duration > 0 ? static_cast<uint64_t>(duration) : 0;
    // The share taken at the start becomes the member's reference, which Close releases.
    m_stream = keep.detach();
    return 1;
}

uint32_t CZMSubtitleDemuxer::Reopen()
{
    if (!m_stream)
        return 0;
    CZMRef<IZMStream> keep = CZMRef<IZMStream>::Share(m_stream);
    const uint32_t opened = Open(keep.get());
    if (keep->CanSeek() != 1)
        keep->Reset();
    return opened;
}

uint32_t CZMSubtitleDemuxer::Seek(uint64_t us)
{
    if (!IsOpen())
        return 0;
    // Clears the end mark so that NextPacket delivers again after the file had run out.
    m_end = 0;
    // A seek to 25000000 aims at 15000000, and anything up to 10000000 aims at 0. Values above the
    // int64_t maximum are capped first, because the cast would turn them negative.
    const int64_t target = us <= static_cast<uint64_t>(kSeekLead) ? 0
                           : us > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                               ? std::numeric_limits<int64_t>::max() - kSeekLead
                               : static_cast<int64_t>(us) - kSeekLead;
    AVFormatContext* fmt = m_format.get();
    if (avformat_seek_file(fmt, -1, std::numeric_limits<int64_t>::min(), target,
                           std::numeric_limits<int64_t>::max(), AVSEEK_FLAG_BACKWARD) >= 0)
        return 1;
    // The older call is tried as well, and only when it fails too is the file parsed again from
    // its start.
    if (av_seek_frame(fmt, -1, target, AVSEEK_FLAG_BACKWARD) >= 0)
        return 1;
    if (Reopen() != 1)
        return 0;
    if (target > 0) {
        // Read up to the target; the first packet past it is let go as well.
        while (void* p = NextPacket()) {
            const AVPacket* pkt = static_cast<const AVPacket*>(p);
            // NextPacket has already converted the times, so they compare directly with the
            // target. Either time may settle it; a packet with neither never ends the loop.
            const bool past = (pkt->pts != kNoTime && pkt->pts > target) || (pkt->dts != kNoTime && pkt->dts > target);
            CZMBase::FreePacket(p);
            if (past)
                break;
        }
    }
    return 1;
}

void* CZMSubtitleDemuxer::NextPacket()
{
    if (!IsOpen() || m_end == 1 || m_index < 0)
        return nullptr;
    ZMPacketPtr pkt = ZMMakePacket();
    if (!pkt)
        return nullptr;
    AVFormatContext* fmt = m_format.get();
    for (int tries = 0;; ++tries) {
        const int r = av_read_frame(fmt, pkt.get());
        // The counter also grows on skipped packets of other streams, so the retries are bounded
        // over the whole call. Any other error, the end of the file included, sets the end mark,
        // and later calls return null until a seek or reopen.
        if (r == AVERROR(EAGAIN) && tries < 1000)
            continue;
        if (r < 0) {
            m_end = 1;
            return nullptr;
        }
        if (pkt->stream_index == m_index)
            break;
        av_packet_unref(pkt.get());
    }
    const AVRational tb = fmt->streams[m_index]->time_base;
    pkt->pts = ZMToMicroseconds(pkt->pts, tb);
    pkt->dts = ZMToMicroseconds(pkt->dts, tb);
    if (pkt->duration != 0) {
        const int64_t d = ZMToMicroseconds(pkt->duration, tb);
        pkt->duration = d == kNoTime ? 0 : d;
    }
    // Ownership passes to the caller, who gives the packet back through CZMBase::FreePacket as
    // Seek does.
    return pkt.release();
}

uint32_t CZMSubtitleDemuxer::IsSubtlPacket(void* pkt)
{
    return pkt && m_index >= 0 && static_cast<AVPacket*>(pkt)->stream_index == m_index ? 1 : 0;
}

const char* CZMSubtitleDemuxer::FormatName(const char* inputFormat)
{
    if (!inputFormat)
        return nullptr;
    // The whole name must match. An unlisted format comes back as the caller's own pointer, so the
    // result can live no longer than the argument.
    for (const NamedFormat& n : kNames) {
        if (std::strcmp(n.format, inputFormat) == 0)
            return n.name;
    }
    return inputFormat;
}

const char* CZMSubtitleDemuxer::GetName()
{
    return IsOpen() && m_format->iformat ? FormatName(m_format->iformat->name) : nullptr;
}
