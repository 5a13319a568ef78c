// Mutated fixture files through the demultiplexers and decoders: whatever
// the bytes, the engine answers with a null or a clean end, never a crash or
// a leak (the suite runs under AddressSanitizer).
#include "media_input_exercise.h"
#include "media_input_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace mediatest;

namespace {

enum class Mutation { FlipBytes, Truncate, ZeroRun, DuplicateRange, RandomRun };

// Works on its own copy, so the caller's original stays whole for the next mutation. The draws
// advance the caller's generator, so each result depends on the calls before it.
std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, Mutation kind, std::mt19937& rng)
{
    // With no bytes, pick would compute 0 - 1, which wraps to the largest size_t, and return
    // positions outside the vector.
    if (bytes.empty())
        return bytes;
    // The distribution includes both bounds, hence n - 1; n must be at least 1.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    switch (kind) {
    case Mutation::FlipBytes:
        // Each turn flips one bit of one byte; a bit drawn twice is restored.
        for (int i = 0; i < 16; ++i)
            bytes[pick(bytes.size())] ^= static_cast<uint8_t>(1u << pick(8));
        break;
    case Mutation::Truncate:
        // The new length is 0 to size - 1, so at least one byte goes and an empty input is
        // possible.
        bytes.resize(pick(bytes.size()));
        break;
    case Mutation::ZeroRun: {
        // Clears 1 to 512 bytes, clipped at the end: with 1000 bytes, a start of 900 and a draw of
        // 299, min(1000, 1200) leaves 100 to clear.
        const size_t at = pick(bytes.size());
        std::fill(bytes.begin() + static_cast<long>(at),
                  bytes.begin() + static_cast<long>(std::min(bytes.size(), at + 1 + pick(512))), 0);
        break;
    }
    case Mutation::DuplicateRange: {
        const size_t at = pick(bytes.size());
        const size_t len = std::min(bytes.size() - at, 1 + pick(4096));
        // Copied out first, because a vector must not insert a range of its own elements into
        // itself.
        std::vector<uint8_t> range(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + len));
        bytes.insert(bytes.begin() + static_cast<long>(pick(bytes.size())), range.begin(), range.end());
        break;
    }
    case Mutation::RandomRun: {
        const size_t at = pick(bytes.size());
        const size_t end = std::min(bytes.size(), at + 1 + pick(64));
        for (size_t i = at; i < end; ++i)
            bytes[i] = static_cast<uint8_t>(rng());
        break;
    }
    }
    return bytes;
}

} // namespace

TEST(MutatedInput, NeverCrashesTheEngine)
{
    const char* files[] = {"clip.mp4", "clip.mkv",  "clip.avi",  "clip.flv",          "clip.webm", "clip_2prog.ts",
                           "tone.wav", "tone.mp3",  "tone.flac", "clip_rotate90.mov", "still.png", "framenum.mp4"};
    const Mutation kinds[] = {Mutation::FlipBytes, Mutation::Truncate, Mutation::ZeroRun, Mutation::DuplicateRange,
                              Mutation::RandomRun};
    // The fixed seed makes a run repeatable with the same standard library. One generator serves
    // the whole test, so adding a file or a kind changes the mutations that follow.
    std::mt19937 rng(20240607);
    size_t opened = 0;
    for (const char* name : files) {
        const std::vector<uint8_t> original = ReadAll(Fixture(name));
        ASSERT_FALSE(original.empty()) << name;
        // The untouched file plays.
        const ExerciseResult clean = ExerciseInput(original.data(), original.size());
        EXPECT_TRUE(clean.container || clean.image) << name;
        EXPECT_GT(clean.frames, 0u) << name;
        // 12 files, 8 rounds and 5 kinds make 480 mutated inputs.
        for (int round = 0; round < 8; ++round) {
            for (Mutation kind : kinds) {
                const std::vector<uint8_t> bytes = Mutate(original, kind, rng);
                const ExerciseResult r = ExerciseInput(bytes.data(), bytes.size());
                opened += r.container || r.image;
            }
        }
    }
    // Most mutations still open; the point is that none of them crashed.
    EXPECT_GT(opened, 0u);
}

TEST(MutatedInput, GarbageAndEmptyInput)
{
    // An array cannot have zero length, so one unused byte supplies a valid pointer for the size
    // of 0.
    const uint8_t none[1] = {0};
    EXPECT_FALSE(ExerciseInput(none, 0).container);
    const std::vector<uint8_t> random = ReadAll(Fixture("random.bin"));
    const ExerciseResult r = ExerciseInput(random.data(), random.size());
    EXPECT_FALSE(r.container);
    EXPECT_FALSE(r.image);
}
