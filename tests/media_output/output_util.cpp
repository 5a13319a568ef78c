/*
 * Generates moving pictures and a sine tone, encodes and muxes them into a real file, and reads
 * files back through ffprobe and ffmpeg. WriteFile opens the output and the muxer first, because
 * the encoders are chosen to suit the container, then passes their parameters on before the header
 * goes out. Frames are fed in time order, Drain moves the resulting packets to the muxer, and the
 * encoders are flushed before the trailer. Input times are in microseconds. Failures come back as
 * text for the calling test to judge.
 */
#include "output_util.h"

#include "base/zmbase.h"
#include "base/zmstreamparams.h"
#include "base/izmstream.h"
#include "encode/izmencoder.h"
#include "encode/zmencoderselect.h"
#include "mux/izmmuxer.h"

#include "ffprobe_json.h"

#include <QJsonArray>

#include <cmath>
#include <functional>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace outtest {

// The gradient shifts by 3 levels per index, so successive pictures differ and the encoder has
// motion to work on. The chroma loops cover half of each dimension, so sizes are expected to be
// even. Returns null if no buffer can be had.
ZMFramePtr MakeVideoFrame(int width, int height, int index, int64_t timeUs)
{
    ZMFramePtr f = ZMMakeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    // Rows are addressed through linesize, which may be larger than the width because FFmpeg pads
    // rows for alignment.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>((x + y + index * 3) & 0xFF);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x)
                f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(128 + ((x * p + index) & 0x1F));
    f->pts = f->best_effort_timestamp = f->pkt_dts = timeUs;
    return f;
}

// The phase comes from the absolute sample number, so a tone cut into chunks continues without a
// jump. Returns null on a failed allocation or a sample format the switch doesn't know.
ZMFramePtr MakeAudioFrame(AVSampleFormat fmt, int rate, const AVChannelLayout& layout, int nb,
                          int64_t firstSample)
{
    ZMFramePtr f = ZMMakeFrame();
    f->format = fmt;
    f->sample_rate = rate;
    f->nb_samples = nb;
    if (av_channel_layout_copy(&f->ch_layout, &layout) < 0 || av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    const int channels = layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(fmt);
    const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
    const int bytes = av_get_bytes_per_sample(fmt);
    for (int i = 0; i < nb; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * 440.0 * double(firstSample + i) / rate);
        for (int c = 0; c < channels; ++c) {
            // Planar audio has one plane per channel, packed audio interleaves them in the first.
            // For 16-bit stereo, sample 3 of channel 1 lies at byte 6 of plane 1 or at byte 14 of
            // the packed buffer. extended_data also reaches channels beyond the eighth.
            uint8_t* p = planar ? f->extended_data[c] + i * bytes : f->extended_data[0] + (i * channels + c) * bytes;
            switch (packed) {
            case AV_SAMPLE_FMT_U8: *p = static_cast<uint8_t>(128 + v * 127); break;
            case AV_SAMPLE_FMT_S16: *reinterpret_cast<int16_t*>(p) = static_cast<int16_t>(v * 32767); break;
            case AV_SAMPLE_FMT_S32: *reinterpret_cast<int32_t*>(p) = static_cast<int32_t>(v * 2147483647.0); break;
            case AV_SAMPLE_FMT_S64: *reinterpret_cast<int64_t*>(p) = static_cast<int64_t>(v * 9.2e18); break;
            case AV_SAMPLE_FMT_FLT: *reinterpret_cast<float*>(p) = static_cast<float>(v); break;
            case AV_SAMPLE_FMT_DBL: *reinterpret_cast<double*>(p) = v; break;
            default: return nullptr;
            }
        }
    }
    // Converted from the running total, so rounding never adds up over chunks: sample 4608 at
    // 44100 Hz gives 104490 µs.
    const int64_t t = av_rescale(firstSample, 1000000, rate);
    f->pts = f->best_effort_timestamp = f->pkt_dts = t;
    return f;
}

