// What a converter shows while it works: the view, the rate and the frame
// handle of its preview, and one picture shown while no run goes on.
#include "zmconverter.h"

#include "base/izmeffect.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"

uint32_t CZMConverter::SetVideoView(void* view)
{
    // ThreadLoop renders through the same m_preview, so the change is handed to ZMRunCommand with
    // the worker instead of being made here. Without video the answer is 0 and nothing changes;
    // the rate and the frame handle below keep the same rule.
    CZMAutoLock lock(m_mutex);
    if (m_hasVideo != 1)
        return 0;
    return ZMRunCommand(m_worker, [&] { return m_preview.SetView(view); });
}

uint32_t CZMConverter::SetVideoMaxShowRate(uint32_t fps)
{
    CZMAutoLock lock(m_mutex);
    if (m_hasVideo != 1)
        return 0;
    return ZMRunCommand(m_worker, [&] { return m_preview.SetMaxRate(fps); });
}

uint32_t CZMConverter::SetVideoFrameHandle(ZMFrameCallback fn, void* user)
{
    CZMAutoLock lock(m_mutex);
    if (m_hasVideo != 1)
        return 0;
    return ZMRunCommand(m_worker, [&] { return m_preview.SetFrameHandle(fn, user); });
}

uint32_t CZMConverter::SetAudioFrameHandle(ZMFrameCallback, void*)
{
    CZMAutoLock lock(m_mutex);
    // Neither argument is kept, so a 1 says only that there is sound.
    return m_hasAudio == 1 ? 1 : 0; // there is no audio preview
}

uint32_t CZMConverter::ShowVideoFrame()
{
    CZMAutoLock lock(m_mutex);
    if (m_hasVideo != 1 || !m_preview.Renderer())
        return 0;
    if (m_worker && m_worker->GetStatus() == ZM_THREAD_RUNNING) {
        if (m_worker->IsCompleted() == 1)
            return ShowCommand();
        return 1; // the running steps show their frames
    }
    // ShowCommand takes from m_pendingVideo, the backlog and the decoder, which the worker's loops
    // use too, so the run is paused first.
    if (Pause() != 1)
        return 0;
    return ZMRunCommand(m_worker, [this] { return ShowCommand(); });
}

// One picture for the preview while the conversion is not running.
uint32_t CZMConverter::ShowCommand()
{
    if (m_hasVideo != 1 || !m_preview.Renderer() || !m_demuxer || !m_videoDecoder)
        return 0;
    void* frame = m_pendingVideo;
    // A picture already waiting for the encoder is shown without decoding another. After a change
    // of the effect the changed frame also takes the waiting one's place, so the run encodes what
    // was shown.
    if (!frame || (m_videoEffect && m_videoEffect->IsChanged() == 1)) {
        if (void* changed = m_chain.GetVideoChangedFrame()) {
            if (m_pendingVideo)
                m_pendingVideo = changed;
            frame = changed;
        }
    }
    while (!frame || BeforeSplit(CZMBase::GetFrameTime(frame))) {
        if (frame == m_pendingVideo)
            m_pendingVideo = nullptr;
        frame = NextVideoFrame(true);
        if (frame) {
            // The picture stays pending, so the run encodes it later instead of losing it; the
            // loop's condition first tests it against the split start.
            m_pendingVideo = frame;
            continue;
        }
        void* pkt = m_backlog.Take(true);
        if (!pkt && !m_inputEnded) {
            // Sound read on the way is kept for the conversion; past the
            // bound, the search stops rather than let any go.
            if (m_backlog.OverBound(false))
                return 1;
            pkt = ReadPacket();
            if (!pkt)
                m_inputEnded = true;
        }
        if (pkt) {
            if (m_demuxer->IsVideoPacket(pkt) == 1) {
                void* d = m_decode.Decode(m_videoDecoder, pkt);
                if (m_captionsOn == 1)
                    m_chain.DecodeSubtitle(pkt);
                CZMBase::FreePacket(pkt);
                if (d && (frame = m_chain.ProcessVideoFrame(d)) != nullptr)
                    m_pendingVideo = frame;
            } else if (m_demuxer->IsAudioPacket(pkt) == 1 && m_hasAudio == 1 && !m_audioInEnd) {
                // The backlog takes this packet over, so it is not freed here as the others are.
                m_backlog.Put(pkt, false);
            } else {
                if (m_subtitlesOn == 1 && m_demuxer->IsSubtlPacket(pkt) == 1)
                    m_chain.DecodeSubtitle(pkt);
                CZMBase::FreePacket(pkt);
            }
            continue;
        }
        while (void* d = m_decode.Flush(m_videoDecoder))
            if ((frame = m_chain.ProcessVideoFrame(d)) != nullptr)
                break;
        if (frame) {
            m_pendingVideo = frame;
            continue;
        }
        // Nothing is left to decode: only a changed frame can still be shown, and having none
        // still answers 1.
        frame = m_chain.GetVideoChangedFrame();
        if (!frame)
            return 1;
        break;
    }
    const uint64_t t = CZMBase::GetFrameTime(frame);
    const bool shift = m_splitStart != 0 || m_timeOffset != 0;
    // The picture carries its output time only while it is rendered. It may still be
    // m_pendingVideo, and the run works out the output time from the stamp again, so a shifted
    // stamp left in place would be shifted twice.
    if (shift)
        CZMBase::SetFrameTime(frame, Relative(t) + m_timeOffset);
    m_preview.DirectRender(frame);
    if (shift)
        CZMBase::SetFrameTime(frame, t);
    return 1;
}
