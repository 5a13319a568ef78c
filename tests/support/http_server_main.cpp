// reelwarden_test_http_server: the loopback test server as a program, for
// benchmarks that download from it with other clients.
//
//   reelwarden_test_http_server [--size BYTES] [--seed N] [--path /file.bin]
//                               [--throttle BYTES_PER_SECOND] [--no-stdin]
//
//   --size      length of the generated pattern body (default 200M); accepts
//               the suffixes K, M, G (powers of 1024)
//   --seed      pattern seed (default 1); testsupport::patternBytes(seed, ...)
//               gives the expected bytes
//   --path      path the pattern is served at (default /file.bin); ranges,
//               HEAD and keep-alive work as in the test server
//   --throttle  per-connection pace of each body, bytes per second (0 = none)
//   --no-stdin  do not stop on end of standard input
//
// It listens on 127.0.0.1 on an ephemeral port, prints the port number and a
// newline on standard output, and serves until SIGTERM or SIGINT, or until its
// standard input reaches end of file (so a parent that dies takes it along;
// keep the pipe open, or pass --no-stdin).
#include "http_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

bool parseSize(const std::string& text, std::uint64_t* value) {
  char* end = nullptr;
  errno = 0;
  unsigned long long number = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str()) return false;
  const std::string suffix(end);
  if (suffix == "K" || suffix == "k") number <<= 10;
  else if (suffix == "M" || suffix == "m") number <<= 20;
  else if (suffix == "G" || suffix == "g") number <<= 30;
  else if (!suffix.empty()) return false;
  *value = number;
  return true;
}

int usage(const char* program) {
  std::cerr << "usage: " << program
            << " [--size BYTES[K|M|G]] [--seed N] [--path /file.bin]"
               " [--throttle BYTES_PER_SECOND] [--no-stdin]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size = 200ull << 20;
  std::uint64_t seed = 1;
  std::uint64_t throttle = 0;
  std::string path = "/file.bin";
  bool watchStdin = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--size" && hasValue) {
      if (!parseSize(argv[++i], &size)) return usage(argv[0]);
    } else if (arg == "--seed" && hasValue) {
      if (!parseSize(argv[++i], &seed)) return usage(argv[0]);
    } else if (arg == "--throttle" && hasValue) {
      if (!parseSize(argv[++i], &throttle)) return usage(argv[0]);
    } else if (arg == "--path" && hasValue) {
      path = argv[++i];
      if (path.empty() || path[0] != '/') return usage(argv[0]);
    } else if (arg == "--no-stdin") {
      watchStdin = false;
    } else {
      return usage(argv[0]);
    }
  }

  // Block the stop signals before any thread starts, so only signalfd sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signalFd < 0) {
    std::perror("signalfd");
    return 1;
  }

  testsupport::HttpServer server;
  testsupport::Route route = testsupport::Route::pattern(seed, size);
  if (throttle > 0) route.faults.push_back(testsupport::Fault::throttle(static_cast<std::int64_t>(throttle)));
  server.setRoute(path, route);
  std::printf("%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);

  pollfd fds[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, watchStdin ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[0].revents & POLLIN)) break;
    if (watchStdin && fds[1].revents) {
      char buffer[256];
      if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
  }
  server.stop();
  ::close(signalFd);
  return 0;
}
