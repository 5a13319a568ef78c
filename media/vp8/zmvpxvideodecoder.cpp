/*
 * Turns VP8 packets into YUV420P AVFrames through libvpx. A Decode call feeds a packet and hands
 * out at most one picture; a null packet feeds nothing and takes the next picture from the same
 * iterator, and Flush takes the same path with an empty packet. A picture without a time is placed
 * after the last one, kept in m_lastTime until Reset. A set m_codec marks the decoder as open;
 * without it the getters answer 0, -1 or null.
 */
#include "zmvpxvideodecoder.h"

#include "decode/zmcodecthreads.h"

#include <vpx/vp8dx.h>

#include <cstdint>
#include <utility>

namespace {
// The user value of a packet without a time.
constexpr intptr_t kNoTime = INTPTR_MIN;
} // namespace

// Expects a context whose init succeeded: libvpx's inner state goes first, then the struct that
// leads to it.
void CZMVPXVideoDecoder::CodecDeleter::operator()(vpx_codec_ctx_t* c) const
{
    vpx_codec_destroy(c);
    delete c;
}

IZMVideoDecoder* CZMVPXVideoDecoder::NewInstance(const ZMStreamParams* params)
{
    return ZMNewOpened<CZMVPXVideoDecoder>(params);
}

CZMVPXVideoDecoder::~CZMVPXVideoDecoder()
{
    Close();
}

uint32_t CZMVPXVideoDecoder::Open(const ZMStreamParams* params)
{
    if (!params || params->Type() != AVMEDIA_TYPE_VIDEO || params->CodecId() != AV_CODEC_ID_VP8)
        return 0;
    // Comes after the checks, so a refused request leaves a decoder that is already open
    // untouched.
    Close();
    std::unique_ptr<vpx_codec_ctx_t, CodecDeleter> codec(new (std::nothrow) vpx_codec_ctx_t{});
    if (!codec)
        return 0;
    // Threads decode the token partitions side by side; pictures come out
    // as without them, with no delay.
    vpx_codec_dec_cfg_t cfg{};
    cfg.threads = static_cast<unsigned>(ZMCodecThreadCount());
    if (vpx_codec_dec_init(codec.get(), vpx_codec_vp8_dx(), &cfg, 0) != VPX_CODEC_OK) {
        // release() bypasses the deleter, since a failed init leaves no context to destroy.
        delete codec.release();
        return 0;
    }
    m_params.reset(new (std::nothrow) ZMStreamParams(*params));
    if (!m_params || !m_params->IsValid()) {
        m_params.reset();
        return 0;
    }
    // Set after the steps that can fail: until here the local owner destroys the context and the
    // decoder stays closed.
    m_codec = std::move(codec);

    // No rate the codec finds in the stream, as the libavcodec decoder's last
    // source: VP8 has none, and a container time base is no frame period
    // (WebM's 1/1000 would read as 1000 fps).
    TakeStreamShape(*params, AVRational{0, 1}, params->codecpar->sample_aspect_ratio);
    return 1;
}

uint32_t CZMVPXVideoDecoder::Close()
{
    // Drops the frame before the codec, because its planes point into the codec's memory.
    Reset();
    m_codec.reset();
    m_params.reset();
    m_iter = nullptr;
    ClearStreamShape();
    return 1;
}

uint32_t CZMVPXVideoDecoder::Reset()
{
    m_frame.reset();
    m_lastTime = AV_NOPTS_VALUE;
    m_flushing = false;
    return m_codec ? 1 : 0;
}

const char* CZMVPXVideoDecoder::GetName()
{
    return m_codec ? "VP8" : nullptr;
}

uint32_t CZMVPXVideoDecoder::GetCodecID()
{
    return m_codec ? AV_CODEC_ID_VP8 : 0;
}

