#include "zmdecodestage.h"

#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "zmlinestart.h"

void CZMDecodeStage::StartLine(IZMDemuxer* demuxer)
{
    ZMStartLineOn(m_line, demuxer);
}

void CZMDecodeStage::StartPick(uint64_t target, IZMVideoDecoder* decoder)
{
    m_pick.Start(target, PicturePeriod(decoder));
}

uint64_t CZMDecodeStage::PicturePeriod(IZMVideoDecoder* decoder)
{
    if (!decoder)
        return 0;
    const uint64_t rate = decoder->GetFrameRate();
    return rate > 0 ? decoder->GetFrameRateScale() * 1000000u / rate : 0;
}

void* CZMDecodeStage::Decode(IZMVideoDecoder* decoder, void* pkt)
{
    if (!pkt) {
        if (void* pending = m_pick.Pending())
            return pending;
    }
    void* frame = decoder->Decode(pkt);
    for (;;) {
        m_line.CarryFrame(frame, CZMTimeLine::kVideo);
        if (!frame)
            return nullptr;
        if (void* picked = m_pick.Offer(frame))
            return picked;
        frame = decoder->Decode(nullptr);
    }
}

void* CZMDecodeStage::Flush(IZMVideoDecoder* decoder)
{
    void* frame = decoder->Flush();
    for (;;) {
        m_line.CarryFrame(frame, CZMTimeLine::kVideo);
        if (!frame)
            return m_pick.Finish(); // the last picture is the one on screen
        if (void* picked = m_pick.Offer(frame))
            return picked;
        frame = decoder->Flush();
    }
}

void* CZMDecodeStage::Decode(IZMAudioDecoder* decoder, void* pkt)
{
    void* frame = decoder->Decode(pkt);
    m_line.CarryFrame(frame, CZMTimeLine::kAudio);
    return frame;
}

void* CZMDecodeStage::Flush(IZMAudioDecoder* decoder)
{
    void* frame = decoder->Flush();
    m_line.CarryFrame(frame, CZMTimeLine::kAudio);
    return frame;
}
