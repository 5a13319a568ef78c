// The converter's worker thread: the run's start at the split, the loops
// that read, decode and hand frames to the encoders' threads, and the end
// of a run that drains them.
#include "zmconverter.h"

#include "base/izmeffect.h"
#include "base/zmstreamparams.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "demux/zmlineknowledge.h"
#include "encode/izmencoder.h"
#include "filter/izmaudiofilter.h"
#include "filter/izmvideofilter.h"
#include "mux/izmmuxer.h"

#include <algorithm>
#include <mutex>

uint32_t CZMConverter::ThreadLoop()
{
    if (m_merging)
        return MergeStep();
    // The line met a jump where the walk at open saw none: the file is
    // mapped now, so the length and the progress follow the pieces.
    CZMLineKnowledge* line = m_demuxer ? m_demuxer->Line() : nullptr;
    if (line && line->TakeReaderJumps(m_decode.Line().Jumps() > 0))
        m_duration = m_demuxer->GetDuration();
    if (m_hasVideo == 1 && m_hasAudio == 1)
        return VideoAudioLoop();
    if (m_hasVideo == 1)
        return SingleLoop(true);
    if (m_hasAudio == 1)
        return SingleLoop(false);
    return 0;
}

uint32_t CZMConverter::InitCommand()
{
    if (m_hasVideo == 1 && m_videoEffect)
        m_videoEffect->Init(0, 0);
    if (m_hasAudio == 1 && m_audioEffect)
        m_audioEffect->Init(0, 0);
    if (m_merging) {
        SetTaskFinished(true); // idle until the first task
        m_newTask = true;
        return 1;
    }
    StartAtSplit();
    m_preview.ResetTime(m_splitStart);
    m_chain.ResetFilterTimes(m_splitStart);
    return 1;
}

// The demultiplexers seek to the split start, the line starts in the piece
// they land in, and the first picture is the one on screen there (the pick).
void CZMConverter::StartAtSplit()
{
    if (m_splitStart != 0 && m_demuxer && m_demuxer->CanSeek() == 1) {
        m_demuxer->Seek(m_splitStart);
        if (IZMDemuxer* subtitles = m_chain.SubtitleDemuxer())
            subtitles->Seek(m_splitStart);
    }
    m_decode.StartLine(m_demuxer);
    m_decode.StopPick();
    if (m_splitStart != 0 && m_videoDecoder)
        m_decode.StartPick(m_splitStart, m_videoDecoder, m_duration);
}

uint32_t CZMConverter::UninitCommand()
{
    if (m_hasVideo == 1 && !m_videoEnded)
        FinishEncoder(true);
    if (m_hasAudio == 1 && !m_audioEnded)
        FinishEncoder(false);
    if (m_videoEffect)
        m_videoEffect->Uninit();
    if (m_audioEffect)
        m_audioEffect->Uninit();
    return 1;
}

bool CZMConverter::WriteVideo(void* pkt)
{
    std::lock_guard<std::mutex> lock(m_writeLock);
    const bool ok = m_chain.Muxer()->WriteVideoPacket(pkt) == 1;
    CZMBase::FreePacket(pkt);
    m_videoWritten = m_videoWritten || ok;
    return ok;
}

bool CZMConverter::VideoWritten()
{
    std::lock_guard<std::mutex> lock(m_writeLock);
    return m_videoWritten;
}

bool CZMConverter::WriteAudio(void* pkt)
{
    std::lock_guard<std::mutex> lock(m_writeLock);
    const bool ok = m_chain.Muxer()->WriteAudioPacket(pkt) == 1;
    CZMBase::FreePacket(pkt);
    return ok;
}

void CZMConverter::FinishEncoder(bool video)
{
    (video ? m_videoStage : m_audioStage).Finish();
}

bool CZMConverter::WriteFailed()
{
    if (m_videoStage.Failed() || m_audioStage.Failed())
        m_writeFailed = true;
    return m_writeFailed;
}

void CZMConverter::Progress(uint64_t rel)
{
    const uint64_t end = m_splitEnd != 0 ? m_splitEnd : m_duration.load();
    const uint64_t length = end > m_splitStart ? end - m_splitStart : 0;
    if (length != 0)
        rel = std::min(rel, length);
    CZMAutoLock lock(m_timeMutex);
    if (rel > m_progress)
        m_progress = rel;
}

