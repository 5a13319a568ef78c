/*
 * Turns subtitle packets into AVSubtitle records through a libavcodec context, at most one record
 * per call. Decode works on a packet that points at the caller's bytes; when a subtitle comes out
 * before those bytes run out, the rest is copied into a pending packet, and Decode with null goes
 * on from there. Decode and Flush share one loop and one record, so a returned pointer holds only
 * until the next call that decodes, resets or closes. A new packet or a reset discards the pending
 * rest.
 */
#include "subtitle/zmsubtitledecoder.h"

#include "base/zmstreamparams.h"
#include "decode/zmdecodelog.h"
#include "decode/zmdecoderbase.h"

#include <algorithm>
#include <cstring>

namespace {

const ZMCodecName kNames[] = {
    {AV_CODEC_ID_DVD_SUBTITLE, "DVD SUB"},  {AV_CODEC_ID_DVB_SUBTITLE, "DVB SUB"},
    {AV_CODEC_ID_TEXT, "TEXT"},             {AV_CODEC_ID_XSUB, "XSUB"},
    {AV_CODEC_ID_SSA, "SSA"},               {AV_CODEC_ID_MOV_TEXT, "MOV TEXT"},
    {AV_CODEC_ID_HDMV_PGS_SUBTITLE, "PGS"}, {AV_CODEC_ID_DVB_TELETEXT, "DVB TTX"},
    {AV_CODEC_ID_SRT, "SRT"},               {AV_CODEC_ID_SUBRIP, "SRT"},
    {AV_CODEC_ID_ASS, "ASS"},               {AV_CODEC_ID_JACOSUB, "JACO SUB"},
    {AV_CODEC_ID_MPL2, "MPL2"},             {AV_CODEC_ID_PJS, "PJS"},
    {AV_CODEC_ID_REALTEXT, "REAL TEXT"},    {AV_CODEC_ID_SAMI, "SAMI"},
    {AV_CODEC_ID_SUBVIEWER1, "SUB VIEWER"}, {AV_CODEC_ID_SUBVIEWER, "SUB VIEWER"},
    {AV_CODEC_ID_VPLAYER, "VPLAYER"},       {AV_CODEC_ID_WEBVTT, "WEB VTT"},
    {AV_CODEC_ID_MICRODVD, "MICRO DVD"},
};

} // namespace

IZMSubtitleDecoder* CZMSubtitleDecoder::NewInstance(const ZMStreamParams* params)
{
    return ZMNewOpened<CZMSubtitleDecoder>(params);
}

CZMSubtitleDecoder::~CZMSubtitleDecoder()
{
    Close();
}

uint32_t CZMSubtitleDecoder::Open(const ZMStreamParams* params)
{
    // The parameters are checked before Close, so unsuitable ones leave an open decoder as it was;
    // a context that fails to open leaves the object closed.
    if (!ZMDecoderParamsFit(params, AVMEDIA_TYPE_SUBTITLE))
        return 0;
    Close();
    m_ctx = ZMOpenDecoderContext(params);
    return m_ctx ? 1 : 0;
}

uint32_t CZMSubtitleDecoder::Close()
{
    // Reset flushes the context, so it has to run while the context still exists. Without a
    // context there is no record or pending packet to drop, since Decode and Flush return early.
    if (m_ctx)
        Reset();
    m_ctx.reset();
    return 1;
}

const char* CZMSubtitleDecoder::CodecName(AVCodecID id)
{
    if (const char* name = ZMFindCodecName(kNames, id))
        return name;
    return ZMDecoderName(id);
}

const char* CZMSubtitleDecoder::GetName()
{
    return m_ctx ? CodecName(m_ctx->codec_id) : nullptr;
}

uint32_t CZMSubtitleDecoder::GetCodecID()
{
    return m_ctx ? static_cast<uint32_t>(m_ctx->codec_id) : 0;
}

void CZMSubtitleDecoder::ClearRecord()
{
    if (m_hasSub)
        avsubtitle_free(&m_sub);
    std::memset(&m_sub, 0, sizeof m_sub);
    m_hasSub = false;
}

void CZMSubtitleDecoder::RepairDvdPalette(AVSubtitleRect* rect)
{
    if (!rect || rect->type != SUBTITLE_BITMAP || rect->nb_colors != 4 || !rect->data[0] || !rect->data[1])
        return;
    uint32_t* palette = reinterpret_cast<uint32_t*>(rect->data[1]);
    for (int i = 0; i < 4; ++i) {
        if (palette[i] & 0xFF)
            return; // the palette has colour information of its own
    }
    // Collects up to three distinct visible colours in scan order, top row first. With entry 0
    // transparent, the others opaque and pixels 0, 2, 2, 1, 3, entry 0 is passed over and seen
    // becomes 2, 1, 3: entry 2 turns black, 1 and 3 white, each keeping its own alpha.
    int seen[3] = {-1, -1, -1};
    int found = 0;
    for (int y = 0; y < rect->h && found < 3; ++y) {
        const uint8_t* row = rect->data[0] + static_cast<ptrdiff_t>(y) * rect->linesize[0];
        for (int x = 0; x < rect->w && found < 3; ++x) {
            const int c = row[x] & 3;
            if ((palette[c] >> 24) == 0)
                continue;
            if (c == seen[0] || c == seen[1] || c == seen[2])
                continue;
            seen[found++] = c;
        }
    }
    for (int k = 0; k < found; ++k) {
        const uint32_t alpha = palette[seen[k]] & 0xFF000000u;
        palette[seen[k]] = alpha | (k == 0 ? 0x000000u : 0xFFFFFFu);
    }
}

