// The converter's answer at the end of a run: whether the output is whole,
// and what of the input it lacks, against a count of the input taken beside
// the conversion by a reader of its own.
#include "zmconverter.h"

#include "base/izmeffect.h"
#include "base/izmstream.h"
#include "base/zmstreamparams.h"
#include "codecconfig/zmcodecsettings.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "mux/izmmuxer.h"

#include <algorithm>

// A count needs a second reader of the same bytes; an input without one
// (a caller's callbacks) is converted without it.
void CZMConverter::PrepareCount(IZMStream* in, const ZMVideoSettings* videoCfg, const ZMAudioSettings* audioCfg)
{
    m_inputCount.reset();
    m_countPictures = (m_flags & ZM_PIPE_VIDEO) && (m_hasVideo == 1 || AskedVideoCodec(videoCfg) != 0);
    m_countSound = (m_flags & ZM_PIPE_AUDIO) && (m_hasAudio == 1 || AskedAudioCodec(audioCfg) != 0);
    m_countSource = in && in->CanSeek() == 1 ? CZMRef<IZMStream>::Share(in) : CZMRef<IZMStream>();
    m_decode.KeepPicturePlaces(static_cast<bool>(m_countSource));
}

// A split range and a merger's tasks take a part of the input and are never
// compared (CountShortfall): their input is not read a second time. The
// count follows the streams the conversion reads, where the input holds
// others beside them.
void CZMConverter::StartCount()
{
    CZMRef<IZMStream> source = std::move(m_countSource);
    if (!source || m_inputCount || m_merging || m_splitStart != 0 || m_splitEnd != 0 || !m_demuxer)
        return;
    std::vector<int> readIds;
    const ZMStreamParams* video = m_hasVideo == 1 ? m_demuxer->GetVideoCodec() : nullptr;
    const ZMStreamParams* sound = m_hasAudio == 1 ? m_demuxer->GetAudioCodec() : nullptr;
    for (const ZMStreamParams* read : {video, sound})
        if (read && read->containerId >= 0)
            readIds.push_back(read->containerId);
    if (IZMStream* own = source->OpenAnother())
        m_inputCount = std::make_unique<CZMInputCount>(own, std::move(readIds), m_soundPlace);
}

// Only a whole input's run is counted: a split range or a merger's tasks
// take a part of it.
ZMShortfall CZMConverter::CountShortfall()
{
    if (!m_inputCount || m_merging || m_splitStart != 0 || m_splitEnd != 0)
        return {};
    const ZMInputHolding& in = m_inputCount->Holding();
    const ZMOutputTally& out = m_decode.Tally();
    CZMBase::DebugLog("converter: the input holds %llu pictures and %llu us of sound (%llu bytes not read: %llu "
                      "pictures, %llu us); its decoders gave %llu and %llu us\n",
                      static_cast<unsigned long long>(in.pictures), static_cast<unsigned long long>(in.soundUs),
                      static_cast<unsigned long long>(in.unreadableBytes),
                      static_cast<unsigned long long>(in.unreadablePictures),
                      static_cast<unsigned long long>(in.unreadableSoundUs),
                      static_cast<unsigned long long>(out.pictures), static_cast<unsigned long long>(out.soundUs));
    return ZMFindShortfall(in, out, m_countPictures, m_countSound);
}

