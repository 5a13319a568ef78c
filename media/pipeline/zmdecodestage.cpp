/*
 * Turns what the decoders give into frames stamped on one time line, handing out one frame a call
 * and null when none is ready. Pictures pass m_late, the line, the shape and the pick in that
 * order; sound passes the line and m_soundJoin, and may be held back until the pictures have got
 * far enough on the same line. StartLine comes before the decoding of a run, and Flush follows the
 * last packet. The tally counts the decoders' own output, before a later step can drop any of it.
 */
#include "zmdecodestage.h"

#include "base/zmstreamparams.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "zmlinestart.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>

void CZMDecodeStage::StartLine(IZMDemuxer* demuxer)
{
    ZMStartLineOn(m_line, demuxer);
    m_tally = ZMOutputTally{};
    m_soundJoin.Reset();
    m_heldSound.clear();
    // The stream's own size and aspect become the reference for Fit; without a video stream the
    // shape keeps the reference it had.
    const ZMStreamParams* video = demuxer && demuxer->HasVideo() == 1 ? demuxer->GetVideoCodec() : nullptr;
    if (video && video->codecpar)
        m_shape.SetReference(video->codecpar->width, video->codecpar->height, video->codecpar->sample_aspect_ratio);
    m_late.Reset();
}

void CZMDecodeStage::OnPictureLetGo(std::function<void(uint64_t)> handler)
{
    m_late.OnLetGo([this, handler](uint64_t time) {
        // m_late reports the decoder's stamp, so it is put on the line before the handler sees it.
        if (handler)
            handler(m_line.OnLine(time, CZMTimeLine::kVideo));
    });
}

void CZMDecodeStage::StartPick(uint64_t target, IZMVideoDecoder* decoder, uint64_t end)
{
    m_pick.Start(target, PicturePeriod(decoder), end);
}

uint64_t CZMDecodeStage::PicturePeriod(IZMVideoDecoder* decoder)
{
    if (!decoder)
        return 0;
    // In 64 bits: a scale such as 5003 (120000/5003 a second) times a
    // million leaves 32 bits.
    const uint64_t rate = decoder->GetFrameRate();
    // The length of one picture in microseconds, rounded down: rate 120000 and scale 5003 give
    // 5003000000 / 120000 = 41691. An unknown rate gives 0.
    return rate > 0 ? uint64_t{decoder->GetFrameRateScale()} * 1000000u / rate : 0;
}

void* CZMDecodeStage::Onward(void* frame)
{
    // The stamp is moved to the line first, since both the noted place and the pick go by line
    // time.
    m_line.CarryFrame(frame, CZMTimeLine::kVideo);
    if (m_keepPlaces)
        m_tally.picturesOnLine.emplace_back(static_cast<const AVFrame*>(frame)->pkt_pos, CZMBase::GetFrameTime(frame));
    return m_pick.Offer(m_shape.Fit(frame));
}

void* CZMDecodeStage::Waiting()
{
    if (void* pending = m_pick.Pending())
        return pending;
    if (void* pending = m_late.Pending())
        return Onward(pending);
    return nullptr;
}

// frame: the decoder's first picture; the ones after it are asked for until
// one goes on.
void* CZMDecodeStage::Pictures(IZMVideoDecoder* decoder, void* frame, bool flushing)
{
    while (frame) {
        // Counted before m_late or the pick can keep it back, as the tally stands for what the
        // decoder gave.
        ++m_tally.pictures;
        if (m_keepPlaces)
            m_tally.picturePositions.push_back(static_cast<const AVFrame*>(frame)->pkt_pos);
        if (void* late = m_late.Offer(frame))
            if (void* picked = Onward(late))
                return picked;
        if (void* waiting = Waiting())
            return waiting;
        frame = flushing ? decoder->Flush() : decoder->Decode(nullptr);
    }
    return nullptr;
}

