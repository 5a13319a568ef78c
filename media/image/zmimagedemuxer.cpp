/*
 * Turns a stream holding one still picture into a video source of a single packet. Open checks the
 * length, picks a decoder from the first 16 bytes, reads the rest into a padded, reference-counted
 * buffer and decodes it once to learn the picture's size and format. m_stream is set last and
 * doubles as the open flag, so a failed Open leaves the object closed. GetPacket then hands out a
 * reference to that buffer once; only opening again makes it available anew. Sound, subtitle,
 * metadata and seek calls answer zero or null.
 */
#include "zmimagedemuxer.h"

#include "base/izmstream.h"

#include <cstring>

namespace {

// Reads until size bytes arrived or the stream has no more; the count read.
uint64_t ReadFully(IZMStream* stream, uint8_t* buf, uint64_t size)
{
    uint64_t done = 0;
    while (done < size) {
        // Read takes a 32-bit count, so a request is capped at 1 GiB.
        const uint64_t want = size - done > 0x40000000u ? 0x40000000u : size - done;
        const uint32_t n = stream->Read(buf + done, static_cast<uint32_t>(want));
        // A count above the request is treated like the end, as adding it would push done past
        // size.
        if (n == 0 || n > want)
            break;
        done += n;
    }
    return done;
}

} // namespace

IZMDemuxer* CZMImageDemuxer::NewInstance(IZMStream* stream)
{
    return ZMNewOpened<CZMImageDemuxer>(stream);
}

IZMDemuxer* CZMBase::NewImageDemuxer(IZMStream* stream)
{
    return CZMImageDemuxer::NewInstance(stream);
}

CZMImageDemuxer::~CZMImageDemuxer()
{
    Close();
}

