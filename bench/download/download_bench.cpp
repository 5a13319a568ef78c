// download_bench [MiB]: the five-range transfer against aria2c and curl, all
// fetching the same file from the loopback test server in one run.
//   (a) every connection capped at 10 MB/s: us against aria2c -x5 -s5 -k1M
//       (goal <= 1.0x) and single-stream curl;
//   (b) uncapped: us against curl (goal <= 1.5x), with our peak memory
//       (goal <= 64 MB);
//   (c) our transfer killed with SIGKILL at 60 % and started again: bytes
//       fetched a second time (goal <= 1 % of the file).
// Every downloaded file is checked byte for byte. Build without sanitizers.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "byte_pattern.h"
#include "http_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kSeed = 5;

struct RunResult {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
  bool killed = false;
};

bool haveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

long long fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

long long partsOnDisk(const std::string& target) {
  long long sum = 0;
  for (int k = 0; k < 5; ++k) sum += fileSize(target + "_" + std::to_string(k));
  return sum;
}

// Runs a program to its end (or until `killWhen` says so) and measures it.
template <typename KillWhen>
RunResult run(const std::vector<std::string>& argv, KillWhen killWhen) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  RunResult result;
  pid_t pid = 0;
  const auto start = Clock::now();
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return result;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage {};
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (!result.killed && killWhen()) {
      ::kill(pid, SIGKILL);
      result.killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.peakKiB = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

RunResult run(const std::vector<std::string>& argv) {
  return run(argv, [] { return false; });
}

bool check(const std::string& path, std::uint64_t size, const char* who) {
  std::string why;
  if (testsupport::fileMatchesPattern(path, kSeed, size, &why)) return true;
  std::printf("    %s: WRONG FILE (%s)\n", who, why.c_str());
  return false;
}

void clean(const std::string& target) {
  std::remove(target.c_str());
  for (int k = 0; k < 5; ++k) std::remove((target + "_" + std::to_string(k)).c_str());
  std::remove((target + "_layout").c_str());
  std::remove((target + "_joining").c_str());
  std::remove((target + ".aria2").c_str());
}

// The bytes the Range requests of the log ask for, to the end of the file.
long long requestedBytes(const std::vector<testsupport::HttpRequest>& log, std::uint64_t size) {
  long long sum = 0;
  for (const auto& request : log) {
    if (request.method != "GET") continue;
    const std::string range = request.header("Range");
    if (range.rfind("bytes=", 0) != 0) {
      sum += static_cast<long long>(size);
      continue;
    }
    const auto dash = range.find('-');
    const long long first = std::stoll(range.substr(6, dash - 6));
    const std::string tail = range.substr(dash + 1);
    const long long last = tail.empty() ? static_cast<long long>(size) - 1 : std::stoll(tail);
    sum += last - first + 1;
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  const std::uint64_t size = mib << 20;
  const bool aria2 = haveProgram("aria2c");
  const bool curl = haveProgram("curl");
  char folderTemplate[] = "/tmp/download_bench_XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);
  const std::string target = folder + "/file.bin";
  const std::string ours = DOWNLOAD_BENCH_FETCH;

  testsupport::HttpServer server;
  const std::string url = server.url("/file.bin");
  auto serve = [&](std::int64_t capPerConnection) {
    testsupport::Route route = testsupport::Route::pattern(kSeed, size);
    if (capPerConnection > 0) route.faults = {testsupport::Fault::throttle(capPerConnection).forMethod("GET")};
    server.setRoute("/file.bin", route);
  };
  bool allGood = true;

  std::printf("download_bench: %llu MiB from 127.0.0.1\n", static_cast<unsigned long long>(mib));
  // (a)
  serve(10'000'000);
  std::printf("(a) each connection capped at 10 MB/s\n");
  clean(target);
  const RunResult a = run({ours, url, target});
  allGood &= a.status == 0 && check(target, size, "reelwarden");
  std::printf("    reelwarden (5 ranges)       %7.2f s\n", a.seconds);
  if (aria2) {
    clean(target);
    const RunResult r = run({"aria2c", "-x5", "-s5", "-k1M", "--file-allocation=none", "--allow-overwrite=true",
                             "--auto-file-renaming=false", "--console-log-level=error", "--summary-interval=0",
                             "-q", "-d", folder, "-o", "file.bin", url});
    allGood &= check(target, size, "aria2c");
    std::printf("    aria2c -x5 -s5 -k1M          %7.2f s\n", r.seconds);
    std::printf("    ratio reelwarden/aria2c      %7.2f   (goal <= 1.0)\n", a.seconds / r.seconds);
  } else {
    std::printf("    aria2c not installed: no anchor\n");
  }
  if (curl) {
    clean(target);
    const RunResult r = run({"curl", "-s", "-o", target, url});
    allGood &= check(target, size, "curl");
    std::printf("    curl (one stream)            %7.2f s\n", r.seconds);
    std::printf("    ratio reelwarden/curl        %7.2f\n", a.seconds / r.seconds);
  }

  // (b)
  serve(0);
  std::printf("(b) uncapped\n");
  clean(target);
  // When the join's temporary file appears: the time before it is the
  // transfer (and start-up), the time after it the join with its sync.
  const auto bStart = Clock::now();
  double joinSeen = -1;
  const RunResult b = run({ours, url, target}, [&] {
    if (joinSeen < 0 && fileExists(target + "_joining"))
      joinSeen = std::chrono::duration<double>(Clock::now() - bStart).count();
    return false;
  });
  allGood &= b.status == 0 && check(target, size, "reelwarden");
  std::printf("    reelwarden (5 ranges)       %7.2f s, peak memory %.1f MB\n", b.seconds,
              b.peakKiB / 1024.0);
  if (joinSeen >= 0) {
    std::printf("      until the join starts      %7.2f s\n", joinSeen);
    std::printf("      join (copy, sync, rename)  %7.2f s\n", b.seconds - joinSeen);
  }
  if (curl) {
    clean(target);
    const RunResult r = run({"curl", "-s", "-o", target, url});
    allGood &= check(target, size, "curl");
    std::printf("    curl (one stream)            %7.2f s\n", r.seconds);
    std::printf("    ratio reelwarden/curl        %7.2f   (goal <= 1.5)\n", b.seconds / r.seconds);
  }
  std::printf("    peak memory                  %7.1f MB (goal <= 64)\n", b.peakKiB / 1024.0);

  // (c)
  serve(10'000'000);
  std::printf("(c) SIGKILL at 60 %%, then started again\n");
  clean(target);
  const RunResult first = run({ours, url, target}, [&] {
    return partsOnDisk(target) >= static_cast<long long>(size * 6 / 10);
  });
  const long long kept = partsOnDisk(target);
  server.clearLog();
  serve(0);
  const RunResult second = run({ours, url, target});
  allGood &= first.killed && second.status == 0 && check(target, size, "reelwarden");
  const long long again = requestedBytes(server.requests("/file.bin"), size) -
                          (static_cast<long long>(size) - kept);
  std::printf("    on disk at the kill          %7.1f %%\n", 100.0 * kept / size);
  std::printf("    fetched again                %7lld bytes = %.3f %% of the file (goal <= 1)\n", again,
              100.0 * again / size);

  clean(target);
  ::rmdir(folder.c_str());
  std::printf("%s\n", allGood ? "all files byte-exact" : "SOME FILES WRONG");
  return allGood ? 0 : 1;
}
