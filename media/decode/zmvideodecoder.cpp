/*
 * Turns video packets into pictures ready for display through libavcodec. A packet may first
 * change the codec; its time is then noted in m_times before the decoder gets it, and NextFrame
 * drops, times and shapes what comes out. Pictures left from an earlier codec are given before
 * those of the new one. m_own holds the stream as it was opened and keeps the reported size
 * steady, while m_opened follows the piece being decoded. At the end of input Flush is called
 * until it gives null, and Reset makes the decoder ready for another position.
 */
#include "zmvideodecoder.h"

#include "base/zmstreamparams.h"
#include "decode/zmdecodelog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

const ZMCodecName kVideoNames[] = {
    {AV_CODEC_ID_MPEG1VIDEO, "MPG1"}, {AV_CODEC_ID_MPEG2VIDEO, "MPG2"}, {AV_CODEC_ID_H261, "H261"},
    {AV_CODEC_ID_H263, "H263"},       {AV_CODEC_ID_H263P, "H263"},      {AV_CODEC_ID_H263I, "H263"},
    {AV_CODEC_ID_RV10, "RV10"},       {AV_CODEC_ID_RV20, "RV20"},       {AV_CODEC_ID_MJPEG, "JPEG"},
    {AV_CODEC_ID_MJPEGB, "JPEG"},     {AV_CODEC_ID_JPEG2000, "JPEG"},   {AV_CODEC_ID_MPEG4, "MPG4"},
    {AV_CODEC_ID_MSMPEG4V1, "MP41"},  {AV_CODEC_ID_MSMPEG4V2, "MP42"},  {AV_CODEC_ID_MSMPEG4V3, "MP43"},
    {AV_CODEC_ID_WMV1, "WMV7"},       {AV_CODEC_ID_WMV2, "WMV8"},       {AV_CODEC_ID_FLV1, "FLV1"},
    {AV_CODEC_ID_SVQ1, "SVQ1"},       {AV_CODEC_ID_SVQ3, "SVQ3"},       {AV_CODEC_ID_H264, "H264"},
    {AV_CODEC_ID_VP3, "VP3"},         {AV_CODEC_ID_THEORA, "THEORA"},   {AV_CODEC_ID_PNG, "PNG"},
    {AV_CODEC_ID_RV30, "RV30"},       {AV_CODEC_ID_RV40, "RV40"},       {AV_CODEC_ID_VC1, "WVC1"},
    {AV_CODEC_ID_WMV3, "WMV9"},       {AV_CODEC_ID_BMP, "BMP"},         {AV_CODEC_ID_VP5, "VP5"},
    {AV_CODEC_ID_VP6, "VP6"},         {AV_CODEC_ID_VP6F, "VP6F"},       {AV_CODEC_ID_TIFF, "TIFF"},
    {AV_CODEC_ID_GIF, "GIF"},         {AV_CODEC_ID_VP6A, "VP6A"},       {AV_CODEC_ID_VP8, "VP8"},
    {AV_CODEC_ID_MSS1, "WMS1"},       {AV_CODEC_ID_MSS2, "WMS2"},       {AV_CODEC_ID_VP9, "VP9"},
};

} // namespace

IZMVideoDecoder* CZMVideoDecoder::NewInstance(const ZMStreamParams* params, ZMThreading threading)
{
    return ZMNewOpened<CZMVideoDecoder>(params, threading);
}

CZMVideoDecoder::~CZMVideoDecoder()
{
    Close();
}

uint32_t CZMVideoDecoder::Open(const ZMStreamParams* params, ZMThreading threading)
{
    if (!ZMDecoderParamsFit(params, AVMEDIA_TYPE_VIDEO))
        return 0;
    // Parameters that do not fit leave an open decoder as it is; from here on a failure leaves it
    // closed.
    Close();
    ZMCodecContextPtr ctx = ZMOpenDecoderContext(params, &threading);
    if (!ctx)
        return 0;
    m_own = *params;
    if (!m_own.IsValid())
        return 0;
    m_threading = threading;
    TakeContext(std::move(ctx), *params);
    return 1;
}

