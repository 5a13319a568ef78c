#pragma once
// A login callback for tests: answers with fixed strings and remembers the
// pointers it handed out, so a test can check that the engine freed them.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Only AddressSanitizer keeps freed blocks out of use for a while (its
// quarantine), so only there does "not owned" prove that a block was freed.
#if defined(__SANITIZE_ADDRESS__)
#define OSTRELLE_TEST_CAN_CHECK_FREE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTRELLE_TEST_CAN_CHECK_FREE 1
#endif
#endif
#ifdef OSTRELLE_TEST_CAN_CHECK_FREE
// The sanitizer allocator's own answer: does p point to a live allocation?
extern "C" int __sanitizer_get_ownership(const volatile void* p);
#endif

namespace plugintest {

struct LoginProbe {
  std::string user = "alice";
  std::string password = "secret";
  bool nullAnswers = false;
  int calls = 0;
  bool oracleBroken = false;
  std::vector<const void*> handedOut;

  static int Callback(char** user, char** password, void* context) {
    auto* probe = static_cast<LoginProbe*>(context);
    ++probe->calls;
    if (probe->nullAnswers) return 0;
    *user = strdup(probe->user.c_str());
    *password = strdup(probe->password.c_str());
#ifdef OSTRELLE_TEST_CAN_CHECK_FREE
    // The oracle must see a live allocation as owned, or allFreed() proves nothing.
    if (!__sanitizer_get_ownership(*user)) probe->oracleBroken = true;
#endif
    probe->handedOut.push_back(*user);
    probe->handedOut.push_back(*password);
    return 0;
  }

  // True when every string handed out has been freed (always true when the
  // build has no allocator to ask).
  bool allFreed() const {
    if (oracleBroken) return false;
#ifdef OSTRELLE_TEST_CAN_CHECK_FREE
    for (const void* p : handedOut)
      if (__sanitizer_get_ownership(p)) return false;
#endif
    return true;
  }
};

}  // namespace plugintest