namespace {

// Releases whatever exists, so WriteFile can return at any stage. The muxer goes before the stream
// it writes to.
struct Encoders {
    IZMVideoEncoder* video = nullptr;
    IZMAudioEncoder* audio = nullptr;
    IZMMuxer* mux = nullptr;
    IZMStream* stream = nullptr;
    ~Encoders()
    {
        if (video) video->Release();
        if (audio) audio->Release();
        if (mux) mux->Release();
        if (stream) stream->Release();
    }
};

// Writes every packet an encoder hands out for one input (or drain) call.
template <class Enc>
bool Drain(Enc* enc, void* frame, IZMMuxer* mux, bool video, bool flush)
{
    // One input can yield several packets or none. Only the first call passes the frame; later
    // ones pass null to fetch the rest, and a null packet ends the loop. The packet is freed
    // before the result is checked, so a failed write doesn't leak it.
    void* pkt = flush ? enc->Flush() : enc->Encode(frame);
    while (pkt) {
        const uint32_t ok = video ? mux->WriteVideoPacket(pkt) : mux->WriteAudioPacket(pkt);
        CZMBase::FreePacket(pkt);
        if (!ok)
            return false;
        pkt = flush ? enc->Flush() : enc->Encode(nullptr);
    }
    return true;
}

} // namespace

WriteResult WriteFile(const WriteRequest& req)
{
    WriteResult r;
    Encoders e;
    e.stream = CZMBase::NewFile(req.path.c_str(), 1);
    if (!e.stream) {
        r.error = "cannot create " + req.path;
        return r;
    }
    e.mux = CZMBase::NewMuxer(e.stream, req.format.c_str());
    if (!e.mux) {
        r.error = "no muxer " + req.format;
        return r;
    }
    const AVOutputFormat* fmt = e.mux->GetOutFormat();
    AVCodecContext* vs = nullptr;
    AVCodecContext* as = nullptr;
    if (req.video) {
        ZMVideoSourceFacts src;
        src.pixFmt = AV_PIX_FMT_YUV420P;
        src.width = req.width;
        src.height = req.height;
        src.rate = static_cast<uint32_t>(req.rate);
        src.scale = 1;
        vs = ZMSelectVideoEncoder(src, fmt, req.video);
        if (!vs) {
            r.error = "no video settings";
            return r;
        }
        // The generator can only make YUV420P. The context isn't owned by Encoders, so this early
        // return frees it by hand.
        if (vs->pix_fmt != AV_PIX_FMT_YUV420P) {
            r.error = "encoder wants pixel format " + std::to_string(vs->pix_fmt);
            CZMBase::FreeEncCodec(vs);
            return r;
        }
        e.video = CZMBase::NewVideoEncoder(vs);
    }
    if (req.audio) {
        ZMAudioSourceFacts src;
        src.sampleFmt = AV_SAMPLE_FMT_S16;
        src.sampleRate = req.sampleRate;
        src.channels = req.channels;
        as = ZMSelectAudioEncoder(src, fmt, req.audio);
        if (as)
            e.audio = CZMBase::NewAudioEncoder(as);
    }
    // Copy what the feeding loop needs before both contexts are freed. Frames must match what the
    // encoder settled on, which can differ from the size and rate requested.
    const int outW = vs ? vs->width : 0, outH = vs ? vs->height : 0;
    AVSampleFormat sampleFmt = as ? as->sample_fmt : AV_SAMPLE_FMT_NONE;
    const int sampleRate = as ? as->sample_rate : 0;
    AVChannelLayout layout{};
    if (as)
        av_channel_layout_copy(&layout, &as->ch_layout);
    CZMBase::FreeEncCodec(vs);
    CZMBase::FreeEncCodec(as);
    if ((req.video && !e.video) || (req.audio && !e.audio)) {
        av_channel_layout_uninit(&layout);
        r.error = req.video && !e.video ? "video encoder did not open" : "audio encoder did not open";
        return r;
    }
    if ((e.video && !e.mux->SetVideoCodec(e.video->GetCodec())) ||
        (e.audio && !e.mux->SetAudioCodec(e.audio->GetCodec())) || !e.mux->WriteHeader()) {
        av_channel_layout_uninit(&layout);
        r.error = "muxer refused streams or header";
        return r;
    }
    r.encodedSampleRate = sampleRate;
    if (e.audio)
        r.audioFrameSize = e.audio->GetCodec()->codecpar->frame_size;
    if (e.audio)
        r.audioStartPadding = e.audio->GetCodec()->codecpar->initial_padding;

    // Feed both kinds in time order.
    const int frames = static_cast<int>(std::lround(req.seconds * req.rate));
    const int64_t totalSamples = static_cast<int64_t>(std::llround(req.seconds * sampleRate));
    int vi = 0;
    int64_t ai = 0;
    bool ok = true;
    while (ok && ((e.video && vi < frames) || (e.audio && ai < totalSamples))) {
        // A finished or absent stream gets INT64_MAX, so the other one always wins. At a tie the
        // picture goes first.
        const int64_t vt = e.video && vi < frames ? int64_t(vi) * 1000000 / req.rate : INT64_MAX;
        const int64_t at = e.audio && ai < totalSamples ? av_rescale(ai, 1000000, sampleRate) : INT64_MAX;
        if (vt <= at) {
            ZMFramePtr f = MakeVideoFrame(outW, outH, vi, vt);
            ok = f && Drain(e.video, f.get(), e.mux, true, false);
            ++vi;
        } else {
            // The last chunk may be short: 44100 samples in chunks of 4608 make nine full ones and
            // one of 2628.
            const int n = static_cast<int>(std::min<int64_t>(req.audioChunk, totalSamples - ai));
            ZMFramePtr f = MakeAudioFrame(sampleFmt, sampleRate, layout, n, ai);
            ok = f && Drain(e.audio, f.get(), e.mux, false, false);
            ai += n;
        }
    }
    av_channel_layout_uninit(&layout);
    // Encoders may still hold delayed packets, which must be written before the trailer.
    if (ok && e.video)
        ok = Drain(e.video, nullptr, e.mux, true, true);
    if (ok && e.audio)
        ok = Drain(e.audio, nullptr, e.mux, false, true);
    if (!ok) {
        r.error = "packet write failed";
        return r;
    }
    if (!e.mux->WriteTrailer()) {
        r.error = "trailer failed";
        return r;
    }
    r.audioSamples = ai;
    r.ok = true;
    return r;
}

