/*
 * Describes one video picture or one run of audio samples through a single FFmpeg AVFrame. Setters
 * create the frame on first use, while getters never create one and fall back to a fixed value
 * when there is none. A caller's frame can be put in its place; it is then borrowed, and later
 * setters write straight into it. Sample and pixel memory is stored as bare pointers, so the
 * caller must keep it alive for as long as the frame is used.
 */
#include "zmframeconfig.h"

#include "base/ffmpeg_ptr.h"

IZMFrameConfig* CZMFrameConfig::NewInstance()
{
    // The nothrow form gives null when memory runs out, so callers must check the result.
    return new (std::nothrow) CZMFrameConfig();
}

CZMFrameConfig::~CZMFrameConfig()
{
    // Frees only a frame made by AllocCodec; a borrowed one is left to its owner.
    FreeOwned();
}

void CZMFrameConfig::FreeOwned()
{
    // The planes are the caller's: the record holds no buffer references, so
    // freeing it leaves them alone.
    m_ownFrame.reset();
    // This may point at the frame just freed. Clearing it prevents a dangling pointer and lets the
    // next setter allocate afresh.
    m_frame = nullptr;
    m_owned = 0;
}

// Any present frame counts, borrowed or owned, so a setter called after SetFrameConfig changes the
// caller's frame rather than making a new one.
uint32_t CZMFrameConfig::AllocCodec()
{
    if (m_frame)
        return 1;
    m_ownFrame = ZMMakeFrame();
    if (!m_ownFrame)
        return 0;
    m_frame = m_ownFrame.get();
    m_owned = 1;
    return 1;
}

// Null until a setter or SetFrameConfig supplies a frame. An owned frame stays valid only until it
// is replaced or this object is destroyed.
void* CZMFrameConfig::GetFrameConfig()
{
    return m_frame;
}

uint32_t CZMFrameConfig::SetFrameTime(uint64_t us)
{
    if (!AllocCodec())
        return 0;
    // The qualified name is needed: plain SetFrameTime would find this class's one-argument
    // method.
    return CZMBase::SetFrameTime(m_frame, us);
}

uint32_t CZMFrameConfig::SetVideoFormat(uint32_t format)
{
    if (!AllocCodec())
        return 0;
    // Video and audio share this one field, so the last of SetVideoFormat and SetAudioFormat wins.
    m_frame->format = static_cast<int>(format);
    return 1;
}

uint32_t CZMFrameConfig::SetVideoRotate(uint32_t degrees)
{
    if (!AllocCodec())
        return 0;
    return CZMBase::SetFrameDegree(m_frame, degrees);
}

uint32_t CZMFrameConfig::SetVideoMirror(uint32_t mirror)
{
    if (!AllocCodec())
        return 0;
    return CZMBase::SetFrameMirror(m_frame, mirror);
}

uint32_t CZMFrameConfig::SetVideoSize(uint32_t width, uint32_t height)
{
    if (!AllocCodec())
        return 0;
    m_frame->width = static_cast<int>(width);
    m_frame->height = static_cast<int>(height);
    return 1;
}

uint32_t CZMFrameConfig::SetPlane(int i, uint8_t* data, uint32_t stride)
{
    if (!AllocCodec())
        return 0;
    m_frame->data[i] = data;
    // The cast keeps negative strides, which FFmpeg uses for bottom-up pictures: -1920 passed as
    // 0xFFFFF880 becomes -1920 again, and Stride returns the same bits.
    m_frame->linesize[i] = static_cast<int>(stride);
    return 1;
}

uint32_t CZMFrameConfig::SetVideoData0(uint8_t* data, uint32_t stride) { return SetPlane(0, data, stride); }
uint32_t CZMFrameConfig::SetVideoData1(uint8_t* data, uint32_t stride) { return SetPlane(1, data, stride); }
uint32_t CZMFrameConfig::SetVideoData2(uint8_t* data, uint32_t stride) { return SetPlane(2, data, stride); }
uint32_t CZMFrameConfig::SetVideoData3(uint8_t* data, uint32_t stride) { return SetPlane(3, data, stride); }

uint32_t CZMFrameConfig::SetAudioFormat(uint32_t format)
{
    if (!AllocCodec())
        return 0;
    m_frame->format = static_cast<int>(format);
    return 1;
}

uint32_t CZMFrameConfig::SetAudioSampleRate(uint32_t rate)
{
    if (!AllocCodec())
        return 0;
    m_frame->sample_rate = static_cast<int>(rate);
    return 1;
}

uint32_t CZMFrameConfig::SetAudioChannels(uint32_t channels)
{
    if (!AllocCodec())
        return 0;
    // Releases a channel map the old layout may own before it is overwritten. The default call
    // then picks FFmpeg's usual layout for the count, such as stereo for 2.
    av_channel_layout_uninit(&m_frame->ch_layout);
    av_channel_layout_default(&m_frame->ch_layout, static_cast<int>(channels));
    return 1;
}

