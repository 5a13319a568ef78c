// MP4s whose edit list starts between key pictures, converted into the
// containers the program's rows offer: whole, and split from a time no key
// picture marked in the file precedes. What ffmpeg shows of the source is
// the reference. A source whose edit is moved later by an empty one is
// converted whole only: where its line starts is not asked here.
#include "line_sources.h"
#include "picture_clock.h"
#include "pipeline_support.h"

#include <gtest/gtest.h>

using namespace linesources;

TEST(EditListRows, Mp4AndAviKeepWhatFfmpegShows)
{
    const struct {
        const char* name;
        QString (*make)(bool);
        bool split;
    } sources[] = {{"key picture before the edit", &EditBetweenKeys, true},
                   {"no key picture marked before the edit", &EditWithoutKeyBefore, true},
                   {"HEVC, key picture before the edit", &HevcEditBetweenKeys, true},
                   {"HEVC, no key picture marked before the edit", &HevcEditWithoutKeyBefore, true},
                   {"HEVC, the edit moved 0.5 s later", &HevcEditShiftedForward, false}};
    const Split split{300000, 1000000};
    const std::vector<int64_t> times = EditBetweenKeysPictures();
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        const QString in = source.make(true);
        ASSERT_FALSE(in.isEmpty());
        const std::vector<int> shown = pictureclock::ReadFile(in, kWidth, kHeight);
        ASSERT_EQ(shown, EditBetweenKeysClocks()) << "ffmpeg no longer reads the source as made";
        const std::vector<int> splitShown(shown.begin() + std::ptrdiff_t(ShownFor(times, split.start, 40000)),
                                          shown.begin() + std::ptrdiff_t(Before(times, split.start + split.length)));
        for (const char* container : {"mp4", "avi"}) {
            SCOPED_TRACE(container);
            pipetest::Conversion whole;
            whole.container = container;
            const QString all = pipetest::ScratchPath(QString("edit_rows_whole.%1").arg(container));
            const pipetest::ConversionResult r = pipetest::Convert(in, all, whole);
            ASSERT_EQ(r.opened, 1u);
            EXPECT_EQ(r.stopped, 1u);
            EXPECT_EQ(pictureclock::ReadFile(all, kWidth, kHeight), shown);
            if (!source.split)
                continue;

            pipetest::Conversion part = whole;
            part.split = true;
            part.splitStart = uint64_t(split.start);
            part.splitLength = uint64_t(split.length);
            const QString cut = pipetest::ScratchPath(QString("edit_rows_split.%1").arg(container));
            const pipetest::ConversionResult s = pipetest::Convert(in, cut, part);
            ASSERT_EQ(s.opened, 1u);
            ASSERT_EQ(s.splitAccepted, 1u);
            EXPECT_EQ(s.stopped, 1u);
            EXPECT_EQ(pictureclock::ReadFile(cut, kWidth, kHeight), splitShown);
        }
    }
}
