#include "zmmuxer.h"
#include "zmpictureheaders.h"

#include "base/izmstream.h"
#include "base/zmstreamparams.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kIOBufferSize = 32768;
// SWF counts its frames in 16 bits: no gap is filled beyond that.
constexpr int64_t kMaxEmptyFrames = 65535;
// A picture this much later than the sound makes an ASF file read longer.
constexpr int64_t kLateVideoUs = 100000;
// Pictures held for the sound's start: about ten seconds of them.
constexpr size_t kMaxHeldVideo = 300;
constexpr AVRational kMicro{1, 1000000};

// The stream counts in thousandths of the encoder's tick, so microsecond
// times keep their place between frames. A tick with a large denominator
// (an average rate measured over an irregular file, 3600000/120079) has no
// such base in int; the engine's own microseconds then keep every time
// (a base near 1 / INT_MAX would overflow the 32-bit offsets MP4 and MOV
// keep between decoding and presentation, and readers lose pictures).
AVRational FineTimeBase(AVRational tick)
{
    const int64_t den = int64_t(tick.den) * 1000;
    if (den <= INT_MAX)
        return AVRational{tick.num, static_cast<int>(den)};
    return kMicro;
}

uint32_t Tag(const char t[4])
{
    return MKTAG(t[0], t[1], t[2], t[3]);
}

// FourCC of raw pictures: QuickTime-family containers and the others.
uint32_t RawVideoTag(AVPixelFormat fmt, bool quicktime, uint32_t current)
{
    static const struct {
        AVPixelFormat fmt;
        const char* mov; // null: keep the current tag
        const char* other; // null: no tag
        uint32_t otherValue;
    } kTags[] = {
        {AV_PIX_FMT_YUV420P, "R420", "I420", 0}, {AV_PIX_FMT_YUYV422, "yuv2", "YUY2", 0},
        {AV_PIX_FMT_BGR24, "bxbg", nullptr, 0},  {AV_PIX_FMT_UYVY422, "2vuy", "UYVY", 0},
        {AV_PIX_FMT_BGRA, "BGRA", nullptr, 0},   {AV_PIX_FMT_RGB565LE, "L565", nullptr, 3},
        {AV_PIX_FMT_RGB555LE, "L555", nullptr, 0}, {AV_PIX_FMT_NV12, nullptr, "NV12", 0},
        {AV_PIX_FMT_NV21, nullptr, "NV21", 0},
    };
    for (const auto& t : kTags) {
        if (t.fmt != fmt)
            continue;
        if (quicktime)
            return t.mov ? Tag(t.mov) : current;
        return t.other ? Tag(t.other) : t.otherValue;
    }
    return current;
}

bool IsSampleSizedPcm(AVCodecID id)
{
    if (id < AV_CODEC_ID_PCM_S16LE || id > AV_CODEC_ID_PCM_F64LE)
        return false;
    switch (id) {
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_S24DAUD:
    case AV_CODEC_ID_PCM_ZORK:
    case AV_CODEC_ID_PCM_S16LE_PLANAR:
    case AV_CODEC_ID_PCM_DVD:
        return false;
    default:
        return true;
    }
}

} // namespace

IZMMuxer* CZMMuxer::NewInstance(IZMStream* stream, const char* format)
{
    return ZMNewOpened<CZMMuxer>(stream, format);
}

IZMMuxer* CZMBase::NewMuxer(IZMStream* stream, const char* format)
{
    return CZMMuxer::NewInstance(stream, format);
}

CZMMuxer::~CZMMuxer()
{
    Close();
}

int CZMMuxer::ReadPacket(void* opaque, uint8_t* buf, int size)
{
    if (size < 0)
        return -1;
    const uint32_t n = static_cast<CZMMuxer*>(opaque)->m_stream->Read(buf, static_cast<uint32_t>(size));
    return n == 0 && size > 0 ? AVERROR_EOF : static_cast<int>(n);
}

int CZMMuxer::WritePacket(void* opaque, uint8_t* buf, int size)
{
    if (size < 0)
        return -1;
    const uint32_t n = static_cast<CZMMuxer*>(opaque)->m_stream->Write(buf, static_cast<uint32_t>(size));
    // A short write is a failed write: the file would be silently cut.
    return n == static_cast<uint32_t>(size) ? size : AVERROR(EIO);
}

