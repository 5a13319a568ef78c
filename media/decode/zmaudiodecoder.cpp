/*
 * Decodes audio packets through libavcodec and hands out one frame per call, its missing time,
 * rate and channel layout filled in. Open builds the codec context and keeps its own copy of the
 * stream parameters. Decode first lets the packet choose the codec; a change goes through
 * ChangeCodec, which drains the codec before into m_pending. Decode and Flush empty that queue
 * before they ask the current codec. NextFrame completes the frames and carries the end time of
 * one over to the next in m_nextTime.
 */
#include "zmaudiodecoder.h"

#include "base/zmstreamparams.h"
#include "decode/zmdecodelog.h"

namespace {

const ZMCodecName kAudioNames[] = {
    {AV_CODEC_ID_PCM_MULAW, "MULAW"},  {AV_CODEC_ID_PCM_ALAW, "ALAW"},     {AV_CODEC_ID_ADPCM_SWF, "SWF"},
    {AV_CODEC_ID_AMR_NB, "AMRNB"},     {AV_CODEC_ID_AMR_WB, "AMRWB"},      {AV_CODEC_ID_RA_144, "RA144"},
    {AV_CODEC_ID_RA_288, "RA288"},     {AV_CODEC_ID_MP2, "MP2"},           {AV_CODEC_ID_MP3, "MP3"},
    {AV_CODEC_ID_AAC, "AAC"},          {AV_CODEC_ID_AC3, "AC3"},           {AV_CODEC_ID_DTS, "DTS"},
    {AV_CODEC_ID_VORBIS, "VORBIS"},    {AV_CODEC_ID_WMAV1, "WMA7"},        {AV_CODEC_ID_WMAV2, "WMA8"},
    {AV_CODEC_ID_MACE3, "MAC3"},       {AV_CODEC_ID_MACE6, "MAC6"},        {AV_CODEC_ID_FLAC, "FLAC"},
    {AV_CODEC_ID_ALAC, "ALAC"},        {AV_CODEC_ID_GSM, "GSM"},           {AV_CODEC_ID_QDM2, "QDM2"},
    {AV_CODEC_ID_COOK, "COOK"},        {AV_CODEC_ID_TTA, "TTA"},           {AV_CODEC_ID_QCELP, "QCELP"},
    {AV_CODEC_ID_WAVPACK, "WAVPACK"},  {AV_CODEC_ID_GSM_MS, "MSGSM"},      {AV_CODEC_ID_ATRAC3, "ATRAC3"},
    {AV_CODEC_ID_APE, "APE"},          {AV_CODEC_ID_NELLYMOSER, "NELLYMOSER"}, {AV_CODEC_ID_SPEEX, "SPEEX"},
    {AV_CODEC_ID_WMAVOICE, "WMAV"},    {AV_CODEC_ID_WMAPRO, "WMA9"},       {AV_CODEC_ID_WMALOSSLESS, "WMAL"},
    {AV_CODEC_ID_ATRAC3P, "ATRAC3+"},  {AV_CODEC_ID_EAC3, "EAC3"},         {AV_CODEC_ID_SIPR, "Acelp.net"},
    {AV_CODEC_ID_MP1, "MP1"},          {AV_CODEC_ID_TRUEHD, "TRUEHD"},     {AV_CODEC_ID_ATRAC1, "ATRAC1"},
    {AV_CODEC_ID_QDMC, "QDMC"},        {AV_CODEC_ID_G729, "G729"},
};

int64_t SamplesToMicroseconds(int samples, int rate)
{
    // Rounds to the nearest microsecond: 1024 samples at 48000 Hz give 21333. The rate must be
    // above 0, which NextFrame checks first.
    return av_rescale(samples, AV_TIME_BASE, rate);
}

} // namespace

IZMAudioDecoder* CZMAudioDecoder::NewInstance(const ZMStreamParams* params)
{
    return ZMNewOpened<CZMAudioDecoder>(params);
}

IZMAudioDecoder* CZMBase::NewAudioDecoder(const ZMStreamParams* params)
{
    return CZMAudioDecoder::NewInstance(params);
}

CZMAudioDecoder::~CZMAudioDecoder()
{
    Close();
}

uint32_t CZMAudioDecoder::Open(const ZMStreamParams* params)
{
    if (!ZMDecoderParamsFit(params, AVMEDIA_TYPE_AUDIO))
        return 0;
    Close();
    // Audio codecs stay on the codec's own thread.
    m_ctx = ZMOpenDecoderContext(params);
    m_timesRestart = params->timesRestart;
    if (!m_ctx)
        return 0;
    m_own = *params;
    // Without a usable copy of the parameters the decoder counts as closed, so the context goes
    // too.
    if (!m_own.IsValid()) {
        m_ctx.reset();
        return 0;
    }
    return 1;
}

uint32_t CZMAudioDecoder::Close()
{
    // Needs the context still there, so it runs before the context is freed.
    if (m_ctx)
        Reset();
    m_ctx.reset();
    m_own = ZMStreamParams();
    m_refused = AV_CODEC_ID_NONE;
    return 1;
}

bool CZMAudioDecoder::ChangeCodec(const ZMStreamParams& params)
{
    // Must come before m_ctx is replaced, or the sound the codec still holds would be lost.
    DrainIntoPending();
    ZMCodecContextPtr ctx = ZMOpenDecoderContext(&params);
    if (!ctx) {
        ZMDecodeWarning("audio codec change to %s failed!\n", avcodec_get_name(params.CodecId()));
        m_refused = params.CodecId();
        // The codec before stays in use, but it was drained and has to take packets again. Reset()
        // would also throw away the frames just put in m_pending.
        ResetCodec();
        return false;
    }
    m_ctx = std::move(ctx);
    // The loop's state belongs to the codec before: a packet left waiting would go to the new one,
    // and a left end mark would make the next Send flush it.
    m_loop.Reset();
    m_frame.reset();
    return true;
}

