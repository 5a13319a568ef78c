// The pictures and the sound as shown: one picture while parked, capture,
// picture and sound settings, views, frame handles and the unprocessed view.
#include "zmplayer.h"

#include "zmplayerinternal.h"

#include "base/izmeffect.h"
#include "base/izmframeconfig.h"
#include "blend/izmwatermarkblender.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "filter/izmaudiofilter.h"
#include "filter/izmvideofilter.h"
#include "pipeline/izmmediainfo.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <algorithm>

// ---------------------------------------------------------------- one picture while parked

uint32_t CZMPlayer::ShowVideoFrame()
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    // A running loop shows the pictures by itself, so there is nothing to do and the answer is 1.
    // Only when it has completed is a picture drawn from here, directly and without a command.
    if (m_worker && m_worker->GetStatus() == ZM_THREAD_RUNNING) {
        if (m_worker->IsCompleted() == 1)
            return ShowCommand();
        return 1;
    }
    // Pause makes the worker if there is none, and takes a stopped one back to the start unless a
    // seek is pending. Only then can the command below produce a picture from the right place.
    if (Pause() != 1 || !m_worker)
        return 0;
    return RunCommand([&] { return ShowCommand(); });
}

// Draws one picture: the one at hand, or else the next that can be made from the filters, the
// decoder, the backlog and the demuxer, asked in that order. The answer is 0 only without a video
// stream; it is 1 even when no picture could be had, so callers such as CaptureCommand look at
// m_video.frame themselves.
uint32_t CZMPlayer::ShowCommand()
{
    if (!m_video.Present())
        return 0;
    // Asked for a picture read while the open's walk ran: the walk is
    // waited for here.
    SettleOpenWalk();
    // A changed effect makes the ready picture stale, so it is asked for again with the change
    // applied. If that gives null, the loop below reads on to the next picture.
    if (!m_video.frame || (m_videoEffect && m_videoEffect->IsChanged() == 1)) {
        m_video.frame = GetVideoChangedFrame();
        m_pictureShown = false;
    }
    // Settings such as the crop clear the unprocessed picture while parked. It is rebuilt here
    // from its filter, and the blender draws its marks again.
    if (!m_origPicture && m_origFilter) {
        void* orig = m_origFilter->GetChangedFrame();
        if (orig && m_origWatermark)
            orig = m_origWatermark->Blend(orig);
        m_origPicture = orig;
    }
    // Each further round means that a finished picture was turned down below. It has then been set
    // to null, so the inner loop makes the next one.
    for (;;) {
        while (!m_video.frame) {
            // What the later stages still hold comes out first: the filters without new input,
            // then the decoder without a new packet. A packet is read only when both have nothing,
            // which keeps the pictures in order.
            if ((m_video.frame = ProcessVideoFrame(nullptr)) != nullptr)
                break;
            if (void* d = m_decode.Decode(m_videoDecoder, nullptr)) {
                m_video.frame = ProcessVideoFrame(d);
                continue;
            }
            // Video packets already set aside are older than what the demuxer gives next, so they
            // go first. Once GetPacket has returned null, m_inputEnded keeps it from being called
            // again.
            void* pkt = m_backlog.Take(true);
            if (!pkt && !m_inputEnded) {
                pkt = m_demuxer->GetPacket();
                if (!pkt)
                    m_inputEnded = true;
            }
            if (pkt) {
                // The video and sound branches hand the packet on and must not free it; only the
                // last branch frees it here.
                if (m_demuxer->IsVideoPacket(pkt) == 1) {
                    DecodeVideoPacket(pkt);
                } else if (m_demuxer->IsAudioPacket(pkt) == 1 && m_audio.status == ZMStreamStatus::Reading &&
                           m_backlog.IsOpen()) {
                    // Sound met on the way to a picture is kept for when playing goes on. Over the
                    // bound, all the sound held is thrown away and this packet starts the queue
                    // anew, so a long search for a picture cannot fill memory.
                    if (m_backlog.OverBound(false)) {
                        CZMBase::DebugLog("warning: audio queue buffer overflow\r\n");
                        m_backlog.Clear(false);
                    }
                    m_backlog.Put(pkt, false);
                } else {
                    // Embedded subtitles are decoded on the way, so that they can appear on the
                    // picture being made. With another subtitle source the packet is just freed.
                    if (m_overlays.Source() == CZMOverlayFeed::kEmbeddedSubtitles &&
                        m_demuxer->IsSubtlPacket(pkt) == 1)
                        m_overlays.DecodeSubtitle(pkt);
                    CZMBase::FreePacket(pkt);
                }
                continue;
            }
            if (m_video.status == ZMStreamStatus::Reading)
                m_video.status = ZMStreamStatus::Draining;
            // No packets are left: the decoder gives up its remaining pictures, one each time
            // round.
            if (void* d = m_decode.Flush(m_videoDecoder)) {
                m_video.frame = ProcessVideoFrame(d);
                continue;
            }
            // Everything is drained, so the last picture is shown once more. If there is none
            // either, nothing is drawn.
            if ((m_video.frame = GetVideoChangedFrame()) == nullptr)
                return 1;
            m_endReached = 1;
        }
        // An exact seek reads from before its target, and the earlier pictures are dropped here:
        // for target 5000000 a picture at 4960000 goes and one at 5000000 stays. A fast seek takes
        // the first picture. At the end the last picture is accepted even if too early, since
        // otherwise the same one would come back and be dropped again and again.
        if (m_seekPending && !m_endReached && !m_fastSeek &&
            CZMBase::GetFrameTime(m_video.frame) < m_seekTarget) {
            m_video.frame = nullptr;
            continue;
        }
        // While the unprocessed view exists, both views are drawn together: a picture without its
        // unprocessed counterpart is dropped for the next one. At the end no further picture can
        // come, so the main view is drawn alone.
        if (m_origRenderer) {
            if (m_origPicture)
                m_origRenderer->DirectRender(m_origPicture);
            else if (!m_endReached) {
                m_video.frame = nullptr;
                continue;
            }
        }
        m_videoRenderer->DirectRender(m_video.frame);
        return 1;
    }
}

