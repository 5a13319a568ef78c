#include "zmamraudioencoder.h"

#include <opencore-amrnb/interf_enc.h>
#include <vo-amrwbenc/enc_if.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

constexpr AVRational kMicro{1, 1000000};
constexpr int kNbRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
constexpr int kWbRates[] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};
// The largest frame either library writes: 23.85 kbit/s wide band is 477
// bits after the header byte.
constexpr int kMaxFrameBytes = 64;

} // namespace

const int* ZMAmrBitRates(AVCodecID id, int* count)
{
    switch (id) {
    case AV_CODEC_ID_AMR_NB:
        *count = static_cast<int>(std::size(kNbRates));
        return kNbRates;
    case AV_CODEC_ID_AMR_WB:
        *count = static_cast<int>(std::size(kWbRates));
        return kWbRates;
    default:
        *count = 0;
        return nullptr;
    }
}

int ZMAmrModeFor(AVCodecID id, int64_t bitRate)
{
    int count = 0;
    const int* rates = ZMAmrBitRates(id, &count);
    if (!rates)
        return -1;
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (std::llabs(rates[i] - bitRate) < std::llabs(rates[best] - bitRate))
            best = i;
    return best;
}

bool ZMIsAmr(uint32_t id)
{
    return id == AV_CODEC_ID_AMR_NB || id == AV_CODEC_ID_AMR_WB;
}

void CZMAmrAudioEncoder::NbStateDeleter::operator()(void* state) const
{
    Encoder_Interface_exit(state);
}

void CZMAmrAudioEncoder::WbStateDeleter::operator()(void* state) const
{
    E_IF_exit(state);
}

IZMAudioEncoder* CZMAmrAudioEncoder::NewInstance(AVCodecContext* settings)
{
    return ZMNewOpened<CZMAmrAudioEncoder>(settings);
}

CZMAmrAudioEncoder::~CZMAmrAudioEncoder()
{
    Close();
}

uint32_t CZMAmrAudioEncoder::Open(AVCodecContext* s)
{
    if (!s || s->codec_type != AVMEDIA_TYPE_AUDIO || !ZMIsAmr(s->codec_id))
        return 0;
    Close();
    const bool wide = s->codec_id == AV_CODEC_ID_AMR_WB;
    const int rate = wide ? 16000 : 8000;
    // The libraries take one fixed format; the audio filter before the
    // encoder is set up to deliver exactly that.
    if (s->sample_rate != rate || s->ch_layout.nb_channels != 1 ||
        (s->sample_fmt != AV_SAMPLE_FMT_S16 && s->sample_fmt != AV_SAMPLE_FMT_S16P)) {
        CZMBase::DebugLog("AMR encoder: needs mono 16-bit samples at %d Hz, not %d channels at %d Hz (format %d)\n",
                          rate, s->ch_layout.nb_channels, s->sample_rate, s->sample_fmt);
        return 0;
    }
    m_wide = wide;
    m_sampleRate = rate;
    m_frameSize = wide ? 320 : 160;
    m_frameDuration = av_rescale(m_frameSize, 1000000, rate);
    // Without a bit rate the default of the encoder selection: rate x channels.
    m_mode = ZMAmrModeFor(s->codec_id, s->bit_rate > 0 ? s->bit_rate : rate);
    if (!InitState()) {
        CZMBase::DebugLog("AMR encoder: the %s library could not start an encoder\n",
                          wide ? "vo-amrwbenc" : "opencore-amrnb");
        Close();
        return 0;
    }

    AVCodecParameters* par = m_params.codecpar.get();
    if (!par) {
        Close();
        return 0;
    }
    int count = 0;
    const int* rates = ZMAmrBitRates(s->codec_id, &count);
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = s->codec_id;
    par->format = AV_SAMPLE_FMT_S16;
    par->sample_rate = rate;
    par->frame_size = m_frameSize;
    par->bit_rate = rates[m_mode];
    av_channel_layout_uninit(&par->ch_layout);
    if (av_channel_layout_from_mask(&par->ch_layout, AV_CH_LAYOUT_MONO) < 0) {
        Close();
        return 0;
    }
    m_params.timeBase = AVRational{1, rate};
    return 1;
}

bool CZMAmrAudioEncoder::InitState()
{
    m_nb.reset();
    m_wb.reset();
    // Discontinuous transmission stays off: every frame carries speech bits
    // at the chosen rate.
    if (m_wide)
        m_wb.reset(E_IF_init());
    else
        m_nb.reset(Encoder_Interface_init(0));
    m_carry.clear();
    m_flushed = false;
    return m_wide ? m_wb != nullptr : m_nb != nullptr;
}

uint32_t CZMAmrAudioEncoder::Close()
{
    m_ready.clear();
    m_carry.clear();
    m_nb.reset();
    m_wb.reset();
    m_params = ZMStreamParams();
    m_mode = -1;
    m_carryTime = 0;
    m_sentEnd = -1;
    m_flushed = false;
    return 1;
}

