// What every pipeline object holds for its whole life, seen from outside:
// FFmpeg's messages reach the engine's log while a pipeline exists and no
// longer once the last one is gone, whatever its stage flags.
#include "base/zmbase.h"
#include "pipeline/izmconverter.h"
#include "pipeline/izmmediainfo.h"
#include "pipeline/izmplayer.h"
#include "pipeline/izmrecorder.h"
#include "pipeline/zmpipeline.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

namespace {

// What the engine's log prints for one FFmpeg message.
std::string HeardFromFfmpeg()
{
    CZMBase::EnablePrintLog(1);
    testing::internal::CaptureStdout();
    av_log(nullptr, AV_LOG_ERROR, "from ffmpeg\n");
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    CZMBase::EnablePrintLog(0);
    return out;
}

const std::string kHeard = "[null] ERROR: from ffmpeg\n";

struct Made {
    IZMBase* object;
    IZMVideoEffect* video;
    IZMAudioEffect* audio;
};

template <class T>
Made WithEffects(T* p)
{
    return {p, p ? p->GetVideoEffect() : nullptr, p ? p->GetAudioEffect() : nullptr};
}

struct Pipeline {
    const char* name;
    Made (*make)(uint32_t flags);
};

const Pipeline kPipelines[] = {
    {"converter", [](uint32_t f) { return WithEffects(CZMBase::NewConverter(f)); }},
    {"player", [](uint32_t f) { return WithEffects(CZMBase::NewPlayer(f)); }},
    {"recorder", [](uint32_t f) { return WithEffects(CZMBase::NewRecorder(f)); }},
    {"synchronous recorder", [](uint32_t f) { return WithEffects(CZMBase::NewSRecorder(f)); }},
    {"media info", [](uint32_t f) { return Made{CZMBase::NewMediaInfo(f), nullptr, nullptr}; }},
};

const uint32_t kFlagSets[] = {
    ZM_PIPE_VIDEO | ZM_PIPE_AUDIO,
    ZM_PIPE_VIDEO | ZM_PIPE_AUDIO | ZM_PIPE_VIDEO_EFFECT,
    ZM_PIPE_VIDEO | ZM_PIPE_AUDIO | ZM_PIPE_AUDIO_EFFECT,
    ZM_PIPE_VIDEO | ZM_PIPE_AUDIO | ZM_PIPE_VIDEO_EFFECT | ZM_PIPE_AUDIO_EFFECT,
};

TEST(PipelineBase, LogIsRegisteredForThePipelinesLife)
{
    ASSERT_EQ(HeardFromFfmpeg(), "") << "something else holds the log registration";
    for (const Pipeline& p : kPipelines) {
        for (uint32_t flags : kFlagSets) {
            SCOPED_TRACE(std::string(p.name) + ", flags " + std::to_string(flags));
            const Made made = p.make(flags);
            ASSERT_NE(made.object, nullptr);
            EXPECT_EQ(HeardFromFfmpeg(), kHeard);
            // No effect engine ships with the library: asking for the
            // effects gives none, and nothing else changes.
            EXPECT_EQ(made.video, nullptr);
            EXPECT_EQ(made.audio, nullptr);
            made.object->Release();
            EXPECT_EQ(HeardFromFfmpeg(), "");
        }
    }
}

// Registrations are counted: the log stays while any pipeline is alive.
TEST(PipelineBase, LogStaysUntilTheLastPipelineGoes)
{
    ASSERT_EQ(HeardFromFfmpeg(), "");
    Made first[std::size(kPipelines)];
    size_t n = 0;
    for (const Pipeline& p : kPipelines)
        first[n++] = p.make(ZM_PIPE_VIDEO | ZM_PIPE_AUDIO | ZM_PIPE_VIDEO_EFFECT);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(kPipelines[i].name);
        EXPECT_EQ(HeardFromFfmpeg(), kHeard);
        ASSERT_NE(first[i].object, nullptr);
        first[i].object->Release();
    }
    EXPECT_EQ(HeardFromFfmpeg(), "");
}

} // namespace