// ---------------------------------------------------------------- capture

uint8_t* CZMPlayer::CaptureVideoImage(uint32_t width, uint32_t height)
{
    Lock lock(this);
    AwaitOpenWalk();
    if (!m_hasVideo)
        return nullptr;
    uint8_t* result = nullptr;
    // The command answers 1 even when no image was made, so its answer is not used; result stays
    // null in that case.
    RunCommand([&] { return CaptureCommand(&result, width, height); });
    return result;
}

uint32_t CZMPlayer::CaptureCommand(uint8_t** out, uint32_t width, uint32_t height)
{
    if (!m_video.Present())
        return 0;
    // With the worker running, the loop's own turns are taken here until a picture is ready, at
    // most kMaxScanTurns of them. Otherwise ShowCommand makes the picture, and also draws it in
    // the view.
    if (WorkerRunning()) {
        for (int turn = 0; turn < kMaxScanTurns && !m_video.frame; ++turn)
            if (ThreadLoop() != 1)
                break;
    } else if (!m_video.frame) {
        ShowCommand();
    }
    void* p = m_video.frame;
    if (!p)
        return 1;
    CZMRef<IZMFrameConfig> record(CZMBase::NewFrameConfig());
    if (!record)
        return 1;
    // The record only describes the picture while it is read. Each way out from here sets it back
    // to null before the record is released.
    record->SetFrameConfig(p);
    const uint32_t pw = record->GetVideoWidth(), ph = record->GetVideoHeight();
    // The same largest side as thumbnails: the BMP sizes stay far inside 32 bits.
    width = std::min(width ? width : pw, ZM_MAX_IMAGE_SIDE);
    // A side given as 0 takes the picture's own size, each side by itself: 640 by 0 on a 1920 by
    // 1080 picture asks for 640 by 1080, as far as the limit allows.
    height = std::min(height ? height : ph, ZM_MAX_IMAGE_SIDE);
    // Declared outside the block because the converted picture comes from this filter, which must
    // live until AllocImage has read it. A BGRA picture of the right size needs no filter at all.
    CZMRef<IZMVideoFilter> filter;
    if (record->GetVideoFormat() != AV_PIX_FMT_BGRA || width != pw || height != ph) {
        filter.reset(CZMBase::NewVideoFilter());
        if (!filter) {
            record->SetFrameConfig(nullptr);
            return 1;
        }
        filter->SetFormat(AV_PIX_FMT_BGRA);
        filter->SetSize(width, height);
        filter->SetPadAndColor(0, 0);
        p = filter->ProcessFrame(p);
    }
    if (p) {
        // Set again, as p may now be the converted picture, with another size and format than the
        // one first described.
        record->SetFrameConfig(p);
        CZMBase::AllocImage(out, record.get());
    }
    record->SetFrameConfig(nullptr);
    return 1;
}

uint32_t CZMPlayer::FreeVideoImage(uint8_t* buffer)
{
    Lock lock(this);
    return CZMBase::FreeImage(buffer);
}