void CZMConverter::EncodeVideo(void* frame)
{
    const uint64_t t = CZMBase::GetFrameTime(frame);
    const uint64_t rel = Relative(t);
    uint64_t out = t == ZM_NOTIME ? ZM_NOTIME : rel + m_timeOffset;
    if (!m_outClock.Place(frame, t, &out))
        return;
    if (out != ZM_NOTIME && out != t)
        CZMBase::SetFrameTime(frame, out);
    m_outClock.NotePictureEnd(rel);
    const CZMOutputClock::Submit submit = [this](void* f) { return m_videoStage.Submit(f); };
    if (m_chain.ConstantRateVideo() && !m_outClock.HoldOverGap(submit))
        m_writeFailed = true;
    m_preview.Render(frame);
    if (!m_videoStage.Submit(frame))
        m_writeFailed = true;
    if (m_chain.ConstantRateVideo())
        m_outClock.Hold(frame);
}

// The ticks after the last picture placed, as far as the split range goes.
void CZMConverter::ShowLastTicks()
{
    const uint64_t limit = m_splitEnd != 0 ? m_splitEnd - m_splitStart + m_timeOffset : ZM_NOTIME;
    if (!m_outClock.ShowLastTicks(limit, [this](void* f) { return m_videoStage.Submit(f); }))
        m_writeFailed = true;
}

void CZMConverter::EncodeAudio(void* frame)
{
    const uint64_t rel = Relative(CZMBase::GetFrameTime(frame));
    if (m_splitStart != 0 || m_timeOffset != 0)
        CZMBase::SetFrameTime(frame, rel + m_timeOffset);
    if (!m_soundHeadChosen) {
        // The sound comes before the pictures are encoded only while one waits.
        m_soundHeadChosen = true;
        uint64_t early = 0;
        if (m_soundFromFirstTick && m_hasVideo == 1 && !m_videoEnded) {
            const uint64_t first = m_pendingVideo ? CZMBase::GetFrameTime(m_pendingVideo) : ZM_NOTIME;
            early = m_outClock.FirstShownEarlyBy(first == ZM_NOTIME ? first : Relative(first) + m_timeOffset);
        }
        m_soundHeadCut.Start(m_unmarkedSoundDelay + static_cast<int64_t>(early));
    }
    const AVFrame* kept = nullptr;
    if (!m_soundHeadCut.Cut(static_cast<const AVFrame*>(frame), &kept))
        m_writeFailed = true;
    else if (kept && !m_audioStage.Submit(kept))
        m_writeFailed = true;
    m_audioTime = rel;
    Progress(rel);
}

// Fills the audio that ended early up to rel (output time), encoding each
// padding frame before the picture at that time.
void CZMConverter::PadAudioTo(uint64_t rel)
{
    IZMAudioFilter* f = m_chain.FirstAudioFilter();
    if (!f)
        return;
    // 0: only what the resampler still holds, where the settings leave the
    // sound's end as it is (its holes may be padded all the same).
    f->SetAppendTime(m_padSoundEnd ? rel + m_splitStart : 0);
    while (void* a = m_chain.ProcessAudioFrame(nullptr)) {
        EncodeAudio(a);
        if (WriteFailed())
            return;
    }
}

void CZMConverter::PadVideoTo(uint64_t rel)
{
    IZMVideoFilter* f = m_chain.FirstVideoFilter();
    if (!f)
        return;
    f->SetAppendTime(rel + m_splitStart);
    while (void* v = m_chain.ProcessVideoFrame(nullptr)) {
        EncodeVideo(v);
        if (WriteFailed())
            return;
    }
}

// The next processed frame a stage still holds, then what the decoder still
// holds; null when neither gives one.
void* CZMConverter::NextVideoFrame(bool decodeNull)
{
    if (void* f = m_chain.ProcessVideoFrame(nullptr))
        return f;
    if (!decodeNull || !m_videoDecoder)
        return nullptr;
    while (void* d = m_decode.Decode(m_videoDecoder, nullptr))
        if (void* f = m_chain.ProcessVideoFrame(d))
            return f;
    return nullptr;
}

