#pragma once
// What every pipeline shares: the stage-selection flags, the worker that
// runs the steps, the hand-over of settings to that worker, and the preview
// renderer that shows the frames a pipeline produces.

#include "base/izmsync.h"
#include "base/zmbase.h"
#include "render/izmrenderer.h"

#include <cstdint>

// Stage-selection flags given to every pipeline constructor.
enum : uint32_t {
    ZM_PIPE_VIDEO = 0x1,
    ZM_PIPE_AUDIO = 0x2,
    ZM_PIPE_IMAGE = 0x4,
    ZM_PIPE_SUBTITLE = 0x8,
    ZM_PIPE_SUBTITLE_FILE = 0x10,
    ZM_PIPE_CLOSED_CAPTION = 0x20,
    ZM_PIPE_VIDEO_EFFECT = 0x40,
    ZM_PIPE_AUDIO_EFFECT = 0x80,
    ZM_PIPE_WATERMARK = 0x100,
};

// Largest preview picture; larger frames are scaled down for the renderer.
constexpr uint32_t ZM_PREVIEW_MAX_WIDTH = 2048;
constexpr uint32_t ZM_PREVIEW_MAX_HEIGHT = 1536;

// Runs fn (returning uint32_t) on the pipeline's worker between two steps,
// or on the calling thread when there is no worker to take it (none yet, its
// thread has ended, or its loop has finished and it serves no commands).
// The worker always sees success, so a setting that fails neither stops the
// worker nor runs a second time here: its own result comes back.
template <class Fn>
uint32_t ZMRunCommand(IZMThread* worker, Fn&& fn)
{
    struct Record {
        Fn* fn;
        uint32_t result;
        bool ran;
    };
    Record record{&fn, 0, false};
    if (worker) {
        ZMThreadFn thunk = [](void* user) -> uint32_t {
            auto* r = static_cast<Record*>(user);
            r->result = (*r->fn)();
            r->ran = true;
            return 1;
        };
        worker->Command(ZM_CMD_RUN, thunk, &record);
        if (record.ran)
            return record.result;
    }
    return fn();
}

// Packets read ahead for the stream that is not taking them yet, so that the
// other stream can be served: one queue per kind, so either kind can be taken
// first whatever order the file interleaves them in. Each kind has a byte
// bound its owner checks (OverBound) and decides on: the converter stops
// waiting for the other stream, the player lets the backlog go.
class CZMPacketBacklog {
public:
    CZMPacketBacklog() = default;
    ~CZMPacketBacklog() { Close(); }
    CZMPacketBacklog(const CZMPacketBacklog&) = delete;
    CZMPacketBacklog& operator=(const CZMPacketBacklog&) = delete;

    uint32_t Open(uint64_t videoBound, uint64_t audioBound);
    void Close();
    bool IsOpen() const { return m_video != nullptr; }
    // Takes the packet; frees it when there is no queue to keep it.
    void Put(void* pkt, bool video);
    // The oldest packet of the kind (the caller owns it), or null.
    void* Take(bool video);
    uint64_t Bytes(bool video) const { return video ? m_videoBytes : m_audioBytes; }
    bool OverBound(bool video) const
    {
        return video ? m_videoBytes > m_videoBound : m_audioBytes > m_audioBound;
    }
    void Clear(bool video);
    void Clear()
    {
        Clear(true);
        Clear(false);
    }

private:
    IZMQueue* m_video = nullptr;
    IZMQueue* m_audio = nullptr;
    uint64_t m_videoBytes = 0, m_audioBytes = 0;
    uint64_t m_videoBound = 0, m_audioBound = 0;
};

// The preview: a renderer for the frames the chain produces and, when the
// renderer wants another format or the frames are too large for it, a
// video filter that converts them first.
class CZMPreview {
public:
    CZMPreview() = default;
    ~CZMPreview() { Release(); }
    CZMPreview(const CZMPreview&) = delete;
    CZMPreview& operator=(const CZMPreview&) = delete;

    // Format and size of the frames the chain produces (0 size: none yet).
    void SetSource(uint32_t format, uint32_t width, uint32_t height)
    {
        m_format = format;
        m_width = width;
        m_height = height;
    }
    // Makes the renderer (and its conversion filter) when there is none.
    uint32_t Alloc();
    void Release();

    uint32_t SetView(void* view);
    uint32_t SetMaxRate(uint32_t fps);
    uint32_t SetFrameHandle(ZMFrameCallback fn, void* user);

    // Converts the frame when needed and hands it to the renderer, if any.
    void Render(void* frame);
    uint32_t DirectRender(void* frame);
    void Reset();
    void ResetTime(uint64_t time);

    IZMVideoRenderer* Renderer() const { return m_renderer; }
    IZMVideoFilter* Filter() const { return m_filter; }

private:
    void* Convert(void* frame);

    uint32_t m_format = 0, m_width = 0, m_height = 0;
    IZMVideoRenderer* m_renderer = nullptr;
    IZMVideoFilter* m_filter = nullptr;
};
