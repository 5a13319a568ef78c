// Each benchmark runs our stage and the library's nearest equivalent on the
// same input in every iteration; the reported time is ours, and the counters
// give the reference's time and the ratio ours / reference.
#include "filter/zmaudiofilter.h"
#include "filter/zmvideofilter.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Gives the same picture on every run, so timings of different runs compare. The caller's smart
// pointer owns the frame, and one such frame serves a whole benchmark.
ZMFramePtr Picture(int w, int h)
{
    ZMFramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    // Needs format, width and height set first, since the plane sizes are worked out from them.
    av_frame_get_buffer(f.get(), 32);
    // Fills each buffer to its full size, row padding included. The shifted index breaks up a
    // pattern that would repeat every 256 bytes: in buffer 1, byte 0 is 31, while byte 512 is 31 ^
    // 1 = 30.
    for (int p = 0; p < 4 && f->buf[p]; ++p)
        for (size_t i = 0; i < f->buf[p]->size; ++i)
            f->buf[p]->data[i] = static_cast<uint8_t>((i * 7 + p * 31) ^ (i >> 9));
    f->sample_aspect_ratio = AVRational{1, 1};
    f->pts = f->best_effort_timestamp = f->pkt_dts = 0;
    return f;
}

// A one-filter graph: buffer -> description -> buffersink.
struct VideoGraph {
    ZMFilterGraphPtr graph;
    // Both contexts belong to the graph and go with it, so they are not freed separately.
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    ZMFramePtr out{av_frame_alloc()};

    VideoGraph(const AVFrame* like, const std::string& description)
    {
        graph.reset(avfilter_graph_alloc());
        // Size and pixel format are fixed here from the sample frame; frames given to Run() must
        // match them.
        const std::string args = "video_size=" + std::to_string(like->width) + "x" + std::to_string(like->height) +
                                 ":pix_fmt=" + std::to_string(like->format) + ":time_base=1/1000000:pixel_aspect=1/1";
        avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph.get());
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph.get());
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        // The names are seen from the described filter's side: the source's open output feeds its
        // "in", and its "out" feeds the sink. They are heap copies because avfilter_inout_free()
        // frees them.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        avfilter_graph_parse_ptr(graph.get(), description.c_str(), &inputs, &outputs, nullptr);
        // Parsing updates both pointers to whatever links remain open, possibly null, which the
        // free calls accept.
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        // Checks the links and settles the formats, so it has to follow the parsing and precede
        // the first frame.
        avfilter_graph_config(graph.get(), nullptr);
    }
    void Run(AVFrame* in)
    {
        // The write call takes its own reference and leaves the caller's frame intact, so the same
        // picture can be sent again in the next iteration.
        if (av_buffersrc_write_frame(src, in) < 0)
            return;
        // Takes whatever is ready until the sink reports an error or a need for more input. A
        // filter such as yadif, which looks at the following frame, may give nothing on the first
        // call.
        while (av_buffersink_get_frame(sink, out.get()) >= 0)
            av_frame_unref(out.get());
    }
};

double Seconds(const std::function<void()>& fn)
{
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Both times are totals in seconds over the run. With 0.6 s ours and 0.4 s reference in 100
// iterations, ref_ms is 4 and ratio 1.5; a ratio of 0 means no reference time was measured.
void Report(benchmark::State& state, double ours, double ref)
{
    state.counters["ref_ms"] = benchmark::Counter(ref * 1000.0 / state.iterations());
    state.counters["ratio"] = ref > 0 ? ours / ref : 0.0;
}

template <class Setup>
void VideoPair(benchmark::State& state, Setup setup, const std::string& reference, bool scaleWithSws = false)
{
    ZMFramePtr in = Picture(1920, 1080);
    CZMVideoFilter* f = static_cast<CZMVideoFilter*>(CZMVideoFilter::NewInstance());
    f->SetFrameRateFlag(0);
    f->SetDeinterlaceFlag(0);
    // Runs after the defaults above so that a benchmark can override them, as BM_Deinterlace does
    // with its flag.
    setup(f);
    // An empty reference still needs a description that parses; the "null" graph is built but not
    // run.
    VideoGraph graph(in.get(), reference.empty() ? "null" : reference);
    SwsContext* sws = scaleWithSws ? sws_getContext(1920, 1080, AV_PIX_FMT_YUV420P, 1280, 720, AV_PIX_FMT_YUV420P,
                                                    SWS_FAST_BILINEAR, nullptr, nullptr, nullptr)
                                   : nullptr;
    ZMFramePtr swsOut(av_frame_alloc());
    swsOut->format = AV_PIX_FMT_YUV420P;
    swsOut->width = 1280;
    swsOut->height = 720;
    av_frame_get_buffer(swsOut.get(), 32);
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const double t = Seconds([&] { benchmark::DoNotOptimize(f->ProcessFrame(in.get())); });
        ours += t;
        // Only our stage's time is handed to the library; the reference is summed separately.
        state.SetIterationTime(t);
        if (sws)
            ref += Seconds([&] { sws_scale(sws, in->data, in->linesize, 0, 1080, swsOut->data, swsOut->linesize); });
        else if (!reference.empty())
            ref += Seconds([&] { graph.Run(in.get()); });
    }
    Report(state, ours, ref);
    sws_freeContext(sws);
    f->Release();
}

