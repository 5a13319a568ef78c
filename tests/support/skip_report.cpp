#include "skip_report.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {
namespace {

// The first line of why a case was skipped ("" when it gave no reason).
std::string skipReason(const ::testing::TestResult& result) {
  for (int i = 0; i < result.total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result.GetTestPartResult(i);
    if (!part.skipped()) continue;
    std::string message = part.message();
    const auto newline = message.find('\n');
    if (newline != std::string::npos) message.resize(newline);
    return message;
  }
  return {};
}

class SkipLog : public ::testing::EmptyTestEventListener {
 public:
  explicit SkipLog(std::string path) : path_(std::move(path)) {}

  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (!info.result()->Skipped()) return;
    std::string line = std::string(info.test_suite_name()) + "." + info.name();
    const std::string why = skipReason(*info.result());
    if (!why.empty()) line += ": " + why;
    line += "\n";
    // One write of a short line to a file opened for appending: the lines
    // of processes running side by side do not mix.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
  }

 private:
  std::string path_;
};

}  // namespace

int runAllTestsTellingSkips() {
  if (const char* path = std::getenv("REELWARDEN_SKIP_LOG"); path && *path)
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipLog(path));
  const int result = RUN_ALL_TESTS();
  if (result != 0) return result;
  const char* code = std::getenv("REELWARDEN_SKIP_EXIT_CODE");
  if (code && *code && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
    return std::atoi(code);
  return 0;
}

}  // namespace testsupport
