// The count that tells a conversion whole, over files joined from pieces
// whose sound changes codec: libavformat reads each codec as a stream of its
// own, and the sound of every piece is the file's, not only the fullest
// stream's. Tracks played together (languages) still count once.
#include "base/izmstream.h"
#include "base/zmbase.h"
#include "count/zmpacketcount.h"
#include "piece_sources.h"
#include "pipeline_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

struct SoundCase {
    const char* name;
    std::function<QString()> source;
    double seconds; // of sound the file holds
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

QString TwoLanguages()
{
    return pipetest::MakeMedia("count_two_languages.mkv",
                               {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=4", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000:duration=4", "-f", "lavfi", "-i",
                                "sine=frequency=880:sample_rate=48000:duration=4", "-map", "0", "-map", "1", "-map",
                                "2", "-c:v", "libx264", "-c:a", "aac"});
}

const SoundCase kSoundCases[] = {
    {"FlvMp3AacMp3", [] { return piecesources::FlvSoundCodecs(true); }, 6.0},
    {"FlvNothingAacMp3", [] { return piecesources::FlvSoundCodecsAfterSilence(true); }, 4.0},
    {"FlvAacInTheMiddle", [] { return piecesources::FlvSoundOnlyInTheMiddle(true); }, 2.0},
    {"PsMp2Ac3Mp2", [] { return piecesources::PsSoundCodecs(true); }, 6.0},
    {"PsNothingMp2Ac3", [] { return piecesources::PsSoundCodecsAfterSilence(true); }, 4.0},
    {"TwoLanguagesTogether", TwoLanguages, 4.0},
};

class PieceSoundCount : public ::testing::TestWithParam<SoundCase> {};

TEST_P(PieceSoundCount, EveryPiecesSoundIsCountedOnce)
{
    const SoundCase& c = GetParam();
    const QString file = c.source();
    ASSERT_FALSE(file.isEmpty());
    CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
    ASSERT_TRUE(stream);
    std::atomic<bool> stop{false};
    ZMInputHolding holding;
    ASSERT_TRUE(ZMCountPackets(stream.get(), stop, &holding));
    ASSERT_TRUE(holding.counted);
    // Each piece's encoder delay and last frame's padding.
    EXPECT_NEAR(holding.soundUs / 1e6, c.seconds, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Sources, PieceSoundCount, ::testing::ValuesIn(kSoundCases),
                         [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

} // namespace