int64_t CZMMuxer::SeekPacket(void* opaque, int64_t offset, int whence)
{
    IZMStream* s = static_cast<CZMMuxer*>(opaque)->m_stream;
    if (whence & AVSEEK_SIZE)
        return static_cast<int64_t>(s->GetLength());
    int64_t pos;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        pos = offset;
        break;
    case SEEK_CUR:
        pos = static_cast<int64_t>(s->GetPos()) + offset;
        break;
    case SEEK_END:
        pos = static_cast<int64_t>(s->GetLength()) + offset;
        break;
    default:
        return -1;
    }
    if (pos < 0 || s->Seek(static_cast<uint64_t>(pos)) != 1)
        return -1;
    return pos;
}

uint32_t CZMMuxer::Open(IZMStream* stream, const char* format)
{
    if (!stream || !format)
        return 0;
    // The caller's references may be ours: hold them across Close.
    CZMRef<IZMStream> keep = CZMRef<IZMStream>::Share(stream);
    const std::string name(format);
    Close();

    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, name.c_str(), nullptr) < 0 || !raw)
        return 0;
    ZMOutputFormatPtr ctx(raw);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize + 32));
    if (!buffer)
        return 0;
    AVIOContext* io = avio_alloc_context(buffer, kIOBufferSize, 1, this, ReadPacket, WritePacket, SeekPacket);
    if (!io) {
        av_free(buffer);
        return 0;
    }
    m_io.reset(io);
    ctx->pb = io;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_ctx = std::move(ctx);
    m_stream = keep.detach();
    m_format = name;
    m_videoStartsWithSound = name == "asf";
    m_temp = ZMMakePacket();
    return m_temp ? 1 : 0;
}

uint32_t CZMMuxer::Close()
{
    m_ctx.reset();
    m_io.reset();
    if (m_stream) {
        m_stream->Release();
        m_stream = nullptr;
    }
    m_format.clear();
    m_nextVideo = m_nextAudio = 0;
    m_lastVideoDts = m_lastAudioDts = AV_NOPTS_VALUE;
    m_videoIndex = m_audioIndex = -1;
    m_videoSource = m_audioSource = nullptr;
    m_videoPlacedByCount = false;
    m_videoStartsWithSound = m_soundStarted = m_videoStarted = false;
    m_soundStart = AV_NOPTS_VALUE;
    m_soundEnd = AV_NOPTS_VALUE;
    m_heldVideo.clear();
    m_headerWritten = m_trailerWritten = false;
    m_splitPictureHeaders = false;
    m_headersApart = 0;
    m_temp.reset();
    return 1;
}

const AVOutputFormat* CZMMuxer::GetOutFormat()
{
    return m_ctx ? m_ctx->oformat : nullptr;
}

uint32_t CZMMuxer::Reopen()
{
    if (!m_stream)
        return 0;
    CZMRef<IZMStream> stream = CZMRef<IZMStream>::Share(m_stream);
    const std::string format = m_format;
    const uint32_t r = Open(stream.get(), format.c_str());
    stream->Reset();
    return r;
}

const AVStream* CZMMuxer::VideoStream() const
{
    return m_ctx && m_videoIndex >= 0 ? m_ctx->streams[m_videoIndex] : nullptr;
}

const AVStream* CZMMuxer::AudioStream() const
{
    return m_ctx && m_audioIndex >= 0 ? m_ctx->streams[m_audioIndex] : nullptr;
}

AVStream* CZMMuxer::NewStream(const ZMStreamParams* params, AVMediaType type)
{
    if (!m_ctx || m_headerWritten || !params || params->Type() != type)
        return nullptr;
    AVStream* st = avformat_new_stream(m_ctx.get(), nullptr);
    if (!st)
        return nullptr;
    if (avcodec_parameters_copy(st->codecpar, params->codecpar.get()) < 0)
        return nullptr;
    st->codecpar->codec_tag = 0; // the container chooses its own tag
    return st;
}

void CZMMuxer::GetVideoClock(int32_t* num, int32_t* den)
{
    const AVStream* st = VideoStream();
    const bool known = st && st->time_base.num > 0 && st->time_base.den > 0;
    *num = known ? st->time_base.num : 0;
    *den = known ? st->time_base.den : 1;
}