void CZMVideoDecoder::TakeContext(ZMCodecContextPtr ctx, const ZMStreamParams& params)
{
    TakeStreamShape(params, ctx->framerate, ctx->sample_aspect_ratio);
    // MPEG-1/2 pictures coded 1088 lines high show 1080 of them. The coded
    // height is known only once a picture is decoded; macroblock rows are
    // 16 lines, so it is the height rounded up to them.
    const int codedHeight = ctx->coded_height > 0 ? ctx->coded_height : FFALIGN(ctx->height, 16);
    m_reportedHeight = 0;
    // A height of 1080 aligned to 16 gives 1088 and qualifies, as does 1088 itself; 1072 stays
    // 1072 and does not.
    if (CZMBase::GetVideoFilterFlag(4) == 1 &&
        (ctx->codec_id == AV_CODEC_ID_MPEG1VIDEO || ctx->codec_id == AV_CODEC_ID_MPEG2VIDEO) && codedHeight == 1088)
        m_reportedHeight = 1080;
    m_ctx = std::move(ctx);
    m_timesRestart = params.timesRestart;
    m_opened = params;
}

bool CZMVideoDecoder::ChangeCodec(const ZMStreamParams& params)
{
    // The drain runs while the context, m_times and the stream shape still belong to the codec
    // before, because NextFrame stamps the held pictures with them.
    DrainIntoPending();
    ZMCodecContextPtr ctx = ZMOpenDecoderContext(&params, &m_threading);
    if (!ctx) {
        ZMDecodeWarning("video codec change to %s failed!\n", avcodec_get_name(params.CodecId()));
        m_refused = params.CodecId();
        // ResetCodec rather than Reset: the drained pictures stay in m_pending and still come out,
        // and the earlier codec can take packets again.
        ResetCodec();
        return false;
    }
    TakeContext(std::move(ctx), params);
    // The exchange still has the end of input asked for, which must not reach the new codec.
    // m_lastTime stays, so untimed pictures continue after the earlier piece.
    m_loop.Reset();
    m_frame.reset();
    m_times.Reset();
    // A new codec's pictures before its first key frame only show damage.
    m_searching = 1;
    m_searchCount = 0;
    m_keyPacketTime = AV_NOPTS_VALUE;
    return true;
}

uint32_t CZMVideoDecoder::Close()
{
    if (m_ctx)
        Reset();
    m_ctx.reset();
    m_reportedHeight = 0;
    m_own = ZMStreamParams();
    m_opened = ZMStreamParams();
    m_refused = AV_CODEC_ID_NONE;
    ClearStreamShape();
    return 1;
}

const char* CZMVideoDecoder::GetName()
{
    if (!m_ctx)
        return nullptr;
    const AVCodecID id = m_ctx->codec_id;
    if (const char* name = ZMFindCodecName(kVideoNames, id))
        return name;
    if (id == AV_CODEC_ID_RAWVIDEO) {
        // The tag holds its first letter in the lowest byte: 0x32315659 reads "YV12".
        const uint32_t tag = m_ctx->codec_tag;
        char fourcc[5] = {static_cast<char>(tag & 0xFF), static_cast<char>((tag >> 8) & 0xFF),
                          static_cast<char>((tag >> 16) & 0xFF), static_cast<char>((tag >> 24) & 0xFF), 0};
        if (tag == 0 || tag == 3 || strcasecmp(fourcc, "DIB ") == 0) {
            uint8_t bits = 0; // 1..128: the name fits its 8 bytes
            // Raw bits go before coded ones: 0 raw and 24 coded give "RGB24", neither gives plain
            // "RGB".
            if (m_ctx->bits_per_raw_sample >= 1 && m_ctx->bits_per_raw_sample <= 128)
                bits = static_cast<uint8_t>(m_ctx->bits_per_raw_sample);
            else if (m_ctx->bits_per_coded_sample >= 1 && m_ctx->bits_per_coded_sample <= 128)
                bits = static_cast<uint8_t>(m_ctx->bits_per_coded_sample);
            if (bits > 0)
                std::snprintf(m_name, sizeof m_name, "RGB%u", static_cast<unsigned>(bits));
            else
                std::snprintf(m_name, sizeof m_name, "RGB");
        } else {
            std::memcpy(m_name, fourcc, sizeof fourcc);
        }
        // This buffer is written again by the next call for raw video, so a name that is to be
        // kept has to be copied.
        return m_name;
    }
    return ZMDecoderName(id);
}