void* CZMConverter::NextAudioFrame(bool decodeNull)
{
    if (void* f = m_chain.ProcessAudioFrame(nullptr))
        return f;
    if (!decodeNull || !m_audioDecoder)
        return nullptr;
    while (void* d = m_decode.Decode(m_audioDecoder, nullptr))
        if (void* f = m_chain.ProcessAudioFrame(d))
            return f;
    return nullptr;
}

uint32_t CZMConverter::VideoAudioLoop()
{
    // 1. A picture waits: encode it once the audio has caught up with it, when
    //    no more audio will come, or when the packets kept for it reach their bound.
    if (m_pendingVideo && !m_videoEnded) {
        const uint64_t t = CZMBase::GetFrameTime(m_pendingVideo);
        if (BeforeSplit(t)) {
            m_pendingVideo = nullptr;
            return 1;
        }
        if (AfterSplit(t)) {
            m_pendingVideo = nullptr;
            m_videoInEnd = true;
            return 1;
        }
        const uint64_t rel = Relative(t);
        if (rel < m_audioTime + 1000 || m_audioInEnd || m_backlog.OverBound(true)) {
            if (m_audioInEnd && !m_pendingAudio)
                PadAudioTo(rel);
            void* frame = m_pendingVideo;
            m_pendingVideo = nullptr;
            EncodeVideo(frame);
            if (m_audioInEnd)
                Progress(rel);
            return WriteFailed() ? 0 : 1;
        }
    }
    // 2. Sound waits: encode it while the picture is ahead, when no more
    //    pictures will come, or when the packets kept for it reach their bound.
    if (m_pendingAudio && !m_audioEnded) {
        const uint64_t t = CZMBase::GetFrameTime(m_pendingAudio);
        if (BeforeSplit(t)) {
            m_pendingAudio = nullptr;
            return 1;
        }
        if (AfterSplit(t)) {
            m_pendingAudio = nullptr;
            m_audioInEnd = true;
            return 1;
        }
        if (m_pendingVideo || m_videoInEnd || m_backlog.OverBound(false)) {
            if (m_videoInEnd && !m_pendingVideo)
                PadVideoTo(Relative(t));
            void* frame = m_pendingAudio;
            m_pendingAudio = nullptr;
            EncodeAudio(frame);
            return WriteFailed() ? 0 : 1;
        }
    }
    // 3. A packet the encoder threads could not write ends the run.
    if (WriteFailed())
        return 0;
    // 4. Frames the stages and decoders still hold.
    bool got = false;
    if (!m_pendingVideo && !m_videoInEnd) {
        m_pendingVideo = NextVideoFrame(true);
        got = m_pendingVideo != nullptr;
    }
    if (!m_pendingAudio && !m_audioInEnd) {
        m_pendingAudio = NextAudioFrame(true);
        got = got || m_pendingAudio != nullptr;
    }
    if (got)
        return 1;
    // 5. Read: the kept packets first, when they are wanted.
    if (!m_videoInEnd || !m_audioInEnd) {
        void* pkt = nullptr;
        if (!m_pendingVideo)
            pkt = m_backlog.Take(true);
        if (!pkt && !m_pendingAudio)
            pkt = m_backlog.Take(false);
        if (!pkt && !m_inputEnded) {
            pkt = ReadPacket();
            if (!pkt)
                m_inputEnded = true;
        }
        if (pkt) {
            if (m_demuxer->IsVideoPacket(pkt) == 1) {
                if (m_videoInEnd) {
                    CZMBase::FreePacket(pkt);
                } else if (!m_pendingVideo) {
                    void* d = m_decode.Decode(m_videoDecoder, pkt);
                    if (m_captionsOn == 1)
                        m_chain.DecodeSubtitle(pkt);
                    CZMBase::FreePacket(pkt);
                    if (d)
                        m_pendingVideo = m_chain.ProcessVideoFrame(d);
                } else {
                    m_backlog.Put(pkt, true);
                }
            } else if (m_demuxer->IsAudioPacket(pkt) == 1) {
                if (m_audioInEnd) {
                    CZMBase::FreePacket(pkt);
                } else if (!m_pendingAudio) {
                    void* d = m_decode.Decode(m_audioDecoder, pkt);
                    CZMBase::FreePacket(pkt);
                    if (d)
                        m_pendingAudio = m_chain.ProcessAudioFrame(d);
                } else {
                    m_backlog.Put(pkt, false);
                }
            } else {
                if (m_subtitlesOn == 1 && m_demuxer->IsSubtlPacket(pkt) == 1)
                    m_chain.DecodeSubtitle(pkt);
                CZMBase::FreePacket(pkt);
            }
            return 1;
        }
        // 6. End of input: what the decoders still hold, then each stream is over.
        if (!m_pendingVideo && !m_videoInEnd) {
            while (void* d = m_decode.Flush(m_videoDecoder))
                if ((m_pendingVideo = m_chain.ProcessVideoFrame(d)) != nullptr)
                    return 1;
            m_videoInEnd = true;
        }
        if (!m_pendingAudio && !m_audioInEnd) {
            while (void* d = m_decode.Flush(m_audioDecoder))
                if ((m_pendingAudio = m_chain.ProcessAudioFrame(d)) != nullptr)
                    return 1;
            m_audioInEnd = true;
        }
        return 1;
    }
    if (m_pendingVideo || m_pendingAudio)
        return 1;
    // 7. Both streams are over: sound that ended early reaches the end of the
    //    last picture, then the encoders are drained, one packet per step.
    if (!m_videoEnded) {
        const uint64_t picturesEnd = m_outClock.PicturesEnd();
        if (!m_audioEnded && picturesEnd != ZM_NOTIME && picturesEnd > m_audioTime) {
            PadAudioTo(picturesEnd);
            m_outClock.ForgetEnd();
            return WriteFailed() ? 0 : 1;
        }
        if (m_merging)
            return EndTask();
        ShowLastTicks();
        FinishEncoder(true);
        m_videoEnded = true;
        return WriteFailed() ? 0 : 1;
    }
    if (!m_audioEnded) {
        FinishEncoder(false);
        m_audioEnded = true;
        if (WriteFailed())
            return 0;
    }
    m_reachedEnd = true;
    return 0;
}