uint32_t CZMMuxer::SetVideoCodec(const ZMStreamParams* params)
{
    if (m_videoIndex >= 0)
        return 0;
    AVStream* st = NewStream(params, AVMEDIA_TYPE_VIDEO);
    if (!st)
        return 0;
    AVCodecParameters* par = st->codecpar;
    if (par->codec_id == AV_CODEC_ID_RAWVIDEO) {
        const bool quicktime = m_format == "mov" || m_format == "mp4";
        par->codec_tag = RawVideoTag(static_cast<AVPixelFormat>(par->format), quicktime, par->codec_tag);
    }
    const AVRational tb = params->timeBase;
    const AVRational rate = params->frameRate;
    if (tb.num > 0 && tb.den > 0)
        st->time_base = FineTimeBase(tb);
    if (rate.num > 0 && rate.den > 0) {
        st->avg_frame_rate = st->r_frame_rate = rate;
        // A constant-rate container counts in frames: its time base is the frame
        // rate (SWF writes it into its header, which holds at most 255 per second).
        if (m_format == "avi" || m_format == "swf")
            st->time_base = AVRational{rate.den, rate.num};
        m_videoPlacedByCount = m_format == "swf";
    }
    const AVRational sar = par->sample_aspect_ratio;
    if (sar.num && sar.den && sar.num != sar.den)
        st->sample_aspect_ratio = sar;
    m_videoIndex = st->index;
    m_videoSource = params;
    return 1;
}

uint32_t CZMMuxer::SetAudioCodec(const ZMStreamParams* params)
{
    if (m_audioIndex >= 0)
        return 0;
    AVStream* st = NewStream(params, AVMEDIA_TYPE_AUDIO);
    if (!st)
        return 0;
    if (IsSampleSizedPcm(st->codecpar->codec_id))
        st->codecpar->frame_size = 1;
    if (params->timeBase.num > 0 && params->timeBase.den > 0)
        st->time_base = params->timeBase;
    m_audioIndex = st->index;
    m_audioSource = params;
    return 1;
}

uint32_t CZMMuxer::WriteHeader()
{
    if (!m_ctx || m_headerWritten)
        return 0;
    if (avformat_write_header(m_ctx.get(), nullptr) < 0)
        return 0;
    // Encoders that start before zero (B-frame delay, audio priming) start
    // the expected times below zero as well.
    if (const AVStream* st = VideoStream()) {
        const AVRational rate = m_videoSource->frameRate;
        if (st->codecpar->video_delay > 0 && rate.num > 0 && rate.den > 0)
            m_nextVideo = -av_rescale_q(st->codecpar->video_delay, AVRational{rate.den, rate.num}, st->time_base);
    }
    // Not so the sound in AVI, which plays its first packet at zero whatever
    // its time: libavformat would shift every stream so that none starts
    // below zero, and round the shift up to a whole picture, putting every
    // picture after the first one a picture late.
    if (const AVStream* st = m_format == "avi" ? nullptr : AudioStream()) {
        if (st->codecpar->initial_padding > 0 && st->codecpar->sample_rate > 0)
            m_nextAudio = -av_rescale_q(st->codecpar->initial_padding, AVRational{1, st->codecpar->sample_rate},
                                        st->time_base);
    }
    if (const AVStream* st = VideoStream())
        m_splitPictureHeaders = ZMSplitsPictureHeaders(m_ctx->oformat->name, st->codecpar->codec_id);
    m_headerWritten = true;
    return 1;
}

