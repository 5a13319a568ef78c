#include "zmoverlayfeed.h"

#include "blend/izmsubtitleblender.h"
#include "blend/izmwatermarkblender.h"
#include "decode/izmsubtitledecoder.h"
#include "demux/izmdemuxer.h"

CZMOverlayFeed::CZMOverlayFeed() = default;

CZMOverlayFeed::~CZMOverlayFeed()
{
    Release();
}

bool CZMOverlayFeed::Build(const ZMStreamParams* params, bool captions, SubtitleSource source)
{
    m_decoder.reset(captions ? CZMBase::NewClosedCaptionDecoder(params) : CZMBase::NewSubtitleDecoder(params));
    if (m_decoder)
        m_blender.reset(CZMBase::NewSubtitleBlender(params));
    if (!m_blender) {
        m_decoder.reset();
        return false;
    }
    m_source = source;
    return true;
}

bool CZMOverlayFeed::OpenSubtitleFile(IZMStream* file)
{
    ReleaseSubtitles();
    m_file.reset(CZMBase::NewSubtitleDemuxer(file));
    if (m_file && m_file->HasSubtl() == 1 && Build(m_file->GetSubtlCodec(), false, kSubtitleFile))
        return true;
    m_file.reset();
    return false;
}

bool CZMOverlayFeed::OpenSubtitleTrack(const ZMStreamParams* params)
{
    ReleaseSubtitles();
    return Build(params, false, kEmbeddedSubtitles);
}

bool CZMOverlayFeed::OpenCaptions(const ZMStreamParams* params)
{
    ReleaseSubtitles();
    return Build(params, true, kClosedCaptions);
}

bool CZMOverlayFeed::OpenWatermark(uint32_t width, uint32_t height)
{
    m_watermark.reset(); // the old one goes before the new one is made
    m_watermark.reset(CZMBase::NewWatermarkBlender(width, height));
    return static_cast<bool>(m_watermark);
}

void CZMOverlayFeed::ReleaseSubtitles()
{
    m_blender.reset();
    m_decoder.reset();
    m_file.reset();
    m_source = kNoSubtitles;
}

void CZMOverlayFeed::ReleaseWatermark()
{
    m_watermark.reset();
}

void CZMOverlayFeed::Release()
{
    ReleaseSubtitles();
    ReleaseWatermark();
}

IZMSubtitleBlender* CZMOverlayFeed::TextBlender() const
{
    return m_blender && m_blender->IsText() == 1 ? m_blender.get() : nullptr;
}

uint32_t CZMOverlayFeed::DecodeSubtitle(void* packet)
{
    if (!m_blender)
        return 0;
    if (!m_decoder || !packet)
        return 1;
    // Caption bytes build on those before them: a picture packet is read
    // even when the queue is full (a record it gives then is lost, the
    // caption state is not), and the records after it wait in the decoder.
    const bool captions = m_source == kClosedCaptions;
    if (m_blender->IsBufferFull() == 1 && !captions)
        return 1;
    // A packet may hold several subtitles: the decoder hands out the rest
    // one call at a time.
    for (void* sub = m_decoder->Decode(packet); sub; sub = m_decoder->Decode(nullptr)) {
        m_blender->AddSubtitle(sub);
        if (captions && m_blender->IsBufferFull() == 1)
            break;
    }
    return 1;
}

void CZMOverlayFeed::DecodeSubtitleFile()
{
    if (!m_file || !m_blender)
        return;
    while (m_blender->IsBufferFull() != 1) {
        void* pkt = m_file->GetSubtlPacket();
        if (!pkt)
            break;
        DecodeSubtitle(pkt);
        CZMBase::FreePacket(pkt);
    }
}

void CZMOverlayFeed::TakeDueSubtitles(uint64_t time)
{
    // Every picture shown up to this one has been decoded, so the captions
    // held for the order of showing are complete up to its time.
    if (!m_decoder || time == ZM_NOTIME)
        return;
    while (m_blender->IsBufferFull() != 1) {
        void* sub = m_decoder->TakeDue(time);
        if (!sub)
            break;
        m_blender->AddSubtitle(sub);
    }
}

void* CZMOverlayFeed::Blend(void* frame)
{
    if (!frame)
        return nullptr;
    void* f = frame;
    if (m_watermark) {
        if (void* w = m_watermark->Blend(f))
            f = w;
    }
    if (m_blender) {
        DecodeSubtitleFile();
        TakeDueSubtitles(CZMBase::GetFrameTime(frame));
        if (void* s = m_blender->Blend(f))
            f = s;
    }
    return f;
}

void CZMOverlayFeed::ResetSubtitles()
{
    if (m_decoder)
        m_decoder->Reset();
    if (m_blender)
        m_blender->Reset();
}

void CZMOverlayFeed::Reset()
{
    ResetSubtitles();
    if (m_watermark)
        m_watermark->Reset();
}

uint32_t CZMOverlayFeed::SeekSubtitleFile(uint64_t time)
{
    if (!m_file || m_file->CanSeek() != 1)
        return 0;
    return m_file->Seek(time);
}
