// Our audio encoder (frames of any length, cut into encoder frames) against
// libavcodec fed exact encoder frames, on the same 10 s of stereo audio. Both
// sides open, encode everything and drain. The reported time is ours; the
// counters give ours and the reference per run and ratio = ours / reference.
#include "encode/izmencoder.h"
#include "encode/zmencoderselect.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kSeconds = 10;

// Synthesises the tone in the sample format, rate and channel layout that s settled on, writing
// samples as 16-bit integers, so s must use a 16-bit format. The last frame is not shortened: a
// chunk of 1152 gives 417 frames and 480384 samples, a chunk of 4096 gives 118 frames and 483328.
std::vector<ZMFramePtr> Frames(const AVCodecContext* s, int chunk)
{
    std::vector<ZMFramePtr> out;
    for (int64_t at = 0; at < int64_t(kRate) * kSeconds; at += chunk) {
        ZMFramePtr f(av_frame_alloc());
        f->format = s->sample_fmt;
        f->sample_rate = s->sample_rate;
        f->nb_samples = chunk;
        av_channel_layout_copy(&f->ch_layout, &s->ch_layout);
        av_frame_get_buffer(f.get(), 0);
        for (int c = 0; c < f->ch_layout.nb_channels; ++c) {
            auto* d = reinterpret_cast<int16_t*>(f->extended_data[av_sample_fmt_is_planar(s->sample_fmt) ? c : 0]);
            for (int i = 0; i < chunk; ++i)
                d[i] = static_cast<int16_t>(8000 * std::sin(0.05 * double(at + i)));
        }
        // Times are in microseconds: with a chunk of 1152 the second frame starts at 1152 *
        // 1000000 / 48000 = 24000.
        f->pts = f->best_effort_timestamp = f->pkt_dts = av_rescale(at, 1000000, kRate);
        out.push_back(std::move(f));
    }
    return out;
}

void BM_AudioEncoderRebuffering(benchmark::State& state)
{
    ZMAudioSourceFacts src{AV_SAMPLE_FMT_S16, kRate, 2, AV_CH_LAYOUT_STEREO};
    ZMAudioSettings wish;
    wish.codecId = AV_CODEC_ID_MP2;
    wish.bitRate = 192000;
    // One settings context serves both sides in every iteration, so they encode with the same
    // parameters; it is freed only after the loop.
    AVCodecContext* s = ZMSelectAudioEncoder(src, nullptr, &wish);
    // Both frame lists are built before the loop, which keeps the sine synthesis out of the
    // timings.
    const std::vector<ZMFramePtr> odd = Frames(s, static_cast<int>(state.range(0)));
    const std::vector<ZMFramePtr> exact = Frames(s, 1152);
    double ourSeconds = 0, refSeconds = 0;
    for (auto _ : state) {
        const auto s0 = Clock::now();
        IZMAudioEncoder* enc = CZMBase::NewAudioEncoder(s);
        // One input can complete several encoder frames, so Encode(nullptr) is asked for the rest
        // until it returns null; that ends this input, not the stream. 4096 samples hold three
        // frames of 1152, with 640 left over.
        for (const ZMFramePtr& f : odd)
            for (void* p = enc->Encode(f.get()); p; p = enc->Encode(nullptr))
                CZMBase::FreePacket(p);
        for (void* p = enc->Flush(); p; p = enc->Flush())
            CZMBase::FreePacket(p);
        enc->Release();
        ourSeconds += std::chrono::duration<double>(Clock::now() - s0).count();

        // The reference stays out of the reported time and is measured by its own clock instead.
        state.PauseTiming();
        const auto t0 = Clock::now();
        // A drained encoder takes no more frames, so each iteration opens a new context.
        ZMCodecContextPtr ref = ZMCopyEncoderSettings(s, ZMSettingsEncoder(s));
        avcodec_open2(ref.get(), ZMSettingsEncoder(s), nullptr);
        ZMPacketPtr pkt(av_packet_alloc());
        for (const ZMFramePtr& f : exact) {
            avcodec_send_frame(ref.get(), f.get());
            while (avcodec_receive_packet(ref.get(), pkt.get()) == 0)
                av_packet_unref(pkt.get());
        }
        // The null frame starts draining, which releases the packets still held back.
        avcodec_send_frame(ref.get(), nullptr);
        while (avcodec_receive_packet(ref.get(), pkt.get()) == 0)
            av_packet_unref(pkt.get());
        // Freed before the clock is read, so teardown counts here as Release does on our side.
        ref.reset();
        refSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        state.ResumeTiming();
    }
    CZMBase::FreeEncCodec(s);
    const double runs = double(state.iterations());
    state.counters["ours_s"] = benchmark::Counter(ourSeconds / runs);
    state.counters["reference_s"] = benchmark::Counter(refSeconds / runs);
    // A ratio of totals over all iterations; below 1 means ours was faster.
    state.counters["ratio"] = benchmark::Counter(refSeconds > 0 ? ourSeconds / refSeconds : 0);
}
// 1152 is the encoder's own frame size: the carry's cost alone.
BENCHMARK(BM_AudioEncoderRebuffering)->Arg(1000)->Arg(1152)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
