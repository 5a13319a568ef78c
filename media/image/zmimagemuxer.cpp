/*
 * Writes one already encoded picture straight into a stream, with no container around it. Open
 * maps the format name to a codec and fills the output format record that SetVideoCodec checks
 * against. The header and trailer calls write nothing and only report whether a stream is
 * attached. WriteVideoPacket does the real work, after which m_written refuses further pictures
 * until Close or Reopen clears it.
 */
#include "zmimagemuxer.h"

#include "base/izmstream.h"
#include "base/zmstreamparams.h"

#include <cstring>

IZMMuxer* CZMImageMuxer::NewInstance(IZMStream* stream, const char* format)
{
    return ZMNewOpened<CZMImageMuxer>(stream, format);
}

IZMMuxer* CZMBase::NewImageMuxer(IZMStream* stream, const char* format)
{
    return CZMImageMuxer::NewInstance(stream, format);
}

CZMImageMuxer::~CZMImageMuxer()
{
    Close();
}

AVCodecID CZMImageMuxer::FormatCodec(const char* format)
{
    if (!format)
        return AV_CODEC_ID_NONE;
    static const struct {
        const char* name;
        AVCodecID id;
    } kFormats[] = {
        {"bmp", AV_CODEC_ID_BMP}, {"jpeg", AV_CODEC_ID_MJPEG}, {"png", AV_CODEC_ID_PNG}, {"tiff", AV_CODEC_ID_TIFF},
    };
    // The match is exact and case-sensitive: "jpeg" is found, "JPEG" and "jpg" are not.
    for (const auto& f : kFormats) {
        if (std::strcmp(f.name, format) == 0)
            return f.id;
    }
    return AV_CODEC_ID_NONE; // "gif" included: animations go through the container path
}

uint32_t CZMImageMuxer::Open(IZMStream* stream, const char* format)
{
    if (!stream || !format)
        return 0;
    CZMRef<IZMStream> keep = CZMRef<IZMStream>::Share(stream);
    const std::string name = format; // may point into our own record
    Close();
    const AVCodecID codec = FormatCodec(name.c_str());
    if (codec == AV_CODEC_ID_NONE)
        return 0;
    m_name = name;
    m_format = AVOutputFormat{};
    // The record points into m_name, so the string is set first and must not change while the
    // record is in use.
    m_format.name = m_name.c_str();
    m_format.long_name = m_name.c_str();
    m_format.video_codec = codec;
    m_format.audio_codec = AV_CODEC_ID_NONE;
    m_format.subtitle_codec = AV_CODEC_ID_NONE;
    m_stream = keep.detach();
    return 1;
}

uint32_t CZMImageMuxer::Close()
{
    if (m_stream) {
        m_stream->Release();
        m_stream = nullptr;
    }
    m_format = AVOutputFormat{};
    m_name.clear();
    m_written = 0;
    return 1;
}

const AVOutputFormat* CZMImageMuxer::GetOutFormat()
{
    return m_stream ? &m_format : nullptr;
}

uint32_t CZMImageMuxer::Reopen()
{
    if (!m_stream)
        return 0;
    // Open gives up our reference first; this one keeps the stream alive for Reset, even when Open
    // fails.
    CZMRef<IZMStream> keep = CZMRef<IZMStream>::Share(m_stream);
    const std::string name = m_name;
    const uint32_t opened = Open(keep.get(), name.c_str());
    keep->Reset();
    return opened;
}

uint32_t CZMImageMuxer::SetVideoCodec(const ZMStreamParams* params)
{
    // Opened as "png", only video parameters with the PNG codec pass. The pointer is not kept.
    return m_stream && params && params->Type() == AVMEDIA_TYPE_VIDEO && params->CodecId() == m_format.video_codec
               ? 1
               : 0;
}

uint32_t CZMImageMuxer::SetAudioCodec(const ZMStreamParams*)
{
    return 0;
}

uint32_t CZMImageMuxer::WriteHeader()
{
    return m_stream ? 1 : 0;
}

uint32_t CZMImageMuxer::WriteTrailer()
{
    return m_stream ? 1 : 0;
}

uint32_t CZMImageMuxer::WriteVideoPacket(void* pkt)
{
    const AVPacket* p = static_cast<const AVPacket*>(pkt);
    if (!m_stream || !p || m_written)
        return 0;
    // An empty packet counts as success but leaves m_written at 0, so the picture may still
    // follow.
    if (p->size <= 0 || !p->data)
        return 1;
    if (m_stream->CanSeek() == 1)
        m_stream->Seek(0);
    // A short write is a failure, not a picture.
    if (m_stream->Write(p->data, static_cast<uint32_t>(p->size)) != static_cast<uint32_t>(p->size))
        return 0;
    // Set only after a full write, so a failed one does not block a later packet.
    m_written = 1;
    return 1;
}

uint32_t CZMImageMuxer::WriteAudioPacket(void*)
{
    return 0;
}

void CZMImageMuxer::GetVideoClock(int32_t* num, int32_t* den)
{
    // Each picture is a file of its own: no clock.
    *num = 0;
    *den = 1;
}