// Returns decoding times in the stream's own ticks. A packet without dts still adds to count but
// not to the list, so comparing the two reveals gaps. Without a matching stream, index stays -1
// and both come out empty.
std::vector<int64_t> PacketDts(const QString& path, const QString& codecType, int* count)
{
    const QJsonObject probe = testsupport::ffprobe(path, {"-show_packets"});
    int index = -1;
    for (const auto& s : probe.value("streams").toArray())
        if (s.toObject().value("codec_type").toString() == codecType)
            index = s.toObject().value("index").toInt();
    std::vector<int64_t> out;
    int n = 0;
    for (const auto& p : probe.value("packets").toArray()) {
        const QJsonObject o = p.toObject();
        if (o.value("stream_index").toInt() != index)
            continue;
        ++n;
        if (o.contains("dts"))
            out.push_back(static_cast<int64_t>(o.value("dts").toDouble()));
    }
    if (count)
        *count = n;
    return out;
}

// Decodes the whole file and discards the output; an empty string means ffmpeg logged no error and
// exited with 0.
QString DecodeErrors(const QString& path)
{
    QByteArray out, err;
    const int code = testsupport::runProgram("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"},
                                             &out, &err);
    QString text = QString::fromLocal8Bit(out + err).trimmed();
    // A silent failure would otherwise look like success, so the exit code becomes the text.
    if (code != 0 && text.isEmpty())
        text = QString("ffmpeg exit code %1").arg(code);
    return text;
}

} // namespace outtest