// ---------------------------------------------------------------- picture and sound settings

IZMVideoFilter* CZMPlayer::PictureFilter() const
{
    // The effect's filter comes first when there is one. Both may be null, so callers check the
    // result.
    return m_effectVideoFilter ? m_effectVideoFilter : m_videoFilter;
}

IZMAudioFilter* CZMPlayer::SoundFilter() const
{
    // The other way round from PictureFilter: here the effect's filter is only the fallback.
    return m_audioFilter ? m_audioFilter : m_effectAudioFilter;
}

// The common path of the picture setters: fn gets the filter inside a command and its answer is
// returned, or 0 without video or filter. With redisplay a parked picture is dropped afterwards,
// so that the next ShowVideoFrame makes it with the new value.
template <class Fn>
uint32_t CZMPlayer::PictureSetting(Fn&& fn, bool redisplay)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_video.Present())
            return 0;
        IZMVideoFilter* f = PictureFilter();
        const uint32_t r = f ? fn(f) : 0;
        if (redisplay)
            DropPictureIfParked();
        return r;
    });
}

uint32_t CZMPlayer::SetVideoDeinterlace(uint32_t on)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_video.Present())
            return 0;
        // Both views are set alike, but the answer is that of the main filter alone.
        if (m_origFilter)
            m_origFilter->SetDeinterlaceFlag(on);
        IZMVideoFilter* f = PictureFilter();
        const uint32_t r = f ? f->SetDeinterlaceFlag(on) : 0;
        // Unlike PictureSetting, this drops the pictures of both views whether or not the worker
        // is running.
        m_video.frame = nullptr;
        m_pictureShown = false;
        m_origPicture = nullptr;
        return r;
    });
}

uint32_t CZMPlayer::SetVideoBrightness(uint32_t percent)
{
    return PictureSetting([&](IZMVideoFilter* f) { return f->SetBrightness(percent); }, true);
}

uint32_t CZMPlayer::SetVideoAspectRatio(uint32_t x, uint32_t y)
{
    return PictureSetting([&](IZMVideoFilter* f) { return f->SetBasicAspectRatio(x, y); }, true);
}

uint32_t CZMPlayer::SetVideoFrameRate(uint32_t num, uint32_t den)
{
    // The rate changes nothing within a picture, so a parked one is kept.
    return PictureSetting([&](IZMVideoFilter* f) { return f->SetFrameRate(num, den); }, false);
}

uint32_t CZMPlayer::SetVideoRotate(uint32_t degrees)
{
    return PictureSetting([&](IZMVideoFilter* f) { return f->SetRotate(degrees); }, true);
}

uint32_t CZMPlayer::SetVideoMirror(uint32_t mirror)
{
    return PictureSetting([&](IZMVideoFilter* f) { return f->SetMirror(mirror); }, true);
}

uint32_t CZMPlayer::SetVideoCrop(double x, double y, double w, double h)
{
    // The unprocessed view marks the crop rectangle on the whole picture.
    return PictureSetting(
        [&](IZMVideoFilter* f) {
            if (IZMWatermarkBlender* b = OrigWatermark())
                b->SetCropRect(x, y, w, h);
            // While parked, the unprocessed picture has to be made anew to show the new rectangle;
            // a running loop brings new ones anyway.
            if (!WorkerRunning())
                m_origPicture = nullptr;
            return f->SetCropf(x, y, w, h);
        },
        true);
}

IZMWatermarkBlender* CZMPlayer::OrigWatermark()
{
    // Made at first use and then kept, so the crop rectangle and border settings can be given
    // before the unprocessed view exists. It may still be null, and the next call then tries
    // again.
    if (!m_origWatermark)
        m_origWatermark = CZMBase::NewWatermarkBlender(320, 240);
    return m_origWatermark;
}

uint32_t CZMPlayer::SetVideoPadAndColor(uint32_t mode, uint32_t rgb)
{
    return PictureSetting([&](IZMVideoFilter* f) { return f->SetPadAndColor(mode, rgb); }, true);
}

uint32_t CZMPlayer::SetAudioVolume(uint32_t percent)
{
    Lock lock(this);
    if (!m_hasAudio)
        return 0;
    return RunCommand([&]() -> uint32_t {
        IZMAudioFilter* f = m_audio.Present() ? SoundFilter() : nullptr;
        return f ? f->SetVolume(percent) : 0;
    });
}