uint32_t CZMVideoDecoder::GetCodecID()
{
    return m_ctx ? static_cast<uint32_t>(m_ctx->codec_id) : 0;
}

void* CZMVideoDecoder::Decode(void* packet)
{
    const AVPacket* pkt = static_cast<const AVPacket*>(packet);
    if (!FollowPacketCodec(pkt))
        return NextPending(); // its pictures cannot be decoded here
    if (m_ctx && pkt) {
        // A packet the file drops before its edit is where its reader chose
        // to start decoding, marked as a key picture or not.
        if (m_searching && m_keyPacketTime == AV_NOPTS_VALUE && (pkt->flags & (AV_PKT_FLAG_KEY | AV_PKT_FLAG_DISCARD)))
            m_keyPacketTime = pkt->pts;
        // Noted after any codec change, which empties m_times, and before the packet is sent, so
        // its time is there when its picture comes out.
        m_times.Packet(pkt);
        m_fed = true;
        // Skipping began before the packets showed how their times are taken.
        if (m_ctx->skip_frame == AVDISCARD_NONREF && m_times.RisingOrder(m_ctx.get()))
            m_ctx->skip_frame = AVDISCARD_DEFAULT;
    }
    if (!m_pending.empty()) {
        // The codec before still has pictures to give: the packet waits in
        // the new codec.
        if (m_ctx && pkt)
            m_loop.Send(m_ctx.get(), pkt);
        return NextPending();
    }
    return DecodePacket(packet);
}

void* CZMVideoDecoder::NextFrame()
{
    AVCodecContext* ctx = m_ctx.get();
    for (;;) {
        AVFrame* frame = ReceiveFrame();
        if (!frame)
            return nullptr;
        // Taken before m_times.Picture may rewrite the time, since m_keyPacketTime is a packet's
        // own unshifted time.
        const int64_t packetTime = frame->pts;
        // Pictures dropped below pass through here too, so that their times do not stay in the
        // list.
        m_times.Picture(frame, ctx);

        // Pictures before the first key frame only show decoding damage.
        if (m_searching && ctx->codec_id != AV_CODEC_ID_H264) {
            ++m_searchCount;
            const bool afterKeyPacket =
                m_keyPacketTime != AV_NOPTS_VALUE && packetTime != AV_NOPTS_VALUE && packetTime >= m_keyPacketTime;
            const bool key = frame->key_frame || frame->pict_type == AV_PICTURE_TYPE_I ||
                             frame->pict_type == AV_PICTURE_TYPE_SI || afterKeyPacket;
            // With a key packet at 80000, non-key pictures at 0 and 40000 are dropped and one at
            // 80000 ends the search. The limit ends it too, so a stream without key pictures still
            // shows something.
            if (!key && m_searchCount < kKeyFrameSearchLimit)
                continue;
            if (m_searchCount > 1)
                ZMDecodeWarning("video search key frame drop %d!\n", static_cast<int>(m_searchCount));
            m_searching = 0;
            m_searchCount = 0;
        }

        // An untimed picture after one at 40000 in a 25 fps stream is placed at 80000. m_lastTime
        // moves only with pictures given out, so dropped ones do not push the time on.
        if (!PlaceInTime(frame, m_lastTime == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : ZMTimeAfter(m_lastTime, FramePeriod())))
            continue;
        if (frame->width == 0 || frame->height == 0) {
            frame->width = ctx->width;
            frame->height = ctx->height;
        }
        CountGivenFrame("video");
        if (m_reportedHeight && frame->height == ctx->height)
            frame->height = static_cast<int>(m_reportedHeight);
        frame->sample_aspect_ratio = PictureAspect(frame->sample_aspect_ratio);
        // The rotation travels as a number in the pointer's place; it must not be dereferenced.
        frame->opaque = reinterpret_cast<void*>(static_cast<uintptr_t>(m_rotation));
        m_lastTime = static_cast<int64_t>(CZMBase::GetFrameTime(frame));
        return frame;
    }
}

void* CZMVideoDecoder::Flush()
{
    if (!m_pending.empty())
        return NextPending();
    // Frame threads hold pictures back even in codecs without a delay of
    // their own: those are drained too.
    return DrainFrame(m_ctx && ((m_ctx->codec->capabilities & AV_CODEC_CAP_DELAY) ||
                                (m_ctx->active_thread_type & FF_THREAD_FRAME)));
}

