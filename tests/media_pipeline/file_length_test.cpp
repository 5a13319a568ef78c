// One length for a file from every interface (media information, the
// player, the converter), against the span ffprobe reads off its packets,
// and the first picture at the start of what a conversion writes.
#include "api/vantrel.h"
#include "pipeline_support.h"
#include "length_sources.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace pipetest;

// A length that is unknown or counts what is no picture or sound (an empty
// edit, a data stream's earlier time, a stream multiplexed after the other)
// reads as what the pictures and sound span, from media information, the
// player and the converter alike; a conversion's pictures start at 0.
TEST(FileLength, EveryInterfaceReadsWhatThePicturesAndSoundSpan)
{
    struct Case {
        std::string name;
        QString path;
        QString expectedFrom; // whose packets give the span (the file itself where empty)
    };
    QString fragmentsMade;
    std::vector<Case> cases = {
        {"fragmented MP4 of unknown length", FragmentsOfUnknownLength(&fragmentsMade), fragmentsMade},
        {"TS whose data stream starts 0.73 s before its pictures", DataStreamFirst(), {}},
        {"short TS, 3 pictures and 4 MP2 frames", ShortTs(), {}}};
    for (int seconds : {1, 3, 5, 6})
        cases.push_back({"MP4 after an empty edit of " + std::to_string(seconds) + " s", AfterEmptyEdit(seconds), {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.isEmpty());
        double picture = 0;
        const double expected = PacketSpan(c.expectedFrom.isEmpty() ? c.path : c.expectedFrom, &picture);
        ASSERT_GT(expected, 0.05);
        EXPECT_NEAR(InfoLength(c.path) / 1e6, expected, 0.03) << "media information";
        EXPECT_NEAR(PlayerLength(c.path) / 1e6, expected, 0.03) << "player";

        for (const char* container : {"mp4", "avi"}) {
            SCOPED_TRACE(container);
            const QString out = ScratchPath(QString("length_out_%1.%2").arg(QString::number(qHash(c.path)), container));
            Conversion how;
            how.container = container;
            const ConversionResult r = Convert(c.path, out, how);
            ASSERT_EQ(r.opened, 1u);
            EXPECT_NEAR(r.duration / 1e6, expected, 0.03) << "converter";
            ASSERT_EQ(r.completed, 1u);
            // No later than in the source (an AVI writes its first picture first).
            EXPECT_LE(FirstPacketSeconds(out, "video"), picture + 0.05) << "the first picture's place";
            EXPECT_LT(StreamSeconds(out, "video"), expected + 0.1) << "nothing in front of the pictures";
        }
    }
}