void BM_Rotate90(benchmark::State& s)
{
    VideoPair(s, [](CZMVideoFilter* f) { f->SetRotate(90); }, "transpose=clock");
}
void BM_Brightness(benchmark::State& s)
{
    // 150 corresponds to the factor 1.5: luma 100 becomes 150, and 200 gives 300, clipped to 235.
    // The escaped commas keep the graph parser from reading them as filter separators.
    VideoPair(s, [](CZMVideoFilter* f) { f->SetBrightness(150); }, "lutyuv=y=clip(val*1.5\\,16\\,235)");
}
void BM_Pad(benchmark::State& s)
{
    VideoPair(s, [](CZMVideoFilter* f) {
        f->SetPadAndColor(1, 0);
        // The 1080 lines sit in 1440, leaving (1440 - 1080) / 2 = 180 above and below, the offset
        // given to the reference.
        f->SetBasicSize(1920, 1440);
    }, "pad=1920:1440:0:180:black");
}
void BM_Deinterlace(benchmark::State& s)
{
    // deint=0 makes yadif process every frame, even though the picture is not marked as
    // interlaced.
    VideoPair(s, [](CZMVideoFilter* f) { f->SetDeinterlaceFlag(2); }, "yadif=mode=0:parity=0:deint=0");
}
void BM_Scale(benchmark::State& s)
{
    VideoPair(s, [](CZMVideoFilter* f) { f->SetSize(1280, 720); }, "", true);
}

// 10 s of stereo S16 at 44.1 kHz, to 48 kHz float at 150 % volume.
void BM_AudioChain(benchmark::State& state)
{
    const int rate = 44100, total = rate * 10, chunk = 1024;
    std::vector<ZMFramePtr> frames;
    for (int i = 0; i < total; i += chunk) {
        ZMFramePtr f(av_frame_alloc());
        f->format = AV_SAMPLE_FMT_S16;
        f->sample_rate = rate;
        // 441000 samples make 431 frames; the last holds the remaining 680.
        f->nb_samples = std::min(chunk, total - i);
        av_channel_layout_default(&f->ch_layout, 2);
        av_frame_get_buffer(f.get(), 0);
        int16_t* s = reinterpret_cast<int16_t*>(f->data[0]);
        // The phase runs on i + k, so the tone continues smoothly across frame borders.
        for (int k = 0; k < f->nb_samples; ++k)
            s[2 * k] = s[2 * k + 1] = static_cast<int16_t>(8000 * std::sin(0.0627 * (i + k)));
        // Microseconds: the second frame, at sample 1024, gets 23220.
        f->pts = f->best_effort_timestamp = f->pkt_dts = av_rescale(i, 1000000, rate);
        frames.push_back(std::move(f));
    }
    double ours = 0, ref = 0;
    for (auto _ : state) {
        // A new filter for each iteration, because the timestamps start again at 0.
        CZMAudioFilter* f = static_cast<CZMAudioFilter*>(CZMAudioFilter::NewInstance());
        f->SetPadDropFlag(0);
        f->SetFormat(AV_SAMPLE_FMT_FLT);
        f->SetSampleRate(48000);
        f->SetVolume(150);
        const double t = Seconds([&] {
            for (auto& fr : frames)
                for (void* o = f->ProcessFrame(fr.get()); o; o = f->ProcessFrame(nullptr))
                    benchmark::DoNotOptimize(o);
        });
        f->Release();
        ours += t;
        state.SetIterationTime(t);
        ref += Seconds([&] {
            SwrContext* s = nullptr;
            AVChannelLayout st = AV_CHANNEL_LAYOUT_STEREO;
            swr_alloc_set_opts2(&s, &st, AV_SAMPLE_FMT_FLT, 48000, &st, AV_SAMPLE_FMT_S16, rate, 0, nullptr);
            swr_init(s);
            // Room for 2048 stereo samples; 1024 input samples become about 1115 at 48 kHz.
            std::vector<float> out(2 * 2048);
            for (auto& fr : frames) {
                uint8_t* o[1] = {reinterpret_cast<uint8_t*>(out.data())};
                // n counts samples per channel, hence 2 * n values below; a negative error code
                // skips the volume loop.
                const int n = swr_convert(s, o, 2048, const_cast<const uint8_t**>(fr->extended_data), fr->nb_samples);
                for (int k = 0; k < 2 * n; ++k)
                    out[k] = std::min(1.0f, std::max(-1.0f, out[k] * 1.5f));
                benchmark::DoNotOptimize(out.data());
            }
            swr_free(&s);
        });
    }
    Report(state, ours, ref);
}

// Manual time makes the library use the values from SetIterationTime(), so the reference's work in
// the same iteration stays out of the reported figure.
BENCHMARK(BM_Rotate90)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Brightness)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pad)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deinterlace)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scale)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AudioChain)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