uint32_t CZMMuxer::WritePacket(AVPacket* pkt, int index, const ZMStreamParams* source, int64_t& expected,
                               int64_t window, int64_t& lastDts)
{
    if (index < 0 || !m_headerWritten || !pkt)
        return 0;
    AVStream* st = m_ctx->streams[index];
    const AVCodecParameters* from = source->codecpar.get();
    // A stream without its header would not play.
    if (from && from->extradata_size > 0 && st->codecpar->extradata_size == 0 &&
        !ZMSetExtradata(st->codecpar, from->extradata, from->extradata_size))
        return 0;

    pkt->stream_index = index;
    const AVRational tb = st->time_base;
    if (tb.num > 0 && tb.den > 0) {
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts = av_rescale_q(pkt->pts, kMicro, tb);
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts = av_rescale_q(pkt->dts, kMicro, tb);
        if (pkt->duration)
            pkt->duration = av_rescale_q(pkt->duration, kMicro, tb);
        pkt->time_base = tb;
    }
    // SWF has no times: a picture's place is the number of frames before it.
    // A picture later than the next frame gets frames without a picture in
    // between (the last picture, or none yet, stays shown), so it keeps its
    // place beside the sound.
    if (index == m_videoIndex && m_videoPlacedByCount && pkt->pts != AV_NOPTS_VALUE && pkt->pts > expected &&
        pkt->pts - expected <= kMaxEmptyFrames) {
        if (!WriteEmptyFrames(index, expected, pkt->pts, lastDts))
            return 0;
        expected = pkt->pts;
    }
    // Times that rounding put on or just beside the previous one move to the next tick.
    // On a stream clock that counts pictures (AVI's) a tick is a picture
    // period, not rounding: a picture a tick or two after the next one free
    // (a variable-rate source's still moment) keeps its tick.
    const int64_t later = index == m_videoIndex && av_cmp_q(tb, AVRational{1, 1000}) > 0 ? 0 : window;
    if (pkt->pts != AV_NOPTS_VALUE && pkt->pts >= expected - window && pkt->pts <= expected + later)
        pkt->pts = expected;
    if (pkt->dts != AV_NOPTS_VALUE && pkt->dts >= expected - window && pkt->dts <= expected + later)
        pkt->dts = expected;
    const int64_t last = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts != AV_NOPTS_VALUE ? pkt->dts : expected;
    expected = last + 1;
    // Rounding into the stream's time base (a coarse one such as AVI's frame
    // rate, or a source on a very fine clock) can put two packets on one
    // tick or a decoding time just past its presentation time; the container
    // refuses either, and the file would end there. Only rounding is mended:
    // a packet that really goes back is still refused.
    const int64_t dtsBefore = lastDts;
    if (pkt->dts != AV_NOPTS_VALUE && !(m_ctx->oformat->flags & AVFMT_NOTIMESTAMPS)) {
        if (lastDts != AV_NOPTS_VALUE && pkt->dts <= lastDts && lastDts - pkt->dts <= window)
            pkt->dts = lastDts + 1;
        if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < pkt->dts && pkt->dts - pkt->pts <= window + 1)
            pkt->pts = pkt->dts;
        if (lastDts == AV_NOPTS_VALUE || pkt->dts > lastDts)
            lastDts = pkt->dts;
    }

    if (index == m_videoIndex && !WritePictureHeaders(pkt, dtsBefore))
        return 0;
    // libavformat takes the data of what it is given: give it a reference so
    // the caller's record keeps its data and its rewritten times.
    av_packet_unref(m_temp.get());
    if (av_packet_ref(m_temp.get(), pkt) < 0)
        return 0;
    if (m_headersApart > 0) {
        m_temp->data += m_headersApart;
        m_temp->size -= static_cast<int>(m_headersApart);
        m_temp->flags &= ~AV_PKT_FLAG_KEY;
        m_headersApart = 0;
    }
    return av_interleaved_write_frame(m_ctx.get(), m_temp.get()) >= 0 ? 1 : 0;
}

// The headers before a picture in a program stream go out as a packet of
// their own, with the picture's times (see zmpictureheaders.h); its decoding
// time one tick of the 90 kHz clock before the picture's, as the multiplexer
// takes no two packets of a stream at one decoding time.
uint32_t CZMMuxer::WritePictureHeaders(const AVPacket* pkt, int64_t dtsBefore)
{
    m_headersApart = 0;
    if (!m_splitPictureHeaders || pkt->dts == AV_NOPTS_VALUE || pkt->pts == AV_NOPTS_VALUE ||
        (dtsBefore != AV_NOPTS_VALUE && pkt->dts - 1 <= dtsBefore))
        return 1;
    const size_t headers = ZMPictureHeadersLength(pkt->data, static_cast<size_t>(pkt->size));
    if (headers == 0)
        return 1;
    av_packet_unref(m_temp.get());
    if (av_packet_ref(m_temp.get(), pkt) < 0)
        return 0;
    m_temp->size = static_cast<int>(headers);
    m_temp->dts = pkt->dts - 1;
    m_temp->duration = 0;
    if (av_interleaved_write_frame(m_ctx.get(), m_temp.get()) < 0)
        return 0;
    m_headersApart = headers;
    return 1;
}

uint32_t CZMMuxer::WriteEmptyFrames(int index, int64_t from, int64_t to, int64_t& lastDts)
{
    ZMPacketPtr empty = ZMMakePacket();
    if (!empty)
        return 0;
    for (int64_t t = from; t < to; ++t) {
        av_packet_unref(empty.get());
        empty->stream_index = index;
        empty->pts = empty->dts = t;
        empty->duration = 1;
        empty->time_base = m_ctx->streams[index]->time_base;
        if (av_interleaved_write_frame(m_ctx.get(), empty.get()) < 0)
            return 0;
        lastDts = t;
    }
    return 1;
}