ZMPacketPtr CZMSubtitleDecoder::RestOf(const AVPacket* work)
{
    ZMPacketPtr rest = ZMMakePacket();
    // av_new_packet resets the packet's fields as well as allocating padded storage, so the times
    // and flags are filled in after it.
    if (!rest || av_new_packet(rest.get(), work->size) < 0)
        return nullptr;
    std::memcpy(rest->data, work->data, static_cast<size_t>(work->size));
    rest->pts = work->pts;
    rest->dts = work->dts;
    rest->duration = 0;
    rest->stream_index = work->stream_index;
    rest->flags = work->flags;
    return rest;
}

void CZMSubtitleDecoder::KeepRest(const AVPacket* work)
{
    if (work == m_pending.get())
        return; // already the pending packet, now pointing at its rest
    // If the copy fails, nothing is pending: the subtitle just decoded is still returned, but a
    // null call finds no more.
    m_pending.reset();
    ZMDecodeWarning("multi subtitle packet!\n");
    m_pending = RestOf(work);
}

void* CZMSubtitleDecoder::DecodeLoop(AVPacket* work)
{
    // While flushing, the packet is empty and only the flag lets the loop run; it then ends on the
    // first call that yields nothing.
    while (work->size > 0 || m_flushing) {
        ClearRecord();
        int got = 0;
        const int used = avcodec_decode_subtitle2(m_ctx.get(), &m_sub, &got, work);
        m_hasSub = true; // whatever the call filled in is freed with the record
        if (used < 0)
            break; // the packet is damaged: its rest goes too
        // A decoder that takes nothing and gives nothing would be handed the
        // same bytes for ever: the rest counts as used (an empty MOV_TEXT
        // sample; a DVD subpicture whose end is still to come, which the
        // decoder keeps by itself).
        const int advance = used == 0 && !got ? work->size : std::min(used, work->size);
        // With 100 bytes and 40 used, 60 are left. If a subtitle came out, those 60 wait for the
        // next null call; if not, the loop decodes them at once.
        work->data += advance;
        work->size -= advance;
        if (!got) {
            if (m_flushing)
                break;
            continue;
        }
        if (m_sub.pts == AV_NOPTS_VALUE || m_sub.pts < 0)
            continue; // not placeable in time: dropped, the packet goes on
        if (m_ctx->codec_id == AV_CODEC_ID_DVD_SUBTITLE) {
            for (unsigned i = 0; i < m_sub.num_rects; ++i)
                RepairDvdPalette(m_sub.rects[i]);
        }
        if (work->size > 0)
            KeepRest(work);
        else
            m_pending.reset();
        return &m_sub;
    }
    // Reached on damage, on used-up bytes or when a flush runs dry. The working packet may be the
    // pending one, so it must not be touched after the reset.
    ClearRecord();
    m_pending.reset();
    return nullptr;
}

void* CZMSubtitleDecoder::Decode(void* packet)
{
    if (!m_ctx)
        return nullptr;
    if (!packet)
        return m_pending ? DecodeLoop(m_pending.get()) : nullptr;
    // A new packet replaces whatever was left of the last one. The working
    // copy points at the caller's bytes; packet times are microseconds, the
    // context's packet time base.
    m_pending.reset();
    const AVPacket* pkt = static_cast<const AVPacket*>(packet);
    if (pkt->size <= 0 || !pkt->data)
        return nullptr;
    // This packet gets no buffer reference, so freeing it leaves the caller's bytes alone.
    ZMPacketPtr work = ZMMakePacket();
    if (!work)
        return nullptr;
    work->data = pkt->data;
    work->size = pkt->size;
    work->pts = pkt->pts;
    work->dts = pkt->dts;
    work->duration = pkt->duration;
    work->stream_index = pkt->stream_index;
    work->flags = pkt->flags;
    return DecodeLoop(work.get());
}

void* CZMSubtitleDecoder::Flush()
{
    // Only decoders with the delay capability hold output back until they are drained with an
    // empty packet. One call gives at most one subtitle.
    if (!m_ctx || !(m_ctx->codec->capabilities & AV_CODEC_CAP_DELAY))
        return nullptr;
    ZMPacketPtr empty = ZMMakePacket();
    if (!empty)
        return nullptr;
    m_pending.reset();
    m_flushing = true;
    void* sub = DecodeLoop(empty.get());
    m_flushing = false;
    return sub;
}

uint32_t CZMSubtitleDecoder::Reset()
{
    if (m_ctx)
        avcodec_flush_buffers(m_ctx.get());
    ClearRecord();
    m_pending.reset();
    m_flushing = false;
    return 1;
}
