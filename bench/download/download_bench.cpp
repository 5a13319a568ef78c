// download_bench [MiB] [rounds] [cases]: the five-range transfer against
// aria2c and curl, all fetching the same file from the loopback test server
// in one run, side by side: a warm-up round, then `rounds` rounds (default 5)
// whose order of sides alternates, so load from elsewhere on the machine
// hits every side alike. Ratios are ours / theirs per round, min/median/max.
//   (a) every connection capped at 10 MB/s: us against aria2c -x5 -s5 -k1M
//       (goal <= 1.02x), plain curl for reference;
//   (b) uncapped: us against curl (goal <= 1.2x) and aria2c -x5;
//   (c) our transfer killed with SIGKILL at 60 % and started again: the
//       bytes asked for a second time, and the bytes the server sent twice,
//       data in flight at the kill included (goal <= 1 % of the file); the
//       same for aria2c -x5 -s5 -k1M, killed once the server has sent 60 %,
//       at its default control-file save interval (60 s) and saving every
//       second (--auto-save-interval=1).
// The references run with their defaults: only where the file goes is told.
// Every downloaded file is checked byte for byte, and the bytes the server
// sent to each side are counted, as are the bytes each side wrote: all it
// put in files, and what remained to reach the disk once files it removed
// were taken off (/proc/<pid>/io). `cases` picks cases, e.g. "ab" (default
// "abc"). Configured with -DDOWNLOAD_BENCH_BASELINE_FETCH=<the
// tests/bin/download_fetch_tool of another build>, that build's transfer
// runs as one more side (before and after figures).
// Build without sanitizers.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "byte_pattern.h"
#include "http_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kSeed = 5;
constexpr std::int64_t kCap = 10'000'000;

struct RunResult {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
  bool killed = false;
  double joinStart = -1;  // ours only: seconds from the start to the join, and the join's own time
  double joinSeconds = -1;
  long long wroteBytes = -1;  // put in files (page cache or disk), and what of it was not
  long long keptBytes = -1;   // cancelled by removing or truncating files before it reached the disk
};

// The write counters of a process that has ended but is not reaped yet.
void readWriteCounters(pid_t pid, RunResult* result) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0, wrote = -1, cancelled = -1;
  while (in >> key >> value) {
    if (key == "write_bytes:") wrote = value;
    if (key == "cancelled_write_bytes:") cancelled = value;
  }
  if (wrote < 0 || cancelled < 0) return;
  result->wroteBytes = wrote;
  result->keptBytes = wrote - cancelled;
}

bool haveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

long long fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