// One stream only: encode what is pending, else drain, decode or read.
uint32_t CZMConverter::SingleLoop(bool video)
{
    void*& pending = video ? m_pendingVideo : m_pendingAudio;
    bool& inEnd = video ? m_videoInEnd : m_audioInEnd;
    bool& ended = video ? m_videoEnded : m_audioEnded;
    if (pending) {
        const uint64_t t = CZMBase::GetFrameTime(pending);
        void* frame = pending;
        pending = nullptr;
        if (BeforeSplit(t))
            return 1;
        if (AfterSplit(t)) {
            inEnd = true;
            return 1;
        }
        if (video) {
            EncodeVideo(frame);
            Progress(Relative(t));
        } else {
            EncodeAudio(frame);
        }
        return WriteFailed() ? 0 : 1;
    }
    if (!inEnd) {
        if (WriteFailed())
            return 0;
        pending = video ? NextVideoFrame(true) : NextAudioFrame(true);
        if (pending)
            return 1;
        if (void* pkt = ReadPacket()) {
            if (video && m_demuxer->IsVideoPacket(pkt) == 1) {
                void* d = m_decode.Decode(m_videoDecoder, pkt);
                if (m_captionsOn == 1)
                    m_chain.DecodeSubtitle(pkt);
                if (d)
                    pending = m_chain.ProcessVideoFrame(d);
            } else if (video && m_subtitlesOn == 1 && m_demuxer->IsSubtlPacket(pkt) == 1) {
                m_chain.DecodeSubtitle(pkt);
            } else if (!video && m_demuxer->IsAudioPacket(pkt) == 1) {
                void* d = m_decode.Decode(m_audioDecoder, pkt);
                if (d)
                    pending = m_chain.ProcessAudioFrame(d);
            }
            CZMBase::FreePacket(pkt);
            return 1;
        }
        if (video) {
            while (void* d = m_decode.Flush(m_videoDecoder))
                if ((pending = m_chain.ProcessVideoFrame(d)) != nullptr)
                    return 1;
        } else {
            while (void* d = m_decode.Flush(m_audioDecoder))
                if ((pending = m_chain.ProcessAudioFrame(d)) != nullptr)
                    return 1;
        }
        inEnd = true;
        return 1;
    }
    if (m_merging)
        return EndTask();
    if (video)
        ShowLastTicks();
    FinishEncoder(video);
    ended = true;
    if (WriteFailed())
        return 0;
    m_reachedEnd = true;
    return 0;
}
