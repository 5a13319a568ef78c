#pragma once
// The calling test run again, alone, in a fresh copy of this test program:
// for checks that need the process set up in a way only a new process can
// be (another user, a mount namespace of its own). The copy finds a mark
// variable in its environment naming a file, runs the test's body and
// writes "ran" into that file, so the first run can tell a body that ran
// from a filter that matched nothing. A fresh program rather than a fork
// alone: threads of earlier tests (a web engine's, say) would leave locks
// held in a forked copy, and a process with threads cannot enter a user
// namespace.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// In the copy: tells the first run that the body ran.
inline void markTestRerunRan(const char* markVariable) {
  if (const char* mark = std::getenv(markVariable)) std::ofstream(mark) << "ran";
}

struct TestRerun {
  std::string program;  // this test program
  std::string filter;   // the --gtest_filter that picks the calling test
  int waitStatus = 0;   // the copy's, from waitpid
  std::string mark;     // the first line the copy wrote into the mark: "ran" when it ran the body
};

// Starts the copy with `markVariable` set to a fresh file made from
// `markTemplate` (a mkstemp name under $TMPDIR or /tmp). `handMark` (may be
// empty) gets the mark's descriptor before the copy starts and answers why
// it could not prepare it, or nothing. `inChild` runs in the
// forked child right before the copy replaces it, with the mark's path;
// it may _exit with a code of its own. Fails the test (fatally) when the
// copy could not be started or waited for; what the copy's exit means is
// the caller's to say.
inline void rerunThisTest(const char* markVariable, const char* markTemplate,
                          const std::function<std::string(int markFd, const std::string& markPath)>& handMark,
                          const std::function<void(const std::string& markPath)>& inChild, TestRerun* out) {
  char program[PATH_MAX] = {};
  ASSERT_GT(::readlink("/proc/self/exe", program, sizeof program - 1), 0);
  out->program = program;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_NE(test, nullptr);
  out->filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  char* const argv[] = {program, const_cast<char*>(out->filter.c_str()), nullptr};
  std::string markPath =
      (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) + "/" + markTemplate;
  const int markFile = ::mkstemp(&markPath[0]);
  ASSERT_GE(markFile, 0) << "cannot make " << markPath;
  const std::string refused = handMark ? handMark(markFile, markPath) : std::string();
  ::close(markFile);
  ASSERT_TRUE(refused.empty()) << refused;
  const std::string markSetting = std::string(markVariable) + "=" + markPath;
  std::vector<char*> environment;
  // The copy's exit is read here, not by ctest: a skip in it exits as
  // usual (skip_report.h), and its skip is told by the calling test.
  static const char kSkipCode[] = "REELWARDEN_SKIP_EXIT_CODE=";
  static const char kSkipLog[] = "REELWARDEN_SKIP_LOG=";
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, kSkipCode, sizeof kSkipCode - 1) == 0) continue;
    if (std::strncmp(*e, kSkipLog, sizeof kSkipLog - 1) == 0) continue;
    environment.push_back(*e);
  }
  environment.push_back(const_cast<char*>(markSetting.c_str()));
  environment.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << "fork failed";
  if (child == 0) {
    if (inChild) inChild(markPath);
    ::execve(program, argv, environment.data());
    ::_exit(127);
  }
  const pid_t waited = ::waitpid(child, &out->waitStatus, 0);
  {
    std::ifstream mark(markPath);
    std::getline(mark, out->mark);
  }
  ::unlink(markPath.c_str());
  ASSERT_EQ(waited, child);
}

}  // namespace testsupport
