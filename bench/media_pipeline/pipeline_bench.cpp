// Conversion of a 10 s 720p H.264/AAC file through the converter, to
// H.264/AAC MP4 and to MPEG-4/MP3 AVI, against the ffmpeg program with the
// same encoder settings and encoder threads (both read from the engine's own
// encoder selection; one decoding thread each); then Info_Open plus one picture against ffprobe plus
// `ffmpeg -ss t -frames:v 1`. Prints time ratios (engine / program; goals
// 1.10 and 1.2) and the PSNR of both conversions against the source.
//
// Usage: media_pipeline_bench [720p source file]

#include "api/vantrel.h"
#include "bench_support.h"
#include "base/zmbase.h"
#include "base/izmstream.h"
#include "codecconfig/izmcodecconfig.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "mux/izmmuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace benchsupport;
constexpr int kRounds = 3;

// The encoder options the engine's encoder selection chooses for this input,
// container and settings, as ffmpeg command-line options for one stream.
std::string EngineOptions(const std::string& in, const char* container, IZMCodecConfig* cfg, bool video)
{
    CZMRef<IZMStream> file(CZMBase::NewFile(in.c_str(), 0));
    CZMRef<IZMDemuxer> demuxer(file ? CZMBase::NewDemuxer(file.get()) : nullptr);
    CZMRef<IZMStream> sink(CZMBase::NewFile("/dev/null", 1));
    CZMRef<IZMMuxer> muxer(sink ? CZMBase::NewMuxer(sink.get(), container) : nullptr);
    if (!demuxer || !muxer)
        return {};
    AVCodecContext* ctx = nullptr;
    if (video) {
        CZMRef<IZMVideoDecoder> d(CZMBase::NewVideoDecoder(demuxer->GetVideoCodec()));
        ctx = CZMBase::GetVideoEncCodec(d.get(), muxer->GetOutFormat(), cfg->GetVideoConfig());
    } else {
        CZMRef<IZMAudioDecoder> d(CZMBase::NewAudioDecoder(demuxer->GetAudioCodec()));
        ctx = CZMBase::GetAudioEncCodec(d.get(), muxer->GetOutFormat(), cfg->GetAudioConfig());
    }
    if (!ctx)
        return {};
    const std::string opts = benchsupport::EncoderOptions(ctx, video);
    CZMBase::FreeEncCodec(ctx);
    return opts;
}

bool ConvertWithEngine(const std::string& in, const std::string& out, const char* container, uint32_t v, uint32_t a)
{
    void* c = Converter_Create(0x1B);
    void* cfg = Config_Create();
    Config_SetVideoFormat(cfg, v);
    Config_SetAudioFormat(cfg, a);
    bool ok = Converter_Open(c, in.c_str(), out.c_str(), container, cfg) == 1 && Converter_Start(c) == 1;
    Config_Release(cfg);
    while (ok && !Converter_IsCompleted(c))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ok = Converter_Stop(c) == 1 && ok;
    Converter_Release(c);
    return ok;
}

void BenchConversion(const std::string& src, const std::string& dir, const char* label, const char* container,
                     const char* ext, uint32_t v, uint32_t a)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    cfg->SetVideoFormat(v);
    cfg->SetAudioFormat(a);
    const std::string opts = EngineOptions(src, container, cfg.get(), true) + EngineOptions(src, container, cfg.get(), false);
    const std::string ours = dir + "/engine." + ext, theirs = dir + "/ffmpeg." + ext;
    std::vector<double> engine, program;
    bool programOk = true;
    std::string error;
    for (int i = 0; i < kRounds; ++i) {
        auto t0 = Clock::now();
        if (!ConvertWithEngine(src, ours, container, v, a)) {
            std::printf("%s: the engine failed\n", label);
            return;
        }
        engine.push_back(Seconds(t0, Clock::now()));
        t0 = Clock::now();
        programOk = Run("ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -i '" + src +
                            "' -filter_threads 1 -threads 1" + opts + " -f " + container + " '" + theirs + "'",
                        &error);
        program.push_back(Seconds(t0, Clock::now()));
        if (!programOk)
            break;
    }
    if (!programOk) {
        std::printf("%s: ffmpeg refused the engine's options (%s): %s\n", label, opts.c_str(), error.c_str());
        return;
    }
    const double pe = Psnr(ours, src), pp = Psnr(theirs, src);
    std::printf("%-24s engine %.3f s  ffmpeg %.3f s  ratio %.3f (goal <= 1.10)  PSNR %.2f / %.2f dB (diff %.2f, goal <= 0.1)\n",
                label, Best(engine), Best(program), Best(engine) / Best(program), pe, pp, pe - pp);
    std::printf("%-24s options:%s\n", "", opts.c_str());
}

void BenchInfo(const std::string& src)
{
    std::vector<double> engine, program;
    for (int i = 0; i < kRounds * 3; ++i) {
        auto t0 = Clock::now();
        void* h = Info_Create(3);
        Info_Open(h, src.c_str());
        uint8_t* bmp = Info_GetVideoImage(h, 5000000, 0, 0, 0);
        Info_FreeVideoImage(h, bmp);
        Info_Release(h);
        engine.push_back(Seconds(t0, Clock::now()));
        t0 = Clock::now();
        Run("ffprobe -v error -show_format -show_streams '" + src + "' > /dev/null");
        Run("ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -ss 5 -i '" + src +
            "' -frames:v 1 -f rawvideo -pix_fmt bgra -y /dev/null");
        program.push_back(Seconds(t0, Clock::now()));
    }
    std::printf("%-24s engine %.3f s  ffprobe+ffmpeg %.3f s  ratio %.3f (goal <= 1.2)\n", "information+picture",
                Best(engine), Best(program), Best(engine) / Best(program));
}

}  // namespace

int main(int argc, char** argv)
{
    char tmpl[] = "/tmp/pipeline_bench_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir)
        return 1;
    std::string src = argc > 1 ? argv[1] : std::string(dir) + "/source.mp4";
    if (argc <= 1 &&
        !Run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 "
             "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 -preset veryfast "
             "-pix_fmt yuv420p -c:a aac -b:a 128k '" + src + "'")) {
        std::printf("could not make the source with ffmpeg\n");
        return 1;
    }
    BenchConversion(src, dir, "H.264/AAC MP4", "mp4", "mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC);
    BenchConversion(src, dir, "MPEG-4/MP3 AVI", "avi", "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3);
    BenchInfo(src);
    Run(std::string("rm -rf '") + dir + "'");
    return 0;
}