void* CZMAudioDecoder::Decode(void* packet)
{
    const AVPacket* pkt = static_cast<const AVPacket*>(packet);
    if (!FollowPacketCodec(pkt))
        return NextPending(); // its sound cannot be decoded here
    if (!m_pending.empty()) {
        // The codec before still has frames to give: the packet waits in
        // the new codec.
        if (m_ctx && pkt)
            m_loop.Send(m_ctx.get(), pkt);
        return NextPending();
    }
    return DecodePacket(packet);
}

const char* CZMAudioDecoder::CodecName(AVCodecID id)
{
    if (const char* name = ZMFindCodecName(kAudioNames, id))
        return name;
    // Looked at after the table, because the mu-law and A-law ids lie inside this range and would
    // come out as "PCM".
    if (id >= AV_CODEC_ID_PCM_S16LE && id <= AV_CODEC_ID_PCM_F64LE)
        return "PCM";
    return ZMDecoderName(id);
}

const char* CZMAudioDecoder::GetName()
{
    return m_ctx ? CodecName(m_ctx->codec_id) : nullptr;
}

uint32_t CZMAudioDecoder::GetCodecID()
{
    return m_ctx ? static_cast<uint32_t>(m_ctx->codec_id) : 0;
}

void* CZMAudioDecoder::NextFrame()
{
    for (;;) {
        AVFrame* frame = ReceiveFrame();
        if (!frame)
            return nullptr;
        // A frame that finds no place in time is skipped and the next one is asked for.
        if (!PlaceInTime(frame, m_nextTime))
            continue;
        if (frame->sample_rate <= 0)
            frame->sample_rate = m_ctx->sample_rate;
        // An unspecified order gives a count without speaker positions. The codec's layout serves
        // only if its count matches; otherwise the default for the count is taken, such as 5.1 for
        // six channels.
        if (frame->ch_layout.nb_channels <= 0 || frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int channels =
                frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : m_ctx->ch_layout.nb_channels;
            AVChannelLayout layout{};
            if (m_ctx->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && m_ctx->ch_layout.nb_channels == channels)
                av_channel_layout_copy(&layout, &m_ctx->ch_layout);
            else
                av_channel_layout_default(&layout, channels);
            av_channel_layout_uninit(&frame->ch_layout);
            // The frame takes over what the layout owns, so it is not uninitialised here.
            frame->ch_layout = layout;
        }
        CountGivenFrame("audio");
        // A frame at 1000000 with 1024 samples at 48000 Hz ends 21333 µs later, where an untimed
        // follower goes on. Without samples the time stays at t.
        const int64_t t = static_cast<int64_t>(CZMBase::GetFrameTime(frame));
        m_nextTime = frame->nb_samples > 0 && frame->sample_rate > 0
                         ? ZMTimeAfter(t, SamplesToMicroseconds(frame->nb_samples, frame->sample_rate))
                         : t;
        return frame;
    }
}

void* CZMAudioDecoder::Flush()
{
    if (!m_pending.empty())
        return NextPending();
    // Only codecs with the delay capability hold frames back at the end of input.
    return DrainFrame(m_ctx && (m_ctx->codec->capabilities & AV_CODEC_CAP_DELAY));
}

uint32_t CZMAudioDecoder::Reset()
{
    if (!ResetCodec())
        return 0;
    // Queued frames and the expected time belong to the position before the reset.
    m_pending.clear();
    m_given.reset();
    m_nextTime = AV_NOPTS_VALUE;
    return 1;
}

int32_t CZMAudioDecoder::GetFormat()
{
    return m_ctx ? static_cast<int32_t>(m_ctx->sample_fmt) : -1;
}

uint32_t CZMAudioDecoder::GetSampleRate()
{
    return m_ctx && m_ctx->sample_rate > 0 ? static_cast<uint32_t>(m_ctx->sample_rate) : 0;
}

uint32_t CZMAudioDecoder::GetChannels()
{
    return m_ctx && m_ctx->ch_layout.nb_channels > 0 ? static_cast<uint32_t>(m_ctx->ch_layout.nb_channels) : 0;
}

uint64_t CZMAudioDecoder::GetChanelsLayout()
{
    if (!m_ctx)
        return 0;
    // The mask is read only in native order, since the union may hold something else in others.
    // Two unspecified channels give the stereo mask 3; a count without a native default gives 0.
    if (m_ctx->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        return m_ctx->ch_layout.u.mask;
    if (m_ctx->ch_layout.nb_channels <= 0)
        return 0;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, m_ctx->ch_layout.nb_channels);
    const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
    return mask;
}

uint64_t CZMAudioDecoder::GetBitRate()
{
    return m_ctx && m_ctx->bit_rate > 0 ? static_cast<uint64_t>(m_ctx->bit_rate) : 0;
}

uint32_t CZMAudioDecoder::GetBitsPerSample()
{
    if (!m_ctx)
        return 0;
    // The raw depth goes first: 24-bit FLAC decodes into 32-bit samples but reports 24 here.
    if (m_ctx->bits_per_raw_sample > 0)
        return static_cast<uint32_t>(m_ctx->bits_per_raw_sample);
    return m_ctx->bits_per_coded_sample > 0 ? static_cast<uint32_t>(m_ctx->bits_per_coded_sample) : 0;
}