uint32_t CZMConverter::Stop()
{
    CZMAutoLock lock(m_mutex);
    if (m_worker)
        m_worker->Stop();
    // The worker's exit wrote what the encoders held; a run that never got
    // that far leaves nothing for the threads to encode.
    m_videoStage.Discard();
    m_audioStage.Discard();
    // The answer is about the output, not about the stopping itself, which
    // always succeeds: with no run since the open (no Start, or a Start that
    // failed) nothing was converted, and a 1 for the mere stop would pass an
    // empty file off as a result. Once the answer of a run that got going
    // was given, a later Stop or Close gives it again.
    uint32_t result = m_runAnswer;
    if (m_runStarted) {
        IZMMuxer* muxer = m_chain.Muxer();
        const bool trailer = muxer && muxer->WriteTrailer() == 1;
        // Input that stopped on a failing source is not the whole input.
        const bool readWhole = !m_inputFailed && (!m_demuxer || m_demuxer->EndedByError() == 0);
        m_inputReadFailed = m_inputSourceFailed || (m_demuxer && m_demuxer->EndedByReadFailure() == 1);
        // A merger without a task (none yet, or the last one closed) has nothing left to reach.
        const bool reached = m_reachedEnd || (m_merging && !m_demuxer);
        // An output meant to have pictures that got none (a split range
        // past the input's pictures) is not what was asked for.
        const bool pictures = m_hasVideo != 1 || m_merging || VideoWritten();
        const uint64_t lost = m_outClock.Lost();
        if (m_outClock.LetGo() != 0)
            CZMBase::DebugLog("converter: %llu pictures let go, %llu of them out of time order\n",
                              static_cast<unsigned long long>(m_outClock.LetGo()),
                              static_cast<unsigned long long>(lost));
        // Pictures lost that the output could have held: not a whole file;
        // nor are pieces of the input whose pictures could not be read.
        const uint64_t notRead = m_demuxer ? m_demuxer->PicturesNotRead() : 0;
        if (notRead != 0)
            CZMBase::DebugLog("converter: %llu pictures of the input in a codec its video decoder does not read\n",
                              static_cast<unsigned long long>(notRead));
        const bool picturesWhole = lost == 0 && notRead == 0;
        // What the input holds, counted apart from its reading, against what
        // its decoders gave: a piece the reading passed over, or bytes that
        // could not be read, are a loss that is told.
        const bool outputWhole = m_headerOk && !WriteFailed() && reached && trailer && pictures;
        const ZMShortfall missing = outputWhole && readWhole ? CountShortfall() : ZMShortfall{};
        if (missing.Any())
            CZMBase::DebugLog("converter: the input holds %llu pictures and %llu us of sound more than reached the output\n",
                              static_cast<unsigned long long>(missing.pictures),
                              static_cast<unsigned long long>(missing.soundUs));
        result = outputWhole && readWhole && picturesWhole && !missing.Any() ? 1 : 0;
        // The output itself is sound; only the input was at fault: it gave
        // out early, or its own stamps put pictures out of time order. A
        // piece whose pictures could not be read at all is a loss of ours.
        m_inputEndedEarly = outputWhole && notRead == 0 && (!readWhole || lost != 0);
        m_runAnswer = result;
        // Losses are told of an output written whole: a broken one is no result at all.
        m_lostTold = outputWhole ? lost + missing.pictures : 0;
        m_lostSoundTold = missing.soundUs;
        m_lostTimesTold = outputWhole ? m_outClock.LostTimes() : std::vector<uint64_t>{};
        // The count's shortfall, where it can be placed on the line (the
        // span of the piece or unreadable stretch that lacks it).
        if (outputWhole && missing.pictures != 0 && m_inputCount) {
            const std::vector<uint64_t> placed =
                ZMShortfallTimes(m_inputCount->Holding(), m_decode.Tally(), missing.pictures);
            m_lostTimesTold.insert(m_lostTimesTold.end(), placed.begin(), placed.end());
            std::sort(m_lostTimesTold.begin(), m_lostTimesTold.end());
        }
        if (!result)
            CZMBase::DebugLog("converter: the output is incomplete\r\n");
    }
    if (m_videoDecoder)
        m_videoDecoder->Reset();
    if (m_audioDecoder)
        m_audioDecoder->Reset();
    m_chain.ResetStages();
    m_preview.Reset();
    m_preview.ResetTime(ZM_NOTIME);
    if (m_videoEffect)
        m_videoEffect->Reset();
    if (m_audioEffect)
        m_audioEffect->Reset();
    m_backlog.Clear();
    ClearRun();
    return result;
}

uint32_t CZMConverter::InputEndedEarly()
{
    CZMAutoLock lock(m_mutex);
    return m_inputEndedEarly ? 1 : 0;
}

uint32_t CZMConverter::InputReadFailed()
{
    CZMAutoLock lock(m_mutex);
    return m_inputReadFailed ? 1 : 0;
}

uint32_t CZMConverter::GetLostPictures(uint64_t* times, uint32_t count)
{
    CZMAutoLock lock(m_mutex);
    if (times)
        std::copy_n(m_lostTimesTold.begin(), std::min<size_t>(count, m_lostTimesTold.size()), times);
    return static_cast<uint32_t>(std::min<uint64_t>(m_lostTold, UINT32_MAX));
}

uint64_t CZMConverter::GetLostSound()
{
    CZMAutoLock lock(m_mutex);
    return m_lostSoundTold;
}

void CZMConverter::ClearToldLoss()
{
    m_inputEndedEarly = m_inputReadFailed = false;
    m_lostTold = m_lostSoundTold = 0;
    m_lostTimesTold.clear();
}

