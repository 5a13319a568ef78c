/*
 * Builds and feeds the preview, and keeps packets read ahead in one queue per kind. The preview
 * makes its renderer on first need, in the setters, from the format and size given by then; each
 * frame passes through the filter, if there is one, on its way to the renderer. The backlog keeps
 * a byte count beside each queue, raised by Put and lowered by Take, for its owner to hold against
 * the bounds.
 */
#include "zmpipeline.h"

#include "base/izmqueue.h"
#include "filter/izmvideofilter.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>

uint32_t CZMPreview::Alloc()
{
    if (m_renderer)
        return 1;
    if (m_width == 0 || m_height == 0)
        return 0;
    // Each side is capped on its own: a 4000x1000 source asks for 2048x1000.
    const uint32_t w = std::min(m_width, ZM_PREVIEW_MAX_WIDTH);
    const uint32_t h = std::min(m_height, ZM_PREVIEW_MAX_HEIGHT);
    m_renderer = CZMBase::NewVideoRenderer(m_format, w, h);
    if (!m_renderer)
        return 0;
    // The renderer may settle on another format than the one asked for, so its own answer decides
    // whether frames need converting.
    const uint32_t format = m_renderer->GetFormat();
    if ((format != m_format || w != m_width || h != m_height) && !m_filter) {
        m_filter = CZMBase::NewVideoFilter();
        if (m_filter) {
            m_filter->SetFormat(format);
            m_filter->SetSize(w, h);
        }
    }
    return 1;
}

void CZMPreview::Release()
{
    if (m_renderer)
        m_renderer->Release();
    if (m_filter)
        m_filter->Release();
    m_renderer = nullptr;
    m_filter = nullptr;
}

uint32_t CZMPreview::SetView(void* view)
{
    if (!view) {
        // A null view takes the renderer and filter down; the next setter builds them again from
        // the current source values.
        Release();
        return 1;
    }
    if (Alloc() != 1)
        return 0;
    return m_renderer->SetView(view);
}

uint32_t CZMPreview::SetMaxRate(uint32_t fps)
{
    if (Alloc() != 1)
        return 0;
    return m_renderer->SetMaxFrameRate(fps);
}

uint32_t CZMPreview::SetFrameHandle(ZMFrameCallback fn, void* user)
{
    if (Alloc() != 1)
        return 0;
    return m_renderer->SetFrameHandle(fn, user);
}

void* CZMPreview::Convert(void* frame)
{
    return m_filter && frame ? m_filter->ProcessFrame(frame) : frame;
}

void CZMPreview::Render(void* frame)
{
    if (!m_renderer || !frame)
        return;
    if (void* f = Convert(frame))
        m_renderer->Render(f);
}

uint32_t CZMPreview::DirectRender(void* frame)
{
    if (!m_renderer || !frame)
        return 0;
    void* f = Convert(frame);
    return f ? m_renderer->DirectRender(f) : 0;
}

void CZMPreview::Reset()
{
    if (m_renderer)
        m_renderer->Reset();
}

void CZMPreview::ResetTime(uint64_t time)
{
    if (m_filter)
        m_filter->ResetTime(time);
}

uint32_t CZMPacketBacklog::Open(uint64_t videoBound, uint64_t audioBound)
{
    Close();
    m_video = CZMBase::NewQueue();
    m_audio = CZMBase::NewQueue();
    if (!m_video || !m_audio) {
        // Lets go of the one queue that was made, so the backlog is never left half open.
        Close();
        return 0;
    }
    m_videoBound = videoBound;
    m_audioBound = audioBound;
    return 1;
}

void CZMPacketBacklog::Close()
{
    for (IZMQueue** q : {&m_video, &m_audio}) {
        if (*q)
            (*q)->Release();
        *q = nullptr;
    }
    m_videoBytes = m_audioBytes = 0;
}

static uint64_t PacketBytes(void* pkt)
{
    // A negative size counts as 0; cast straight to unsigned it would become a huge count.
    return static_cast<uint64_t>(std::max(0, static_cast<AVPacket*>(pkt)->size));
}

void CZMPacketBacklog::Put(void* pkt, bool video)
{
    if (!pkt)
        return;
    IZMQueue* q = video ? m_video : m_audio;
    // Read before Put, because the packet belongs to the queue once that succeeds.
    const uint64_t size = PacketBytes(pkt);
    if (!q || q->Put(pkt) != 1) {
        CZMBase::FreePacket(pkt);
        return;
    }
    (video ? m_videoBytes : m_audioBytes) += size;
}

void* CZMPacketBacklog::Take(bool video)
{
    IZMQueue* q = video ? m_video : m_audio;
    void* pkt = q ? q->Get() : nullptr;
    if (pkt) {
        uint64_t& n = video ? m_videoBytes : m_audioBytes;
        // Taking off at most n keeps the unsigned count from wrapping: 100 less a packet of 150
        // gives 0.
        n -= std::min(n, PacketBytes(pkt));
    }
    return pkt;
}

void CZMPacketBacklog::Clear(bool video)
{
    if (IZMQueue* q = video ? m_video : m_audio)
        q->Clear();
    (video ? m_videoBytes : m_audioBytes) = 0;
}