uint32_t CZMVideoDecoder::Reset()
{
    if (!ResetCodec())
        return 0;
    m_pending.clear();
    m_given.reset();
    // With nothing fed, SetThreading may swap the context again. m_refused is kept until Close, so
    // a codec that did not open is not tried again after a seek.
    m_fed = false;
    m_lastTime = AV_NOPTS_VALUE;
    m_times.Reset();
    m_searching = 1;
    m_searchCount = 0;
    m_keyPacketTime = AV_NOPTS_VALUE;
    return 1;
}

int32_t CZMVideoDecoder::GetFormat()
{
    return m_ctx ? static_cast<int32_t>(m_ctx->pix_fmt) : -1;
}

uint32_t CZMVideoDecoder::GetWidth()
{
    if (!m_ctx)
        return 0;
    int64_t w = 0, h = 0;
    PictureSize(&w, &h);
    // The reported height takes the decoded one's place before the turn: a 1920x1088 stream
    // reported as 1080 lines is 1080 wide and 1920 high on a quarter turn.
    const uint32_t height = m_reportedHeight ? m_reportedHeight : static_cast<uint32_t>(std::max<int64_t>(h, 0));
    return Rotated() ? height : static_cast<uint32_t>(std::max<int64_t>(w, 0));
}

uint32_t CZMVideoDecoder::GetHeight()
{
    if (!m_ctx)
        return 0;
    int64_t w = 0, h = 0;
    PictureSize(&w, &h);
    const uint32_t height = m_reportedHeight ? m_reportedHeight : static_cast<uint32_t>(std::max<int64_t>(h, 0));
    return Rotated() ? static_cast<uint32_t>(std::max<int64_t>(w, 0)) : height;
}

uint64_t CZMVideoDecoder::GetBitRate()
{
    return m_ctx && m_ctx->bit_rate > 0 ? static_cast<uint64_t>(m_ctx->bit_rate) : 0;
}

void CZMVideoDecoder::PictureSize(int64_t* width, int64_t* height) const
{
    // The stream's size, as it was opened: a later piece of another size
    // changes the decoder's pictures, not the stream.
    const AVCodecParameters* stream = m_own.codecpar.get();
    // Both sides have to be known, or the context's size is used; that needs an open context,
    // which GetWidth and GetHeight check first.
    if (stream && stream->width > 0 && stream->height > 0) {
        *width = stream->width;
        *height = stream->height;
        return;
    }
    *width = m_ctx->width;
    *height = m_ctx->height;
}

uint32_t CZMVideoDecoder::SetThreading(ZMThreading threading)
{
    if (!m_ctx || !m_opened.IsValid())
        return 0;
    if (threading == m_threading)
        return 1;
    // Only where nothing is held: the codec opened anew starts at the next
    // packet, as after Reset.
    if (m_fed || !m_pending.empty())
        return 0;
    // Opened with the current piece's parameters, and before the old context is let go: a failure
    // leaves the decoder as it was.
    ZMCodecContextPtr ctx = ZMOpenDecoderContext(&m_opened, &threading);
    if (!ctx)
        return 0;
    // A copy, because TakeContext assigns its argument to m_opened.
    const ZMStreamParams params = m_opened;
    TakeContext(std::move(ctx), params);
    m_threading = threading;
    m_frame.reset();
    return 1;
}

uint32_t CZMVideoDecoder::SendLateTime(int64_t lateUs)
{
    if (!m_ctx)
        return 0;
    // Skipping starts above 200000 and ends only below 1000, so it does not flicker around one
    // limit: 250000 starts it, 50000 keeps it, 900 ends it.
    if (m_ctx->skip_frame == AVDISCARD_NONREF) {
        if (lateUs < 1000) {
            m_ctx->skip_frame = AVDISCARD_DEFAULT;
            m_ctx->skip_loop_filter = AVDISCARD_DEFAULT;
        }
    } else if (lateUs >= 200001 && !m_times.RisingOrder(m_ctx.get())) {
        // Where pictures take the packets' times in rising order, a skipped
        // picture would move every later one onto the time before its own.
        m_ctx->skip_frame = AVDISCARD_NONREF;
        m_ctx->skip_loop_filter = AVDISCARD_DEFAULT;
    }
    return 1;
}
