// The output half of the encoding pipelines, built over a real input and a
// real file: a stream that cannot be set up leaves no trace in the output.
#include "base/izmstream.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"
#include "mux/izmmuxer.h"
#include "pipeline/zmencodingchain.h"
#include "pipeline/zmpipeline.h"
#include "pipeline_support.h"
#include "test_environment.h"

#include <gtest/gtest.h>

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
