// Where the player's first picture lies in a file whose start a data
// stream, an empty edit or its multiplexing could move: where the file's
// first picture or sound is, it is 0, as ffprobe reads the packets.
#include "base/zmclock.h"
#include "length_sources.h"
#include "pipeline/izmplayer.h"
#include "player_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace playertest;

TEST(PlayerStart, TheFirstPictureIsShownWhereTheFileShowsIt)
{
    struct Case {
        std::string name;
        QString path;
    };
    std::vector<Case> cases = {{"TS whose data stream starts 0.73 s before its pictures", pipetest::DataStreamFirst()},
                               {"short TS, 3 pictures and 4 MP2 frames", pipetest::ShortTs()},
                               {"MP4 after an empty edit of 3 s", pipetest::AfterEmptyEdit(3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.isEmpty());
        double picture = 0;
        const double span = pipetest::PacketSpan(c.path, &picture);
        ZMManualClock clock(1000000000);
        ZMScopedClock use(&clock);
        Recorder rec;
        CZMRef<IZMPlayer2> p(OpenPlayer(c.path));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->SetVideoFrameHandle(&Recorder::OnFrame, &rec), 1u);
        EXPECT_NEAR(p->GetDuration() / 1e6, span, 0.03);
        ASSERT_EQ(p->Pause(), 1u);
        rec.Clear();
        ASSERT_EQ(p->ShowVideoFrame(), 1u);
        ASSERT_GT(rec.Count(), 0u);
        EXPECT_NEAR(rec.Frames().front().time / 1e6, picture, 0.02);
    }
}
