// The renderer factories: walk the ordered tries of the renderer choice and
// keep the first renderer that opens.
#include "render/zmcaqaudiorenderer.h"
#include "render/zmcbkaudiorenderer.h"
#include "render/zmcbkvideorenderer.h"

#include "services/zmrendererchoice.h"

IZMVideoRenderer* CZMBase::NewVideoRenderer(uint32_t format, uint32_t width, uint32_t height)
{
    // List order is preference order. The format that opens may differ from the one asked for, so
    // GetFormat on the result tells which was taken.
    for (const ZMRendererAttempt& a : ZMVideoRendererAttempts(format)) {
        // The queue kind is audio only and has no video class to try.
        if (a.kind != ZM_RENDERER_CALLBACK)
            continue;
        if (IZMVideoRenderer* r = CZMCBKVideoRenderer::NewInstance(a.format, width, height))
            return r;
    }
    // Reached when the list is empty or no try opened, for instance with a zero width.
    return nullptr;
}

IZMAudioRenderer* CZMBase::NewAudioRenderer(uint32_t format, uint32_t sampleRate, uint32_t channels)
{
    for (const ZMRendererAttempt& a : ZMAudioRendererAttempts(format)) {
        IZMAudioRenderer* r = nullptr;
        if (a.kind == ZM_RENDERER_QUEUE)
            r = CZMCAQAudioRenderer::NewInstance(a.format, sampleRate, channels);
        else if (a.kind == ZM_RENDERER_CALLBACK)
            r = CZMCBKAudioRenderer::NewInstance(a.format, sampleRate, channels);
        // A null only moves on to the next attempt.
        if (r)
            return r;
    }
    return nullptr;
}
