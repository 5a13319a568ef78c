// The position the player reports while it plays sound: between two seeks
// it only moves forward, whatever the output's clock does, and after an
// exact seek it starts from the seek's target. The output is driven by hand,
// so the clock does exactly what each case makes it do.
#include "pipeline/izmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"

#include <gtest/gtest.h>

using namespace playertest;

namespace {

constexpr uint64_t kRate = 44100;
constexpr uint64_t kCodedFrame = 1024; // samples in an AAC frame

// Four seconds of a tone and nothing else: the sound is the only clock.
QString Tone()
{
    return pipetest::MakeMedia("play_position_tone.m4a",
                               {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:a", "aac"});
}

uint64_t Us(uint64_t samples)
{
    return samples * 1000000 / kRate;
}

class PlayPosition : public ::testing::Test {
protected:
    HandPlayedSound sound;

    IZMPlayer2* Start()
    {
        const QString file = Tone();
        if (file.isEmpty())
            return nullptr;
        IZMPlayer2* p = OpenPlayer(file);
        if (!p)
            return nullptr;
        if (p->HasAudio() != 1 || p->Play() != 1) {
            p->Release();
            return nullptr;
        }
        return p;
    }
};

// A sound server's clock is not smooth: the output hands a buffer back a
// little after its last sample played, and the server's own count may step
// back a few milliseconds. Neither moves the position back.
TEST_F(PlayPosition, OnlyMovesForwardWhateverTheOutputsClockDoes)
{
    CZMRef<IZMPlayer2> p(Start());
    ASSERT_TRUE(p);
    ASSERT_TRUE(sound.PlayTo(kRate));
    ZMManualAudioOut* out = sound.Output();
    ASSERT_NE(out, nullptr);
    uint64_t last = p->GetPlayTime();
    EXPECT_NEAR(double(last), double(Us(kRate)), 30000.0);
    struct Step {
        const char* what;
        uint64_t sampleTime; // 0: hand the oldest buffer back instead
    } steps[] = {
        {"the clock runs 50 ms past the buffers not yet handed back", kRate + kRate / 20},
        {"the buffer that played is handed back late", 0},
        {"and the next one", 0},
        {"the server's count steps back 20 ms", kRate + kRate / 20 - kRate / 50},
        {"and back 40 ms more", kRate + kRate / 20 - kRate * 3 / 50},
        {"then runs on", kRate + kRate / 5},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.sampleTime != 0) {
            out->SetSampleTime(s.sampleTime);
        } else {
            // The player refills the buffers handed back on its own thread.
            ASSERT_TRUE(WaitUntil([&] { return out->QueuedCount() > 0; }, kPatience));
            ASSERT_TRUE(out->CompleteNext());
        }
        const uint64_t now = p->GetPlayTime();
        EXPECT_GE(now, last) << "the position went back " << (last - now) << " us";
        last = std::max(last, now);
    }
    EXPECT_GT(last, Us(kRate + kRate / 10)) << "the position runs on with the clock";
    EXPECT_EQ(p->Close(), 1u);
}

// After an exact seek the position is the target until sound from there
// has played, and runs on from the target: never the time of the sound
// before the seek, nor 0 while the new sound waits to play.
TEST_F(PlayPosition, StartsFromAnExactSeeksTarget)
{
    CZMRef<IZMPlayer2> p(Start());
    ASSERT_TRUE(p);
    ASSERT_TRUE(sound.PlayTo(kRate / 2));
    ZMManualAudioOut* out = sound.Output();
    ASSERT_NE(out, nullptr);
    const uint64_t target = 2500000;
    ASSERT_EQ(p->Seek(target), 1u);
    EXPECT_EQ(p->GetPlayTime(), target) << "the seek not landed yet";
    // Sound from the target is queued: the seek has landed, nothing of it played.
    ASSERT_TRUE(WaitUntil([&] { return out->QueuedCount() > 0; }, kPatience));
    uint64_t last = p->GetPlayTime();
    EXPECT_EQ(last, target) << "landed, nothing played yet";
    for (const uint64_t samples : {kRate / 100, kRate / 200, kRate / 20}) {
        SCOPED_TRACE(samples);
        out->SetSampleTime(samples);
        const uint64_t now = p->GetPlayTime();
        EXPECT_GE(now, last);
        // The first sound kept starts within one coded frame after the target.
        EXPECT_LE(now, target + Us(samples + kCodedFrame) + 1000);
        last = std::max(last, now);
    }
    EXPECT_GE(last, target + Us(kRate / 20) - 1000) << "the position runs on from the target";
    EXPECT_EQ(p->Close(), 1u);
}

} // namespace