AVCodecID CZMImageDemuxer::DetectCodec(const uint8_t h[16])
{
    static const uint8_t kJp2Box[8] = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', 0x20, 0x20};
    if (h[0] == 'B' && h[1] == 'M')
        return AV_CODEC_ID_BMP;
    if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
        return AV_CODEC_ID_MJPEG;
    if (h[0] == 0xFF && h[1] == 0x4F)
        return AV_CODEC_ID_JPEG2000;
    if (std::memcmp(h, kJp2Box, sizeof kJp2Box) == 0)
        return AV_CODEC_ID_JPEG2000;
    // GIF goes through the container path, where animations play.
    if (h[0] == 'G' && h[1] == 'I' && h[2] == 'F')
        return AV_CODEC_ID_NONE;
    if ((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M'))
        return AV_CODEC_ID_TIFF;
    if ((h[0] == 0x89 && h[1] == 'P' && h[2] == 'N' && h[3] == 'G') ||
        (h[0] == 0x8A && h[1] == 'M' && h[2] == 'N' && h[3] == 'G'))
        return AV_CODEC_ID_PNG;
    // This mark starts at offset 4, so it is tried only after the signatures at the start of the
    // file.
    if (h[4] == 'm' && h[5] == 'j' && h[6] == 'p' && h[7] == 'g')
        return AV_CODEC_ID_MJPEGB;
    return AV_CODEC_ID_NONE;
}

uint32_t CZMImageDemuxer::Open(IZMStream* stream)
{
    if (!stream)
        return 0;
    // On Reopen the stream is our own m_stream, whose reference Close gives up; this one keeps it
    // alive until the end.
    CZMRef<IZMStream> keep = CZMRef<IZMStream>::Share(stream);
    Close();
    const uint64_t length = stream->GetLength();
    // The upper bound limits the allocation below and keeps the size within the int that packets
    // use.
    if (length < kMinLength || length > kMaxLength)
        return 0;
    // A stream that cannot seek is read from wherever it stands.
    if (stream->CanSeek() == 1)
        stream->Seek(0);
    uint8_t head[kMinLength];
    if (ReadFully(stream, head, sizeof head) < sizeof head)
        return 0;
    const AVCodecID id = DetectCodec(head);
    if (id == AV_CODEC_ID_NONE)
        return 0;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec)
        return 0;
    ZMCodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return 0;

    // FFmpeg decoders may read a little past the end of their input, so the buffer has room for
    // the padding they require.
    BufferPtr image(av_buffer_alloc(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!image)
        return 0;
    // The signature bytes are already consumed, and a stream without seeking could not deliver
    // them again.
    std::memcpy(image->data, head, sizeof head);
    const uint64_t rest = ReadFully(stream, image->data + sizeof head, length - sizeof head);
    // A file of exactly 16 bytes passes the length check but ends here. A stream that stops early
    // is still tried: with length 1000 and 600 bytes delivered, rest is 584 and size 600.
    if (rest == 0)
        return 0;
    const uint64_t size = rest + sizeof head;
    // The zeros follow the bytes that arrived, not the reported length.
    std::memset(image->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);

    // One decode settles the picture's size and pixel format.
    ZMPacketPtr pkt = ZMMakePacket();
    ZMFramePtr frame = ZMMakeFrame();
    if (!pkt || !frame)
        return 0;
    // The packet only borrows the bytes, since its buf stays null; image remains the owner and
    // freeing the packet leaves them alone.
    pkt->data = image->data;
    pkt->size = static_cast<int>(size);
    pkt->flags = AV_PKT_FLAG_KEY;
    if (avcodec_send_packet(ctx.get(), pkt.get()) < 0)
        return 0;
    int r = avcodec_receive_frame(ctx.get(), frame.get());
    // A decoder may hold its picture back until the input ends; the null packet signals that end
    // and drains it.
    if (r == AVERROR(EAGAIN) && avcodec_send_packet(ctx.get(), nullptr) >= 0)
        r = avcodec_receive_frame(ctx.get(), frame.get());
    if (r < 0 || frame->width <= 0 || frame->height <= 0)
        return 0;

    if (!m_params.IsValid() || avcodec_parameters_from_context(m_params.codecpar.get(), ctx.get()) < 0)
        return 0;
    // The decoded frame decides size and format, replacing what was copied from the context.
    m_params.codecpar->width = frame->width;
    m_params.codecpar->height = frame->height;
    m_params.codecpar->format = frame->format;
    m_params.timeBase = AVRational{1, AV_TIME_BASE};
    VideoStreamInfo info;
    uint32_t degrees = 0;
    uint32_t mirror = 0;
    // An image carries no rotation of its own; only the fixed modes apply.
    switch (CZMBase::GetVideoFilterFlag(2)) {
    // Modes 2 to 4 only rotate, while 5 to 8 mirror and rotate by 0, 90, 180 or 270 degrees: mode
    // 7 gives mirror 1 and degrees 180. Other values leave both at 0.
    case 2: degrees = 90; break;
    case 3: degrees = 180; break;
    case 4: degrees = 270; break;
    case 5: mirror = 1; break;
    case 6: mirror = 1; degrees = 90; break;
    case 7: mirror = 1; degrees = 180; break;
    case 8: mirror = 1; degrees = 270; break;
    default: break;
    }
    CZMBase::SetDegree(&info.rotation, degrees);
    CZMBase::SetMirror(&info.rotation, mirror);
    m_params.videoInfo = info;

    m_codec = codec;
    m_image = std::move(image);
    m_imageSize = static_cast<int>(size);
    // The held reference passes to m_stream, and Close releases it. From here on IsOpen is true.
    m_stream = keep.detach();
    return 1;
}

uint32_t CZMImageDemuxer::Close()
{
    if (m_stream) {
        m_stream->Release();
        m_stream = nullptr;
    }
    // This drops only our reference; a packet already handed out keeps the bytes alive.
    m_image.reset();
    m_imageSize = 0;
    m_codec = nullptr;
    m_params = ZMStreamParams();
    m_handedOut = 0;
    return 1;
}

const char* CZMImageDemuxer::GetName()
{
    return IsOpen() && m_codec ? m_codec->name : nullptr;
}

const char* CZMImageDemuxer::GetStreamMetaData(const char*)
{
    return nullptr;
}

const char* CZMImageDemuxer::GetVideoMetaData(const char*)
{
    return nullptr;
}

const char* CZMImageDemuxer::GetAudioMetaData(const char*)
{
    return nullptr;
}

const char* CZMImageDemuxer::GetSubtlMetaData(const char*)
{
    return nullptr;
}

uint32_t CZMImageDemuxer::HasVideo()
{
    return IsOpen() ? 1 : 0;
}

uint32_t CZMImageDemuxer::HasAudio()
{
    return 0;
}

uint32_t CZMImageDemuxer::HasSubtl()
{
    return 0;
}

uint32_t CZMImageDemuxer::Reopen()
{
    if (!m_stream)
        return 0;
    // Open closes first, so a failed reopen leaves the demultiplexer closed with the old image
    // gone.
    CZMRef<IZMStream> keep = CZMRef<IZMStream>::Share(m_stream);
    const uint32_t opened = Open(keep.get());
    if (keep->CanSeek() != 1)
        keep->Reset();
    return opened;
}

uint32_t CZMImageDemuxer::CanSeek()
{
    return 0;
}

uint32_t CZMImageDemuxer::Seek(uint64_t)
{
    return 0;
}

uint64_t CZMImageDemuxer::GetDuration()
{
    return 0;
}

const ZMStreamParams* CZMImageDemuxer::GetVideoCodec()
{
    // The result points at a member that Close resets, so its contents do not last across Close or
    // Reopen.
    return IsOpen() ? &m_params : nullptr;
}

const ZMStreamParams* CZMImageDemuxer::GetAudioCodec()
{
    return nullptr;
}

const ZMStreamParams* CZMImageDemuxer::GetSubtlCodec()
{
    return nullptr;
}

void* CZMImageDemuxer::GetPacket()
{
    // Null also means the end: the second call after opening gets no packet.
    if (!IsOpen() || m_handedOut)
        return nullptr;
    ZMPacketPtr pkt = ZMMakePacket();
    if (!pkt)
        return nullptr;
    // The packet shares the image buffer, so it may outlive the demultiplexer.
    pkt->buf = av_buffer_ref(m_image.get());
    if (!pkt->buf)
        return nullptr;
    pkt->data = m_image->data;
    pkt->size = m_imageSize;
    pkt->stream_index = 0;
    pkt->flags = AV_PKT_FLAG_KEY;
    pkt->pts = pkt->dts = 0;
    // Set only once the packet is complete, so a failed allocation above does not use up the
    // picture.
    m_handedOut = 1;
    // The caller now owns the packet and has to free it.
    return pkt.release();
}

void* CZMImageDemuxer::GetVideoPacket()
{
    return GetPacket();
}

void* CZMImageDemuxer::GetAudioPacket()
{
    return nullptr;
}

void* CZMImageDemuxer::GetSubtlPacket()
{
    return nullptr;
}

uint32_t CZMImageDemuxer::IsVideoPacket(void* pkt)
{
    // The packet itself is not examined, as video is the only kind this source gives out.
    return IsOpen() && pkt ? 1 : 0;
}

uint32_t CZMImageDemuxer::IsAudioPacket(void*)
{
    return 0;
}

uint32_t CZMImageDemuxer::IsSubtlPacket(void*)
{
    return 0;
}

const char* CZMImageDemuxer::GetProgrName()
{
    return nullptr;
}

uint32_t CZMImageDemuxer::GetProgrCount()
{
    return IsOpen() ? 1 : 0;
}

uint32_t CZMImageDemuxer::GetVideoCount()
{
    return IsOpen() ? 1 : 0;
}

uint32_t CZMImageDemuxer::GetAudioCount()
{
    return 0;
}

uint32_t CZMImageDemuxer::GetSubtlCount()
{
    return 0;
}

uint32_t CZMImageDemuxer::SetProgrIndex(uint32_t n)
{
    return IsOpen() && n == 0 ? 1 : 0;
}

uint32_t CZMImageDemuxer::SetVideoIndex(uint32_t n)
{
    // The single picture is stream 0, so selecting it changes nothing and other indexes are
    // refused.
    return IsOpen() && n == 0 ? 1 : 0;
}

uint32_t CZMImageDemuxer::SetAudioIndex(uint32_t)
{
    return 0;
}

uint32_t CZMImageDemuxer::SetSubtlIndex(uint32_t)
{
    return 0;
}
