// A small program of skipped, passing and failing cases, run in groups by
// skips_seen_check.sh to see how ctest and the test command show a skip.
// Its cases are not part of the suite: the failing one fails on purpose.
#include <gtest/gtest.h>

TEST(PassesOnly, Passes) { SUCCEED(); }

TEST(SkipsOnly, Passes) { SUCCEED(); }
TEST(SkipsOnly, Skips) { GTEST_SKIP() << "nothing to try here"; }

TEST(SkipsAndFails, Skips) { GTEST_SKIP() << "skipped beside a failure"; }
TEST(SkipsAndFails, Fails) { ADD_FAILURE() << "fails on purpose"; }

TEST(SkipsAlone, Skips) { GTEST_SKIP() << "a group of one"; }
