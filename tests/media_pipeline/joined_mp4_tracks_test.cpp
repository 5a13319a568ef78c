// MP4 files joined with cat whose later file brings a second sound track:
// it is listed beside the first file's track, and once chosen it is what
// the player plays and a conversion writes, heard where its file plays and
// silence before, every picture kept. The first track, chosen, is heard all
// through.
#include "api/vantrel.h"
#include "base/izmstream.h"
#include "base/zmclock.h"
#include "demux/izmdemuxer.h"
#include "ffprobe_json.h"
#include "line_sources.h"
#include "picture_clock.h"
#include "pipeline/izmplayer.h"
#include "pipeline_support.h"
#include "player_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/packet.h>
}

using namespace linesources;

namespace {

constexpr int kRate = 48000;
constexpr double kFirstTrackHz = 1000;

// Power of one frequency over s[from, to) at `rate` (Goertzel).
double Power(const std::vector<int16_t>& s, size_t from, size_t to, double hz, int rate)
{
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double a = 0, b = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) {
        const double c = s[i] + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

struct Burst {
    double at = 0; // s from the first sample
    double hz = 0; // the first track's tone or the second's, whichever is stronger
};

std::vector<Burst> TonedBursts(const std::vector<int16_t>& samples, int rate)
{
    std::vector<Burst> bursts;
    for (double start : BurstStartsIn(samples, rate)) {
        const size_t from = size_t(start * rate);
        const size_t to = from + size_t(int64_t(rate) * kBeepLength / 2 / 1000000);
        const bool second =
            Power(samples, from, to, kSecondTrackHz, rate) > Power(samples, from, to, kFirstTrackHz, rate);
        bursts.push_back(Burst{start, second ? kSecondTrackHz : kFirstTrackHz});
    }
    return bursts;
}

struct Choice {
    uint32_t track;
    double firstBurst; // content seconds of the first burst heard
    double hz;
};

// The first track over both files; the second from the second file on.
const Choice kChoices[] = {{0, 0.0, kFirstTrackHz}, {1, 2.0, kSecondTrackHz}};

// Bursts every half second from the choice's first to the content's 4 s,
// each of its tone, at `times` (s on the line).
void ExpectBurstsOf(const Choice& c, const std::vector<Burst>& bursts, const std::vector<double>& times)
{
    const size_t expected = size_t(std::lround((4.0 - c.firstBurst) / (kBeepEvery / 1e6)));
    ASSERT_EQ(bursts.size(), expected) << testing::PrintToString(times);
    ASSERT_EQ(times.size(), bursts.size());
    for (size_t b = 0; b < bursts.size(); ++b) {
        EXPECT_EQ(bursts[b].hz, c.hz) << "the burst at " << times[b] << " s";
        EXPECT_NEAR(times[b], c.firstBurst + double(b) * kBeepEvery / 1e6, 0.05) << "burst " << b;
    }
}

CZMRef<IZMStream> OpenFile(const QString& path)
{
    return CZMRef<IZMStream>(CZMBase::NewFile(path.toUtf8().constData(), 0));
}

} // namespace

// Both tracks are listed; the second, chosen, comes from the second file
// alone, the first from both.
TEST(JoinedMp4Tracks, ASecondSoundTrackOfALaterFileIsListed)
{
    const QString in = JoinedMp4SecondSoundTrackOnlyInTheSecond();
    ASSERT_FALSE(in.isEmpty());
    for (const Choice& c : kChoices) {
        SCOPED_TRACE(testing::Message() << "track " << c.track);
        CZMRef<IZMStream> stream = OpenFile(in);
        ASSERT_TRUE(stream);
        CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream.get()));
        ASSERT_TRUE(demuxer);
        ASSERT_EQ(demuxer->GetAudioCount(), 2u);
        ASSERT_EQ(demuxer->SetAudioIndex(c.track), 1u);
        size_t pictures = 0;
        int64_t firstSound = -1, lastSound = -1;
        while (void* p = demuxer->GetPacket()) {
            const AVPacket* pkt = static_cast<const AVPacket*>(p);
            pictures += demuxer->IsVideoPacket(p);
            if (demuxer->IsAudioPacket(p)) {
                if (firstSound < 0)
                    firstSound = pkt->pts;
                lastSound = pkt->pts;
            }
            CZMBase::FreePacket(p);
        }
        EXPECT_EQ(pictures, 100u);
        EXPECT_EQ(demuxer->EndedByError(), 0u);
        // Each file's AAC begins a frame or so before its pictures.
        EXPECT_NEAR(double(firstSound), c.firstBurst * 1e6, 50000.0);
        EXPECT_GT(lastSound, 3900000);
    }
}

