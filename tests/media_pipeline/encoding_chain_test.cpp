// The output half of the encoding pipelines, built over a real input and a
// real file: a stream that cannot be set up leaves no trace in the output.
#include "base/ffmpeg_ptr.h"
#include "base/izmstream.h"
#include "codecconfig/izmcodecconfig.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "mux/izmmuxer.h"
#include "pipeline/zmencodingchain.h"
#include "pipeline/zmpipeline.h"
#include "pipeline_support.h"
#include "test_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace pipetest;

namespace {

// The chain with filter factories that fail on request (as when memory runs out).
class FailingFilters : public CZMEncodingChain {
public:
    bool failVideo = false, failAudio = false;

protected:
    IZMVideoFilter* MakeVideoFilter() override { return failVideo ? nullptr : CZMEncodingChain::MakeVideoFilter(); }
    IZMAudioFilter* MakeAudioFilter() override { return failAudio ? nullptr : CZMEncodingChain::MakeAudioFilter(); }
};

}  // namespace

TEST(EncodingChain, AStreamThatFailsLeavesNoStreamInTheOutput)
{
    struct Case {
        bool failVideo, failAudio;
        const char* streams; // codec names ffprobe finds in the output
    } cases[] = {
        {false, false, "mp3 mpeg4"}, // AVI's own choice of encoders
        {true, false, "mp3"},
        {false, true, "mpeg4"},
        {true, true, ""},
    };
    const QString clip = testsupport::fixturePath("clip.mp4");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "video filter fails: " << c.failVideo << ", audio filter fails: "
                                        << c.failAudio);
        CZMRef<IZMStream> in(CZMBase::NewFile(clip.toUtf8().constData(), 0));
        ASSERT_TRUE(in);
        CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(in.get()));
        ASSERT_TRUE(demuxer);
        CZMRef<IZMVideoDecoder> video(CZMBase::NewVideoDecoder(demuxer->GetVideoCodec()));
        CZMRef<IZMAudioDecoder> audio(CZMBase::NewAudioDecoder(demuxer->GetAudioCodec()));
        ASSERT_TRUE(video && audio);

        const QString outPath = ScratchPath(QString("chain%1.avi").arg(n++));
        CZMRef<IZMStream> out(CZMBase::NewFile(outPath.toUtf8().constData(), 1));
        ASSERT_TRUE(out);
        FailingFilters chain;
        chain.failVideo = c.failVideo;
        chain.failAudio = c.failAudio;
        ASSERT_EQ(chain.OpenOutput(ZM_PIPE_VIDEO | ZM_PIPE_AUDIO, out.get(), "avi"), 1u);
        EXPECT_EQ(chain.OpenVideo(video.get(), nullptr, true, nullptr), c.failVideo ? 0u : 1u);
        EXPECT_EQ(chain.OpenAudio(audio.get(), nullptr, nullptr), c.failAudio ? 0u : 1u);
        EXPECT_EQ(chain.VideoEncoder() != nullptr, !c.failVideo);
        EXPECT_EQ(chain.AudioEncoder() != nullptr, !c.failAudio);
        EXPECT_EQ(chain.FirstVideoFilter() != nullptr, !c.failVideo);
        EXPECT_EQ(chain.FirstAudioFilter() != nullptr, !c.failAudio);
        if (c.failVideo && c.failAudio) {
            continue; // nothing to write: the pipelines refuse such an open
        }
        // A header written now holds only the streams that were set up (AVI
        // keeps its stream list readable even without packets).
        ASSERT_EQ(chain.Muxer()->WriteHeader(), 1u);
        ASSERT_EQ(chain.Muxer()->WriteTrailer(), 1u);
        chain.Close();
        out.reset();
        EXPECT_EQ(CodecNames(outPath).toStdString(), c.streams);
    }
}

// Two pictures a second apart through the chain's video path. MPEG-1/2 video
// has one picture rate and no time of its own per picture, so the chain
// repeats the first picture at that rate until the second is due, whatever
// the container; other encoders keep the gap for the container to carry.
TEST(EncodingChain, AGapIsFilledWhereTheVideoIsConstantRate)
{
    struct Case {
        const char* format;
        uint32_t codec;
        size_t firstShown; // outputs of the first picture; the second follows once
    } cases[] = {
        {"dvd", AV_CODEC_ID_MPEG2VIDEO, 25}, // the source's 25 fps
        {"vcd", AV_CODEC_ID_MPEG1VIDEO, 25},
        {"matroska", AV_CODEC_ID_MPEG2VIDEO, 25},
        {"mp4", AV_CODEC_ID_MPEG4, 1},
        {"matroska", AV_CODEC_ID_H264, 1},
    };
    const QString clip = testsupport::fixturePath("clip.mp4");
    int n = 0;
    // With picture adjustments the block's frame-rate flag (0) must not undo it.
    for (const bool adjusted : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.format << " with codec " << c.codec
                                            << (adjusted ? ", adjusted" : ""));
            CZMRef<IZMStream> in(CZMBase::NewFile(clip.toUtf8().constData(), 0));
            ASSERT_TRUE(in);
            CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(in.get()));
            ASSERT_TRUE(demuxer);
            CZMRef<IZMVideoDecoder> video(CZMBase::NewVideoDecoder(demuxer->GetVideoCodec()));
            ASSERT_TRUE(video);
            CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
            cfg->SetVideoFormat(c.codec);
            if (adjusted)
                cfg->SetVideoBrightness(100);

            const QString outPath = ScratchPath(QString("gap%1.out").arg(n++));
            CZMRef<IZMStream> out(CZMBase::NewFile(outPath.toUtf8().constData(), 1));
            ASSERT_TRUE(out);
            CZMEncodingChain chain;
            ASSERT_EQ(chain.OpenOutput(ZM_PIPE_VIDEO, out.get(), c.format), 1u);
            ASSERT_EQ(chain.OpenVideo(video.get(), cfg->GetVideoConfig(), true, nullptr), 1u);

            // Dark, then bright; each output is told apart by its brightness.
            std::vector<bool> bright;
            for (int i = 0; i < 2; ++i) {
                ZMFramePtr picture(av_frame_alloc());
                picture->format = AV_PIX_FMT_YUV420P;
                picture->width = static_cast<int>(video->GetWidth());
                picture->height = static_cast<int>(video->GetHeight());
                ASSERT_GE(av_frame_get_buffer(picture.get(), 0), 0);
                for (int plane = 0; plane < 3; ++plane) {
                    const int rows = plane ? (picture->height + 1) / 2 : picture->height;
                    memset(picture->data[plane], plane ? 128 : (i ? 200 : 40),
                           static_cast<size_t>(picture->linesize[plane]) * static_cast<size_t>(rows));
                }
                CZMBase::SetFrameTime(picture.get(), static_cast<uint64_t>(i) * 1000000);
                for (void* f = chain.ProcessVideoFrame(picture.get()); f; f = chain.ProcessVideoFrame(nullptr)) {
                    bright.push_back(static_cast<AVFrame*>(f)->data[0][0] > 128);
                    ASSERT_LT(bright.size(), 100u);
                }
            }
            std::vector<bool> expected(c.firstShown, false);
            expected.push_back(true);
            EXPECT_EQ(bright, expected);
        }
    }
}
