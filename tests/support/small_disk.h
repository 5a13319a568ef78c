#pragma once
// A full disk, for real: runOnSmallDisk() runs a check with a tiny tmpfs
// mounted over a folder, which fillDisk() fills to its last byte, so every
// write there fails with the system's own "No space left on device". The mount lives in
// a mount namespace of its own: this test program runs the calling test
// again, alone, in a fresh namespace (as root, or else inside a user
// namespace of its own, where an ordinary user may mount), and that run's
// result is this test's. Nothing outside that run ever sees the mount.
// Where neither root nor a user namespace may mount (some containers), the
// test is skipped with that reason: it cannot be run there, which is not a
// fault of what it tests.
#include <gtest/gtest.h>

#include "test_rerun.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

namespace smalldisk {
inline bool writeText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  return ok;
}
}  // namespace smalldisk

// Fills the disk that holds `folder` to its last byte with a file named
// ".filler" there; removing that file makes room again. True when the disk
// refused the next byte as full.
inline bool fillDisk(const std::string& folder) {
  const std::string filler = folder + "/.filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return false;
  const std::vector<char> block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  const int error = errno;
  ::close(fd);
  return error == ENOSPC;
}

// `folder` must exist. The body runs with an empty 64 KiB disk mounted on
// it; it makes the files it needs there and fills the disk with fillDisk().
inline void runOnSmallDisk(const std::string& folder, const std::function<void()>& body) {
  static const char kMark[] = "REELWARDEN_FULL_DISK_MARK";
  // The run's exit when no mount namespace, or no mount in it, may be had.
  constexpr int kCannotMount = 125;
  if (std::getenv(kMark)) {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
      const int error = errno;
      // Not allowed here: told to the first run through the mark, which skips.
      if (error == EPERM || error == EACCES) {
        std::ofstream(std::getenv(kMark)) << "cannot-mount:" << std::strerror(error);
        std::_Exit(kCannotMount);
      }
      FAIL() << "mount tmpfs on " << folder << ": " << std::strerror(error);
    }
    body();
    ::umount2(folder.c_str(), MNT_DETACH);
    markTestRerunRan(kMark);
    return;
  }

  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  TestRerun run;
  ASSERT_NO_FATAL_FAILURE(rerunThisTest(kMark, "reelwarden-full-XXXXXX", nullptr,
                                        [uid, gid](const std::string&) {
                                          if (uid != 0) {
                                            // Root inside its own user namespace, so that the mount
                                            // is allowed and the capability to make it survives execve.
                                            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                                              ::_exit(kCannotMount);
                                            if (!smalldisk::writeText("/proc/self/setgroups", "deny") ||
                                                !smalldisk::writeText("/proc/self/uid_map",
                                                                      "0 " + std::to_string(uid) + " 1") ||
                                                !smalldisk::writeText("/proc/self/gid_map",
                                                                      "0 " + std::to_string(gid) + " 1"))
                                              ::_exit(kCannotMount);
                                          } else if (::unshare(CLONE_NEWNS) != 0) {
                                            ::_exit(kCannotMount);
                                          }
                                          // The mount made in the run stays in its namespace.
                                          if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                                            ::_exit(kCannotMount);
                                        },
                                        &run));
  const int status = run.waitStatus;
  ASSERT_TRUE(WIFEXITED(status)) << "the run on a full disk ended by a signal; wait status " << status;
  switch (WEXITSTATUS(status)) {
    case 0:
      EXPECT_EQ(run.mark, "ran") << "the run on a full disk did not run " << run.filter;
      return;
    case kCannotMount:
      GTEST_SKIP() << "needs a disk of its own, and this machine lets neither root nor a user namespace mount one"
                   << (run.mark.rfind("cannot-mount:", 0) == 0 ? " (" + run.mark.substr(13) + ")" : std::string());
    case 127:
      ADD_FAILURE() << "could not run " << run.program << " again";
      return;
    default:
      ADD_FAILURE() << "the run on a full disk failed (its output is above)";
  }
}

}  // namespace testsupport