uint32_t CZMFrameConfig::SetAudioChannelLayout(uint64_t layout)
{
    if (!AllocCodec())
        return 0;
    av_channel_layout_uninit(&m_frame->ch_layout);
    // A zero mask names no channels and is not a valid layout to FFmpeg, so zero simply leaves the
    // layout cleared and unspecified.
    if (layout != 0)
        av_channel_layout_from_mask(&m_frame->ch_layout, layout);
    return 1;
}

uint32_t CZMFrameConfig::SetAudioData(uint8_t* data, uint32_t samples)
{
    if (!AllocCodec())
        return 0;
    m_frame->data[0] = data;
    // FFmpeg's audio code reads planes through extended_data, so it must lead to the pointer just
    // stored.
    m_frame->extended_data = m_frame->data;
    m_frame->nb_samples = static_cast<int>(samples);
    return 1;
}

uint32_t CZMFrameConfig::SetFrameConfig(void* frame)
{
    // Drops any owned frame before borrowing the new one. Passing null empties the record, and the
    // next setter then allocates its own frame.
    FreeOwned();
    m_frame = static_cast<AVFrame*>(frame);
    m_owned = 0;
    return 1;
}

uint64_t CZMFrameConfig::GetFrameTime()
{
    return m_frame ? CZMBase::GetFrameTime(m_frame) : 0;
}

uint32_t CZMFrameConfig::GetVideoFormat()
{
    // Zero is a real pixel format in FFmpeg, so a missing frame reports -1 as unsigned, matching
    // FFmpeg's "none" value.
    return m_frame ? static_cast<uint32_t>(m_frame->format) : 0xFFFFFFFFu;
}

uint32_t CZMFrameConfig::GetVideoWidth()
{
    return m_frame ? static_cast<uint32_t>(m_frame->width) : 0;
}

uint32_t CZMFrameConfig::GetVideoHeight()
{
    return m_frame ? static_cast<uint32_t>(m_frame->height) : 0;
}

uint32_t CZMFrameConfig::Stride(int i)
{
    return m_frame ? static_cast<uint32_t>(m_frame->linesize[i]) : 0;
}

uint8_t* CZMFrameConfig::Data(int i)
{
    return m_frame ? m_frame->data[i] : nullptr;
}

uint32_t CZMFrameConfig::GetVideoStride0() { return Stride(0); }
uint32_t CZMFrameConfig::GetVideoStride1() { return Stride(1); }
uint32_t CZMFrameConfig::GetVideoStride2() { return Stride(2); }
uint32_t CZMFrameConfig::GetVideoStride3() { return Stride(3); }
uint8_t* CZMFrameConfig::GetVideoData0() { return Data(0); }
uint8_t* CZMFrameConfig::GetVideoData1() { return Data(1); }
uint8_t* CZMFrameConfig::GetVideoData2() { return Data(2); }
uint8_t* CZMFrameConfig::GetVideoData3() { return Data(3); }

uint32_t CZMFrameConfig::GetAudioFormat()
{
    return m_frame ? static_cast<uint32_t>(m_frame->format) : 0;
}

uint32_t CZMFrameConfig::GetAudioSampleRate()
{
    return m_frame ? static_cast<uint32_t>(m_frame->sample_rate) : 0;
}

// The count of the channel layout; an unspecified layout counts none.
uint32_t CZMFrameConfig::GetAudioChannels()
{
    if (!m_frame)
        return 0;
    const AVChannelLayout& l = m_frame->ch_layout;
    // In native order each set bit is one channel: mask 0x3F has six bits, giving 6 for 5.1 sound.
    // Custom and other orders use the stored count below.
    if (l.order == AV_CHANNEL_ORDER_NATIVE)
        return static_cast<uint32_t>(__builtin_popcountll(l.u.mask));
    if (l.order == AV_CHANNEL_ORDER_UNSPEC)
        return 0;
    return static_cast<uint32_t>(l.nb_channels);
}

uint64_t CZMFrameConfig::GetAudioChannelLayout()
{
    // Only native order keeps a mask in this union; a custom order stores a map pointer there,
    // whose bits would be returned as a bogus layout.
    if (!m_frame || m_frame->ch_layout.order != AV_CHANNEL_ORDER_NATIVE)
        return 0;
    return m_frame->ch_layout.u.mask;
}

uint32_t CZMFrameConfig::GetAudioSamples()
{
    return m_frame ? static_cast<uint32_t>(m_frame->nb_samples) : 0;
}

uint8_t* CZMFrameConfig::GetAudioData()
{
    // Reads the same slot that SetVideoData0 writes, and gives only the first plane.
    return m_frame ? m_frame->data[0] : nullptr;
}