void* CZMDecodeStage::Decode(IZMVideoDecoder* decoder, void* pkt)
{
    if (!pkt) {
        // With a packet in hand the waiting pictures have to wait longer: the callers free the
        // packet after this call, so it must reach the decoder now.
        if (void* waiting = Waiting())
            return waiting;
    }
    return Pictures(decoder, decoder->Decode(pkt), false);
}

void* CZMDecodeStage::Flush(IZMVideoDecoder* decoder)
{
    if (void* waiting = Waiting())
        return waiting;
    if (void* picture = Pictures(decoder, decoder->Flush(), true))
        return picture;
    // The input ended: a picture still waiting for its neighbour keeps its
    // stamp; then the last picture is the one on screen.
    if (void* late = m_late.Finish())
        if (void* picked = Onward(late))
            return picked;
    return m_pick.Finish();
}

bool CZMDecodeStage::HoldsSound(const AVFrame* f)
{
    if (!m_heldSound.empty())
        return true; // the frames after a held one wait behind it
    const int64_t overlap = m_line.SoundOverlap(CZMBase::GetFrameTime(const_cast<AVFrame*>(f)));
    // While the pictures have not reached even 0, as with sound alone, there is nothing to wait
    // for.
    if (overlap <= 0 || !m_line.PicturesReached(0))
        return false;
    // Set by the first held frame only: a stamp of 10000000 with an overlap of 40000 waits for the
    // pictures to reach 10040000.
    m_heldUntil = CZMBase::GetFrameTime(const_cast<AVFrame*>(f)) + static_cast<uint64_t>(overlap);
    return true;
}

void* CZMDecodeStage::LetHeldSoundGo(bool all)
{
    while (!m_heldSound.empty()) {
        const AVFrame* first = m_heldSound.front().get();
        // The held length is reckoned from the first frame's size: 100 frames of 1024 samples at
        // 48000 make 2133333 us. At kLongestSoundHold sound goes on even if the pictures lag,
        // which bounds the queue.
        const int64_t held = av_rescale(static_cast<int64_t>(m_heldSound.size()) * first->nb_samples, 1000000,
                                        std::max(first->sample_rate, 1));
        if (!all && held < kLongestSoundHold && !m_line.PicturesReached(m_heldUntil))
            return nullptr;
        // The member keeps the frame alive after it leaves the queue, as the caller gets a bare
        // pointer; the next frame let go replaces it.
        m_letGoSound = std::move(m_heldSound.front());
        m_heldSound.pop_front();
        m_line.CarryFrame(m_letGoSound.get(), CZMTimeLine::kAudio);
        if (void* kept = m_soundJoin.Fit(m_letGoSound.get()))
            return kept;
    }
    return nullptr;
}

void* CZMDecodeStage::Sound(IZMAudioDecoder* decoder, void* frame, bool flushing)
{
    while (frame) {
        const AVFrame* f = static_cast<const AVFrame*>(frame);
        if (f->sample_rate > 0 && f->nb_samples > 0)
            m_tally.soundUs += static_cast<uint64_t>(av_rescale(f->nb_samples, 1000000, f->sample_rate));
        if (HoldsSound(f)) {
            // The loop asks the decoder for more while this frame waits, so the queue needs a
            // reference of its own.
            ZMFramePtr copy(av_frame_clone(f));
            if (copy)
                m_heldSound.push_back(std::move(copy));
        } else {
            m_line.CarryFrame(frame, CZMTimeLine::kAudio);
            if (void* kept = m_soundJoin.Fit(frame))
                return kept;
        }
        if (void* letGo = LetHeldSoundGo(false))
            return letGo;
        frame = flushing ? decoder->Flush() : decoder->Decode(nullptr);
    }
    // Reached also when the decoder gives nothing, so a call with a null packet can release held
    // sound once the pictures have moved on. A flush releases it without waiting for them.
    return LetHeldSoundGo(flushing);
}

void* CZMDecodeStage::Decode(IZMAudioDecoder* decoder, void* pkt)
{
    return Sound(decoder, decoder->Decode(pkt), false);
}

void* CZMDecodeStage::Flush(IZMAudioDecoder* decoder)
{
    return Sound(decoder, decoder->Flush(), true);
}