uint32_t CZMAmrAudioEncoder::Reset()
{
    if (!m_nb && !m_wb)
        return 0;
    // The speech coder keeps filter memories of the old run: a fresh state
    // starts the next one clean.
    m_ready.clear();
    m_carryTime = 0;
    m_sentEnd = -1;
    m_refused = false;
    return InitState() ? 1 : 0;
}

const ZMStreamParams* CZMAmrAudioEncoder::GetCodec()
{
    return m_nb || m_wb ? &m_params : nullptr;
}

bool CZMAmrAudioEncoder::Append(const AVFrame* in)
{
    const bool s16 = in->format == AV_SAMPLE_FMT_S16 || in->format == AV_SAMPLE_FMT_S16P;
    if (!s16 || in->ch_layout.nb_channels != 1 || (in->sample_rate > 0 && in->sample_rate != m_sampleRate) ||
        !in->extended_data || !in->extended_data[0]) {
        CZMBase::DebugLog("AMR encoder: frame of format %d, %d channels, %d Hz refused (wants mono 16-bit at %d Hz)\n",
                          in->format, in->ch_layout.nb_channels, in->sample_rate, m_sampleRate);
        return false;
    }
    if (m_carry.empty()) {
        const uint64_t t = CZMBase::GetFrameTime(const_cast<AVFrame*>(in));
        if (t != ZM_NOTIME)
            m_carryTime = std::max(av_rescale(static_cast<int64_t>(t), m_sampleRate, 1000000), m_sentEnd);
    }
    const auto* samples = reinterpret_cast<const int16_t*>(in->extended_data[0]);
    m_carry.insert(m_carry.end(), samples, samples + in->nb_samples);
    return true;
}

bool CZMAmrAudioEncoder::EncodeOne()
{
    const size_t take = std::min(m_carry.size(), static_cast<size_t>(m_frameSize));
    // A short last frame is completed with silence: AMR frames are all 20 ms.
    int16_t speech[320] = {};
    std::copy_n(m_carry.begin(), take, speech);
    m_carry.erase(m_carry.begin(), m_carry.begin() + static_cast<std::ptrdiff_t>(take));

    unsigned char out[kMaxFrameBytes];
    const int n = m_wide ? E_IF_encode(m_wb.get(), m_mode, speech, out, 0)
                         : Encoder_Interface_Encode(m_nb.get(), static_cast<::Mode>(m_mode), speech, out, 0);
    const int64_t time = m_carryTime;
    m_carryTime += m_frameSize;
    // Sound whose times step back (pieces joined) follows what was sent.
    m_sentEnd = m_carryTime;
    if (n <= 0 || n > kMaxFrameBytes) {
        CZMBase::DebugLog("AMR encoder: the library gave %d bytes for a frame\n", n);
        return false;
    }
    ZMPacketPtr pkt = ZMMakePacket();
    if (!pkt || av_new_packet(pkt.get(), n) < 0)
        return false;
    std::memcpy(pkt->data, out, static_cast<size_t>(n));
    pkt->pts = pkt->dts = av_rescale(time, 1000000, m_sampleRate);
    pkt->duration = m_frameDuration;
    pkt->flags |= AV_PKT_FLAG_KEY;
    pkt->time_base = kMicro;
    m_ready.push_back(std::move(pkt));
    return true;
}

void* CZMAmrAudioEncoder::Pop()
{
    if (m_ready.empty())
        return nullptr;
    AVPacket* p = m_ready.front().release();
    m_ready.pop_front();
    return p;
}

void* CZMAmrAudioEncoder::Encode(void* frame)
{
    if (!m_nb && !m_wb)
        return nullptr;
    const AVFrame* in = static_cast<const AVFrame*>(frame);
    const bool input = in && in->nb_samples > 0;
    if (input) {
        // Input after a drain without a Reset starts a fresh run; the drained
        // packets not yet taken stay first.
        if ((m_flushed && !InitState()) || !Append(in)) {
            m_refused = true;
            return nullptr;
        }
    }
    // One packet leaves per call: the next frame is encoded when the last has gone.
    if (m_ready.empty() && CarriedSamples() >= m_frameSize && !EncodeOne()) {
        m_refused = true;
        m_carry.clear();
        return nullptr;
    }
    // Keep the carry on the input's time line: when what is left all came
    // with this frame, its first sample is where the frame puts it.
    const int left = CarriedSamples();
    if (input && left > 0 && in->nb_samples >= left) {
        const uint64_t t = CZMBase::GetFrameTime(const_cast<AVFrame*>(in));
        if (t != ZM_NOTIME)
            m_carryTime = std::max(av_rescale(static_cast<int64_t>(t), m_sampleRate, 1000000) + in->nb_samples - left,
                                   m_sentEnd);
    }
    return Pop();
}

void* CZMAmrAudioEncoder::Flush()
{
    if (!m_nb && !m_wb)
        return nullptr;
    if (!m_flushed) {
        m_flushed = true;
        bool ok = true;
        while (ok && !m_carry.empty())
            ok = EncodeOne();
        if (!ok)
            m_refused = true;
        m_carry.clear();
    }
    return Pop();
}
