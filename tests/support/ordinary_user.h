#pragma once
// Mode bits do not stop root: a file of mode 000 reads and a folder of mode
// 555 takes new files when the tests run as root, as they do in containers
// and on CI. runAsOrdinaryUser() runs such a check as an ordinary user would
// meet it: right here when this process is not root; else this test program
// runs the calling test again, alone, and its result is this test's. That
// run stays root but without the two capabilities that pass over mode bits,
// so it still reaches a build tree only root may read; where they cannot be
// given up, it runs as the user "nobody" (65534 where there is none), and
// the build tree must then be readable by other users (it is said so when it
// is not). Nothing is skipped. The body makes every file it needs itself.
#include <gtest/gtest.h>

#include "test_rerun.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace testsupport {

inline void runAsOrdinaryUser(const std::function<void()>& body) {
  static const char kMark[] = "REELWARDEN_ORDINARY_USER_MARK";
  if (::geteuid() != 0 || std::getenv(kMark)) {
    body();
    // Tells the run as root that the body did run here (a filter that
    // matched nothing would pass silently otherwise).
    markTestRerunRan(kMark);
    return;
  }
  uid_t uid = 65534;
  gid_t gid = 65534;
  if (const passwd* user = ::getpwnam("nobody")) {
    uid = user->pw_uid;
    gid = user->pw_gid;
  }
  TestRerun run;
  ASSERT_NO_FATAL_FAILURE(rerunThisTest(
      kMark, "reelwarden-ran-XXXXXX",
      [uid, gid](int markFd, const std::string& markPath) {
        return ::fchown(markFd, uid, gid) == 0
                   ? std::string()
                   : "cannot give " + markPath + " to user " + std::to_string(uid);
      },
      [uid, gid](const std::string& markPath) {
        // Capabilities left out of the bounding set are gone after execve.
        const bool capsDropped = ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
                                 ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
        if (capsDropped) {
          // The mark was given to "nobody"; this run writes it as root.
          if (::chown(markPath.c_str(), 0, 0) != 0) ::_exit(126);
        } else if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
          ::_exit(126);
        }
      },
      &run));
  const int status = run.waitStatus;
  ASSERT_TRUE(WIFEXITED(status)) << "the run as user " << uid << " ended by a signal; wait status " << status;
  switch (WEXITSTATUS(status)) {
    case 0:
      EXPECT_EQ(run.mark, "ran") << "the run as user " << uid << " did not run " << run.filter;
      return;
    case 126:
      ADD_FAILURE() << "could not give up the capabilities that pass over mode bits, nor become user " << uid;
      return;
    case 127:
      ADD_FAILURE() << run.program << " cannot be run by user " << uid
                    << ": the build tree must be readable by other users";
      return;
    default:
      ADD_FAILURE() << "the run as user " << uid << " failed (its output is above)";
  }
}

}  // namespace testsupport
