// A small program of skipped, passing and failing cases, run in groups by
// skips_seen_check.sh to see how ctest and the test command show a skip.
// Its cases are not part of the suite: the failing one fails on purpose.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "test_rerun.h"

TEST(PassesOnly, Passes) { SUCCEED(); }

TEST(SkipsOnly, Passes) { SUCCEED(); }
TEST(SkipsOnly, Skips) { GTEST_SKIP() << "nothing to try here"; }

TEST(SkipsAndFails, Skips) { GTEST_SKIP() << "skipped beside a failure"; }
TEST(SkipsAndFails, Fails) { ADD_FAILURE() << "fails on purpose"; }

TEST(SkipsAlone, Skips) { GTEST_SKIP() << "a group of one"; }

// A case that runs itself again in a copy of the program, as the full-disk
// cases do, where the copy skips: the copy's exit is read by the case, so
// the skip must not turn it into a failure.
TEST(RerunCopySkips, TheCaseReadsAnOrdinaryExit) {
  if (std::getenv("REELWARDEN_PROBE_COPY")) GTEST_SKIP() << "the copy skips";
  testsupport::TestRerun run;
  ASSERT_NO_FATAL_FAILURE(
      testsupport::rerunThisTest("REELWARDEN_PROBE_COPY", "reelwarden-probe-XXXXXX", nullptr, nullptr, &run));
  EXPECT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 0) << run.waitStatus;
}