void* CZMVPXVideoDecoder::Decode(void* packet)
{
    if (!m_codec)
        return nullptr;
    if (const AVPacket* pkt = static_cast<const AVPacket*>(packet)) {
        // Microseconds become whole milliseconds: a pts of 33366 travels as 33 and comes back as
        // 33000.
        intptr_t user = kNoTime;
        if (pkt->pts != AV_NOPTS_VALUE)
            user = static_cast<intptr_t>(pkt->pts / 1000);
        else if (pkt->dts != AV_NOPTS_VALUE)
            user = static_cast<intptr_t>(pkt->dts / 1000);
        // Null data with size 0 is libvpx's flush signal, so an empty packet is passed on only
        // while Flush is running.
        if ((pkt->data && pkt->size > 0) || m_flushing) {
            m_iter = nullptr;
            const uint8_t* data = pkt->size > 0 ? pkt->data : nullptr;
            if (vpx_codec_decode(m_codec.get(), data, static_cast<unsigned>(data ? pkt->size : 0),
                                 reinterpret_cast<void*>(user), 0) != VPX_CODEC_OK)
                return nullptr;
        }
    }
    vpx_image_t* img = vpx_codec_get_frame(m_codec.get(), &m_iter);
    if (!img)
        return nullptr;
    const bool swapUV = img->fmt == VPX_IMG_FMT_YV12;
    if (img->fmt != VPX_IMG_FMT_I420 && !swapUV)
        return nullptr;
    if (!m_frame)
        m_frame = ZMMakeFrame();
    if (!m_frame)
        return nullptr;
    AVFrame* f = m_frame.get();
    // Clears the fields of the previous picture. It frees no pixels, as the planes are set without
    // a buffer reference.
    av_frame_unref(f);
    f->format = AV_PIX_FMT_YUV420P;
    f->width = img->d_w ? static_cast<int>(img->d_w) : m_params->codecpar->width;
    f->height = img->d_h ? static_cast<int>(img->d_h) : m_params->codecpar->height;
    f->data[0] = img->planes[VPX_PLANE_Y];
    f->data[1] = img->planes[swapUV ? VPX_PLANE_V : VPX_PLANE_U];
    f->data[2] = img->planes[swapUV ? VPX_PLANE_U : VPX_PLANE_V];
    f->linesize[0] = img->stride[VPX_PLANE_Y];
    f->linesize[1] = img->stride[swapUV ? VPX_PLANE_V : VPX_PLANE_U];
    f->linesize[2] = img->stride[swapUV ? VPX_PLANE_U : VPX_PLANE_V];
    f->key_frame = 0;

    const intptr_t user = reinterpret_cast<intptr_t>(img->user_priv);
    int64_t t;
    if (user == kNoTime) {
        // With no earlier time to count from, an untimed picture is dropped.
        if (m_lastTime == AV_NOPTS_VALUE)
            return nullptr;
        t = ZMTimeAfter(m_lastTime, FramePeriod());
    } else if (user < 0) {
        // Drops pictures from before time zero: -5000 arrives as -5. A pts of -500 was already cut
        // to 0 and passes.
        return nullptr;
    } else {
        t = static_cast<int64_t>(user) * 1000;
    }
    m_lastTime = t;
    f->best_effort_timestamp = f->pts = f->pkt_dts = t;
    f->sample_aspect_ratio = AVRational{static_cast<int>(m_aspectX), static_cast<int>(m_aspectY)};
    // The rotation itself is stored in the pointer, which must not be dereferenced.
    f->opaque = reinterpret_cast<void*>(static_cast<uintptr_t>(m_rotation));
    return f;
}

void* CZMVPXVideoDecoder::Flush()
{
    if (!m_codec)
        return nullptr;
    AVPacket empty{};
    // A zeroed packet would otherwise carry the valid time 0.
    empty.pts = empty.dts = AV_NOPTS_VALUE;
    m_flushing = true;
    void* f = Decode(&empty);
    m_flushing = false;
    return f;
}

int32_t CZMVPXVideoDecoder::GetFormat()
{
    // 0 is a real format (AV_PIX_FMT_YUV420P), so -1 stands for closed.
    return m_codec ? m_params->codecpar->format : -1;
}

uint32_t CZMVPXVideoDecoder::GetWidth()
{
    if (!m_codec)
        return 0;
    // Stream parameters of 640x480 give a width of 480 when Rotated() holds; GetHeight swaps the
    // other way.
    return static_cast<uint32_t>(Rotated() ? m_params->codecpar->height : m_params->codecpar->width);
}

uint32_t CZMVPXVideoDecoder::GetHeight()
{
    if (!m_codec)
        return 0;
    return static_cast<uint32_t>(Rotated() ? m_params->codecpar->width : m_params->codecpar->height);
}

uint64_t CZMVPXVideoDecoder::GetBitRate()
{
    return m_codec ? static_cast<uint64_t>(m_params->codecpar->bit_rate) : 0;
}

// Gives the size without the rotation swap. m_params is read unchecked, so the decoder must be
// open.
void CZMVPXVideoDecoder::PictureSize(int64_t* width, int64_t* height) const
{
    *width = m_params->codecpar->width;
    *height = m_params->codecpar->height;
}

// The lateness is ignored; the result only tells whether the decoder is open.
uint32_t CZMVPXVideoDecoder::SendLateTime(int64_t)
{
    return m_codec ? 1 : 0;
}