uint32_t CZMMuxer::WriteSoundTail()
{
    if (!m_videoPlacedByCount || m_videoIndex < 0 || m_audioIndex < 0 || m_soundEnd == AV_NOPTS_VALUE)
        return 1;
    const AVRational tb = m_ctx->streams[m_videoIndex]->time_base;
    if (tb.num <= 0 || tb.den <= 0)
        return 1;
    const int64_t end = av_rescale_q_rnd(m_soundEnd, kMicro, tb, AV_ROUND_UP);
    if (end <= m_nextVideo || end - m_nextVideo > kMaxEmptyFrames)
        return 1;
    if (!WriteEmptyFrames(m_videoIndex, m_nextVideo, end, m_lastVideoDts))
        return 0;
    m_nextVideo = end;
    return 1;
}

uint32_t CZMMuxer::WriteVideoPacket(void* p)
{
    AVPacket* pkt = static_cast<AVPacket*>(p);
    if (!pkt || !m_headerWritten || m_videoIndex < 0)
        return 0;
    if (m_videoStartsWithSound && m_audioIndex >= 0 && !m_soundStarted && m_heldVideo.size() < kMaxHeldVideo) {
        ZMPacketPtr held = ZMMakePacket();
        if (!held || av_packet_ref(held.get(), pkt) < 0)
            return 0;
        m_heldVideo.push_back(std::move(held));
        return 1;
    }
    if (!WriteHeldVideo())
        return 0;
    return WriteVideoInPlace(pkt);
}

uint32_t CZMMuxer::WriteVideoInPlace(AVPacket* pkt)
{
    if (m_videoStartsWithSound && !m_videoStarted) {
        m_videoStarted = true;
        const int64_t t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        if (m_soundStart != AV_NOPTS_VALUE && t != AV_NOPTS_VALUE && (pkt->flags & AV_PKT_FLAG_KEY) &&
            t - m_soundStart > kLateVideoUs) {
            ZMPacketPtr lead = ZMMakePacket();
            if (!lead || av_packet_ref(lead.get(), pkt) < 0)
                return 0;
            lead->pts = lead->dts = m_soundStart;
            lead->duration = t - m_soundStart;
            if (!WritePacket(lead.get(), m_videoIndex, m_videoSource, m_nextVideo, 2, m_lastVideoDts))
                return 0;
        }
    }
    return WritePacket(pkt, m_videoIndex, m_videoSource, m_nextVideo, 2, m_lastVideoDts);
}

uint32_t CZMMuxer::WriteHeldVideo()
{
    while (!m_heldVideo.empty()) {
        ZMPacketPtr pkt = std::move(m_heldVideo.front());
        m_heldVideo.pop_front();
        if (!WriteVideoInPlace(pkt.get()))
            return 0;
    }
    return 1;
}

uint32_t CZMMuxer::WriteAudioPacket(void* p)
{
    AVPacket* pkt = static_cast<AVPacket*>(p);
    if (pkt && !m_soundStarted && m_headerWritten) {
        m_soundStarted = true;
        m_soundStart = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    }
    if (pkt && pkt->pts != AV_NOPTS_VALUE) {
        const int64_t end = pkt->pts + std::max<int64_t>(pkt->duration, 0);
        if (m_soundEnd == AV_NOPTS_VALUE || end > m_soundEnd)
            m_soundEnd = end;
    }
    if (!WritePacket(pkt, m_audioIndex, m_audioSource, m_nextAudio, 1, m_lastAudioDts))
        return 0;
    return WriteHeldVideo();
}

uint32_t CZMMuxer::WriteTrailer()
{
    if (!m_ctx || m_trailerWritten || !m_headerWritten)
        return 0;
    // Packets still queued for interleaving go out first; if they cannot, the
    // trailer still closes the file, but the file is not whole.
    const bool heldWritten = WriteHeldVideo() == 1 && WriteSoundTail() == 1;
    const bool flushed = av_interleaved_write_frame(m_ctx.get(), nullptr) >= 0 && heldWritten;
    if (av_write_trailer(m_ctx.get()) < 0 || !flushed)
        return 0;
    avio_flush(m_ctx->pb);
    if (m_ctx->pb->error < 0)
        return 0;
    m_trailerWritten = true;
    return 1;
}