// A conversion that takes the chosen track writes its bursts in their
// places and silence where its file is not, every picture kept.
TEST(JoinedMp4Tracks, AConversionWritesTheChosenTrack)
{
    const QString in = JoinedMp4SecondSoundTrackOnlyInTheSecond();
    ASSERT_FALSE(in.isEmpty());
    std::vector<int> clocks;
    for (int i = 0; i < 100; ++i)
        clocks.push_back(ClockOf(int64_t(i) * 40000));
    for (const Choice& c : kChoices) {
        SCOPED_TRACE(testing::Message() << "track " << c.track);
        pipetest::Conversion how;
        how.container = "mp4";
        const uint32_t track = c.track;
        how.configure = [track](void* config) { Config_SetAudioIndex(config, track); };
        const QString out = pipetest::ScratchPath(QString("joined_mp4_track%1.mp4").arg(c.track));
        const pipetest::ConversionResult r = pipetest::Convert(in, out, how);
        ASSERT_EQ(r.opened, 1u);
        ASSERT_EQ(r.hasAudio, 1u);
        EXPECT_EQ(r.stopped, 1u);
        EXPECT_EQ(r.lostPictures, 0u);
        EXPECT_EQ(pictureclock::ReadFile(out, kWidth, kHeight), clocks);
        const std::vector<Burst> bursts = TonedBursts(DecodedSound(out, kRate), kRate);
        ExpectBurstsOf(c, bursts, BurstStarts(out));
    }
}

// The player plays the chosen track on its own clock: its bursts where the
// second file's pictures are, silence over the first file's.
TEST(JoinedMp4Tracks, ThePlayerPlaysTheChosenTrack)
{
    const QString in = JoinedMp4SecondSoundTrackOnlyInTheSecond();
    ASSERT_FALSE(in.isEmpty());
    for (const Choice& c : kChoices) {
        SCOPED_TRACE(testing::Message() << "track " << c.track);
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        playertest::HandPlayedSound sound;
        playertest::Recorder rec;
        CZMRef<IZMPlayer2> p(playertest::OpenPlayer(in));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->GetAudioCount(), 2u);
        ASSERT_EQ(p->SetAudioIndex(c.track), 1u);
        ASSERT_EQ(p->SetVideoFrameHandle(&playertest::Recorder::OnFrame, &rec), 1u);
        ASSERT_EQ(p->Play(), 1u);
        ASSERT_TRUE(playertest::WaitUntil([&] { return rec.Count() >= 1; }, playertest::kPatience));
        const uint64_t rate = sound.Rate();
        ASSERT_GT(rate, 0u);
        constexpr uint64_t kPicture = 40000;
        const uint64_t step = rate * kPicture / 1000000;
        // Short of the end, where the output waits for sound that no
        // longer comes.
        for (uint64_t played = step; played <= uint64_t(3.8 * double(rate)); played += step) {
            clock.Advance(kPicture);
            ASSERT_TRUE(sound.PlayTo(played)) << "the sound stopped at " << double(played) / double(rate) << " s";
        }
        EXPECT_EQ(p->Close(), 1u);
        const std::vector<Burst> bursts = TonedBursts(sound.Played(), int(rate));
        std::vector<double> times;
        for (const Burst& b : bursts)
            times.push_back(b.at);
        ExpectBurstsOf(c, bursts, times);
    }
}