long long partsOnDisk(const std::string& target) {
  long long sum = 0;
  for (int k = 0; k < 5; ++k) sum += fileSize(target + "_" + std::to_string(k));
  return sum;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

double seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// Runs a program to its end (or until `killWhen` says so) and measures it.
// Its output goes to /dev/null; `timesFile`, when set, is where our fetch
// tool writes when its join started and ended (the steady clock is shared
// between processes).
RunResult run(const std::vector<std::string>& argv, const std::function<bool()>& killWhen = {},
              const std::string& timesFile = {}) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  if (!timesFile.empty()) envText.push_back("DOWNLOAD_FETCH_TIMES=" + timesFile);
  std::vector<char*> env;
  for (auto& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  RunResult result;
  pid_t pid = 0;
  const auto start = Clock::now();
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  struct rusage usage {};
  for (;;) {
    siginfo_t info {};
    if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      readWriteCounters(pid, &result);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    if (!result.killed && killWhen && killWhen()) {
      ::kill(pid, SIGKILL);
      result.killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.peakKiB = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!timesFile.empty()) {
    std::ifstream in(timesFile);
    double joinBegan = 0, joinEnded = 0;
    if (in >> joinBegan >> joinEnded) {
      result.joinStart = joinBegan - seconds(start);
      result.joinSeconds = joinEnded - joinBegan;
    }
    std::remove(timesFile.c_str());
  }
  return result;
}

bool check(const std::string& path, std::uint64_t size, const std::string& who) {
  std::string why;
  if (testsupport::fileMatchesPattern(path, kSeed, size, &why)) return true;
  std::printf("    %s: WRONG FILE (%s)\n", who.c_str(), why.c_str());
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

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.min = values.front();
  s.max = values.back();
  const size_t n = values.size();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return s;
}

// One program that fetches the file, and what it measured over the rounds.
struct Side {
  std::string name;
  std::function<std::vector<std::string>(const std::string& url, const std::string& target)> argv;
  bool ours = false;  // one of our builds: its fetch tool clocks its join
  std::vector<double> seconds, peakMB, servedMiB, joinStart, joinSeconds, wroteMiB, keptMiB;
};

struct Goal {
  size_t side;   // ratio sides[side] / sides[other] per round
  size_t other;
  double limit;  // <= 0: for reference only
};

// Every side fetches the file once per round, the order turning round by
// round; the first round warms up (page cache, server threads) and is not
// counted. Each side has a folder of its own; files are checked, removed and
// the disk synced between runs, so no run pays for another's writing.
bool compare(testsupport::HttpServer& server, const std::string& folder, std::uint64_t size,
             int rounds, std::vector<Side>& sides, const std::vector<Goal>& goals) {
  bool allGood = true;
  const std::string url = server.url("/file.bin");
  const size_t n = sides.size();
  for (int round = 0; round <= rounds; ++round) {
    std::string line = round == 0 ? "    warm-up:" : "    round " + std::to_string(round) + ":";
    for (size_t step = 0; step < n; ++step) {
      // Rotated round by round: each side runs first, last and in between
      // as often as the others.
      const size_t i = (step + static_cast<size_t>(round)) % n;
      Side& side = sides[i];
      const std::string dir = folder + "/" + std::to_string(i);
      ::mkdir(dir.c_str(), 0755);
      const std::string target = dir + "/file.bin";
      clean(target);
      ::sync();
      const std::uint64_t servedBefore = server.bodyBytesSent();
      const RunResult r = run(side.argv(url, target), {}, side.ours ? folder + "/times" : std::string());
      const double served = static_cast<double>(server.bodyBytesSent() - servedBefore) / (1 << 20);
      const bool ok = (r.status == 0 || !side.ours) && check(target, size, side.name);
      allGood &= ok;
      clean(target);
      ::rmdir(dir.c_str());
      char text[96];
      std::snprintf(text, sizeof text, " %s %.2f s%s", side.name.c_str(), r.seconds, ok ? "" : " (WRONG)");
      line += text;
      if (round == 0) continue;
      side.seconds.push_back(r.seconds);
      side.peakMB.push_back(r.peakKiB / 1024.0);
      side.servedMiB.push_back(served);
      if (r.joinStart >= 0) {
        side.joinStart.push_back(r.joinStart);
        side.joinSeconds.push_back(r.joinSeconds);
      }
      if (r.wroteBytes >= 0) {
        side.wroteMiB.push_back(static_cast<double>(r.wroteBytes) / (1 << 20));
        side.keptMiB.push_back(static_cast<double>(r.keptBytes) / (1 << 20));
      }
    }
    std::printf("%s; load %s\n", line.c_str(), loadAverage().c_str());
    std::fflush(stdout);
  }

  std::printf("    %-22s %24s %20s %10s %22s\n", "", "time s min/median/max", "peak MB median/max",
              "served MiB", "wrote MiB (to disk)");
  for (const Side& side : sides) {
    const Spread t = spread(side.seconds), m = spread(side.peakMB), s = spread(side.servedMiB);
    const Spread w = spread(side.wroteMiB), k = spread(side.keptMiB);
    std::printf("    %-22s %7.2f %7.2f %7.2f %12.1f %7.1f %10.1f %12.1f (%.1f)\n", side.name.c_str(),
                t.min, t.median, t.max, m.median, m.max, s.max, w.median, k.median);
    if (!side.joinStart.empty()) {
      const Spread a = spread(side.joinStart), b = spread(side.joinSeconds);
      std::printf("      until the join       %7.2f %7.2f %7.2f\n", a.min, a.median, a.max);
      std::printf("      join (sync, rename)  %7.3f %7.3f %7.3f\n", b.min, b.median, b.max);
    }
  }
  for (const Goal& goal : goals) {
    const Side& ours = sides[goal.side];
    const Side& other = sides[goal.other];
    std::vector<double> ratios;
    for (size_t r = 0; r < ours.seconds.size(); ++r) ratios.push_back(ours.seconds[r] / other.seconds[r]);
    const Spread q = spread(ratios);
    std::printf("    ratio %s / %s: %.3f %.3f %.3f", ours.name.c_str(), other.name.c_str(), q.min,
                q.median, q.max);
    if (goal.limit > 0) {
      std::printf("   goal <= %.2f: %s (median), %s (max)", goal.limit,
                  q.median <= goal.limit ? "met" : "NOT MET", q.max <= goal.limit ? "met" : "not met");
    }
    std::printf("\n");
  }
  return allGood;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string cases = argc > 3 ? argv[3] : "abc";
  const std::uint64_t size = mib << 20;
  const bool aria2 = haveProgram("aria2c");
  const bool curl = haveProgram("curl");
  char folderTemplate[] = "/tmp/download_bench_XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);
  const std::string ours = DOWNLOAD_BENCH_FETCH;

  testsupport::HttpServer server;
  auto serve = [&](std::int64_t capPerConnection) {
    testsupport::Route route = testsupport::Route::pattern(kSeed, size);
    if (capPerConnection > 0) route.faults = {testsupport::Fault::throttle(capPerConnection).forMethod("GET")};
    server.setRoute("/file.bin", route);
  };
  auto oursSide = [](std::string name, std::string program) {
    Side side;
    side.name = std::move(name);
    side.ours = true;
    side.argv = [program](const std::string& url, const std::string& target) {
      return std::vector<std::string>{program, url, target};
    };
    return side;
  };
  // Our sides first: this build, then the baseline build when there is one.
  auto ourSides = [&] {
    std::vector<Side> sides{oursSide("reelwarden", ours)};
#ifdef DOWNLOAD_BENCH_BASELINE
    sides.push_back(oursSide("baseline", DOWNLOAD_BENCH_BASELINE));
#endif
    return sides;
  };
  // Each of our sides against a reference, with its goal.
  auto against = [](const std::vector<Side>& sides, size_t reference, double limit,
                    std::vector<Goal>* goals) {
    for (size_t i = 0; i < sides.size(); ++i)
      if (sides[i].ours) goals->push_back({i, reference, limit});
  };
  // As a user gives them: where the file goes, and aria2c's connections.
  auto aria2Side = [](std::string name, std::vector<std::string> options) {
    Side side;
    side.name = std::move(name);
    side.argv = [options](const std::string& url, const std::string& target) {
      std::vector<std::string> argv{"aria2c"};
      argv.insert(argv.end(), options.begin(), options.end());
      const auto slash = target.rfind('/');
      for (const std::string& a : {std::string("-d"), target.substr(0, slash), std::string("-o"),
                                   target.substr(slash + 1), url})
        argv.push_back(a);
      return argv;
    };
    return side;
  };
  auto curlSide = [] {
    Side side;
    side.name = "curl";
    side.argv = [](const std::string& url, const std::string& target) {
      return std::vector<std::string>{"curl", "-o", target, url};
    };
    return side;
  };
  bool allGood = true;

  std::printf("download_bench: %llu MiB from 127.0.0.1, %d rounds after a warm-up; load average %s\n",
              static_cast<unsigned long long>(mib), rounds, loadAverage().c_str());
  if (!aria2) std::printf("aria2c not installed (apt-get install aria2): no aria2c side\n");
  if (!curl) std::printf("curl not installed: no curl side\n");

  if (cases.find('a') != std::string::npos) {
    serve(kCap);
    std::printf("(a) each connection capped at 10 MB/s\n");
    std::vector<Side> sides = ourSides();
    std::vector<Goal> goals;
    if (sides.size() > 1) goals.push_back({0, 1, 0});
    if (aria2) {
      sides.push_back(aria2Side("aria2c -x5 -s5 -k1M", {"-x5", "-s5", "-k1M"}));
      against(sides, sides.size() - 1, 1.02, &goals);
    }
    if (curl) {
      sides.push_back(curlSide());
      against(sides, sides.size() - 1, 0, &goals);
    }
    allGood &= compare(server, folder, size, rounds, sides, goals);
  }

  if (cases.find('b') != std::string::npos) {
    serve(0);
    std::printf("(b) uncapped\n");
    std::vector<Side> sides = ourSides();
    std::vector<Goal> goals;
    if (sides.size() > 1) goals.push_back({0, 1, 0});
    if (curl) {
      sides.push_back(curlSide());
      against(sides, sides.size() - 1, 1.2, &goals);
    }
    if (aria2) {
      sides.push_back(aria2Side("aria2c -x5", {"-x5"}));
      against(sides, sides.size() - 1, 0, &goals);
    }
    allGood &= compare(server, folder, size, rounds, sides, goals);
  }

  if (cases.find('c') != std::string::npos) {
    std::printf("(c) SIGKILL at 60 %%, then started again\n");
    const std::string target = folder + "/file.bin";
    // One side's kill and restart, told by what the server sent: the ranges
    // asked for again, and everything sent twice, data in flight at the kill
    // included (received, never written, asked for again).
    struct Killed {
      std::string name;
      std::vector<double> atKill, askedAgain, sentTwice;
    };
    auto killAndRestart = [&](Killed& side, const std::vector<std::string>& argv,
                              const std::function<bool(std::uint64_t sentSoFar)>& killWhen,
                              bool ranges) {
      for (int round = 1; round <= rounds; ++round) {
        serve(kCap);
        clean(target);
        server.clearLog();
        const std::uint64_t sentBefore = server.bodyBytesSent();
        const RunResult first =
            run(argv, [&] { return killWhen(server.bodyBytesSent() - sentBefore); });
        const long long kept = ranges ? partsOnDisk(target) : -1;
        const std::uint64_t sentAtKill = server.bodyBytesSent() - sentBefore;
        server.clearLog();
        serve(0);
        const RunResult second = run(argv);
        const bool ok = first.killed && second.status == 0 && check(target, size, side.name);
        allGood &= ok;
        const long long sent = static_cast<long long>(server.bodyBytesSent() - sentBefore);
        const long long twice = sent - static_cast<long long>(size);
        side.atKill.push_back(100.0 * static_cast<double>(ranges ? kept : sentAtKill) / size);
        side.sentTwice.push_back(100.0 * twice / size);
        std::string asked;
        if (ranges) {
          const long long again = requestedBytes(server.requests("/file.bin"), size) -
                                  (static_cast<long long>(size) - kept);
          side.askedAgain.push_back(100.0 * again / size);
          asked = ", asked for again " + std::to_string(again) + " bytes";
        }
        std::printf("    %s round %d: %s at the kill %.1f %%%s, sent twice %lld bytes%s; load %s\n",
                    side.name.c_str(), round, ranges ? "on disk" : "sent", side.atKill.back(),
                    asked.c_str(), twice, ok ? "" : " (WRONG)", loadAverage().c_str());
      }
      clean(target);
    };
    Killed mine{"reelwarden", {}, {}, {}};
    killAndRestart(mine, {ours, server.url("/file.bin"), target},
                   [&](std::uint64_t) { return partsOnDisk(target) >= static_cast<long long>(size * 6 / 10); },
                   true);
    std::vector<Killed> all{mine};
    if (aria2) {
      // aria2c sets the whole file aside at once: its progress is what the
      // server has sent. What it asks for again after a kill is what its
      // control file did not record: at its default it saves that file every
      // 60 s, so it is run again saving it every second.
      const auto slash = target.rfind('/');
      for (const char* interval : {"", "--auto-save-interval=1"}) {
        std::vector<std::string> argv{"aria2c", "-x5", "-s5", "-k1M"};
        if (*interval) argv.push_back(interval);
        for (const std::string& a : {std::string("-d"), target.substr(0, slash), std::string("-o"),
                                     target.substr(slash + 1), server.url("/file.bin")})
          argv.push_back(a);
        Killed theirs{std::string("aria2c -x5 -s5 -k1M") + (*interval ? " " : "") + interval, {}, {}, {}};
        killAndRestart(theirs, argv, [&](std::uint64_t sent) { return sent >= size * 6 / 10; }, false);
        all.push_back(theirs);
      }
    }
    for (const Killed& side : all) {
      const Spread k = spread(side.atKill), t = spread(side.sentTwice);
      std::printf("    %-40s at the kill          %.1f %.1f %.1f %% (min/median/max)\n", side.name.c_str(),
                  k.min, k.median, k.max);
      if (!side.askedAgain.empty()) {
        const Spread a = spread(side.askedAgain);
        std::printf("    %-40s asked for again      %.3f %.3f %.3f %% of the file\n", "", a.min, a.median,
                    a.max);
      }
      std::printf("    %-40s sent twice           %.3f %.3f %.3f %% of the file   goal <= 1: %s\n", "",
                  t.min, t.median, t.max, t.max <= 1 ? "met" : "NOT MET");
    }
  }

  ::rmdir(folder.c_str());
  std::printf("load average at the end %s\n", loadAverage().c_str());
  std::printf("%s\n", allGood ? "all files byte-exact" : "SOME FILES WRONG");
  return allGood ? 0 : 1;
}