uint32_t CZMPlayer::SetAudioDelay(int64_t us)
{
    Lock lock(this);
    if (!m_hasAudio)
        return 0;
    return RunCommand([&]() -> uint32_t {
        IZMAudioFilter* f = m_audio.Present() ? SoundFilter() : nullptr;
        return f ? f->SetDelay(us) : 0;
    });
}

uint32_t CZMPlayer::SetVideoView(void* view)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&] { return m_video.Present() ? m_videoRenderer->SetView(view) : 0u; });
}

uint32_t CZMPlayer::SetVideoMaxShowRate(uint32_t fps)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&] { return m_video.Present() ? m_videoRenderer->SetMaxFrameRate(fps) : 0u; });
}

uint32_t CZMPlayer::SetVideoFrameHandle(ZMFrameCallback fn, void* user)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&] { return m_video.Present() ? m_videoRenderer->SetFrameHandle(fn, user) : 0u; });
}

uint32_t CZMPlayer::SetAudioFrameHandle(ZMFrameCallback fn, void* user)
{
    Lock lock(this);
    AwaitOpenWalk();
    if (!m_hasAudio)
        return 0;
    return RunCommand([&] { return m_audio.Present() ? m_audioRenderer->SetFrameHandle(fn, user) : 0u; });
}

// ---------------------------------------------------------------- the unprocessed view

uint32_t CZMPlayer::AllocOrignalVideoRenderer()
{
    // The setters of the unprocessed view all come through here, so whichever is called first
    // makes the renderer and later calls keep it.
    if (m_origRenderer)
        return 1;
    const uint32_t format = static_cast<uint32_t>(m_videoDecoder->GetFormat());
    const uint32_t width = std::min(m_videoDecoder->GetWidth(), ZM_PREVIEW_MAX_WIDTH);
    const uint32_t height = std::min(m_videoDecoder->GetHeight(), ZM_PREVIEW_MAX_HEIGHT);
    m_origRenderer = CZMBase::NewVideoRenderer(format, width, height);
    if (!m_origRenderer)
        return 0;
    // The filter outlives the renderer: SetOrignalVideoView with null drops only the renderer, and
    // a filter left from before is used again. A filter that cannot be made does not fail the
    // call.
    if (!m_origFilter && (m_origFilter = CZMBase::NewVideoFilter()) != nullptr) {
        m_origFilter->SetFormat(m_videoRenderer->GetFormat());
        m_origFilter->SetSize(width, height);
    }
    OrigWatermark();
    return 1;
}

uint32_t CZMPlayer::SetOrignalVideoView(void* view)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_video.Present())
            return 0;
        if (!view) {
            // Without this renderer ShowCommand no longer holds back pictures for the unprocessed
            // view. The filter and the blender stay, and with them the crop marks.
            ZMDrop(m_origRenderer);
            return 1;
        }
        return AllocOrignalVideoRenderer() == 1 ? m_origRenderer->SetView(view) : 0;
    });
}

uint32_t CZMPlayer::SetOrignalVideoMaxShowRate(uint32_t fps)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_video.Present() || AllocOrignalVideoRenderer() != 1)
            return 0;
        return m_origRenderer->SetMaxFrameRate(fps);
    });
}

uint32_t CZMPlayer::SetOrignalVideoFrameHandle(ZMFrameCallback fn, void* user)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!m_video.Present() || AllocOrignalVideoRenderer() != 1)
            return 0;
        return m_origRenderer->SetFrameHandle(fn, user);
    });
}

uint32_t CZMPlayer::SetOrignalAudioFrameHandle(ZMFrameCallback, void*)
{
    Lock lock(this);
    AwaitOpenWalk();
    return m_hasAudio;
}

// The crop border is drawn by the unprocessed view's watermark blender; a
// blender that cannot be made leaves nothing to set (and is no failure).
uint32_t CZMPlayer::SetVideoCropBorderScale(uint32_t scale)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        // As in SetVideoCrop, the parked picture is dropped so that the border is drawn again at
        // the new scale.
        if (!WorkerRunning())
            m_origPicture = nullptr;
        IZMWatermarkBlender* b = OrigWatermark();
        return b ? b->SetBorderScale(scale) : 1;
    });
}

uint32_t CZMPlayer::EnableVideoCropBorder(uint32_t on)
{
    Lock lock(this);
    if (!m_hasVideo)
        return 0;
    return RunCommand([&]() -> uint32_t {
        if (!WorkerRunning())
            m_origPicture = nullptr;
        IZMWatermarkBlender* b = OrigWatermark();
        return b ? b->EnableCropBorder(on) : 1;
    });
}
