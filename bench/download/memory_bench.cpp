// download_memory_bench [rounds] [at once] [MiB]: resident memory of a long
// run of downloads, before and after the program bounds it. A child process
// runs `rounds` rounds (default 5) of `at once` transfers at the same time
// (default 20) of a file of `MiB` (default 32) from the loopback test server,
// with dropped connections, 503 answers and stalls mixed in; every file is
// checked byte for byte. Two children: the transfer with the program's
// memory handling (arena cap, memory handed back when a transfer ends) and
// the same code with the C library's defaults. Printed: resident memory
// after the first round and at the end, and the threads left. Build
// without sanitizers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "http_server.h"

namespace {

struct Figures {
  long firstKiB = -1, endKiB = -1, threads = -1;
  int wrong = -1;
};

Figures runChild(const std::string& program, const std::string& base, const std::string& folder, int rounds,
                 int atOnce, std::uint64_t size) {
  const std::string command = "'" + program + "' '" + base + "' '" + folder + "' " + std::to_string(rounds) + " " +
                              std::to_string(atOnce) + " " + std::to_string(size);
  Figures figures;
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return figures;
  if (std::fscanf(out, "%ld %ld %ld %d", &figures.firstKiB, &figures.endKiB, &figures.threads, &figures.wrong) != 4)
    figures = Figures{};
  ::pclose(out);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int atOnce = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const std::uint64_t size = (argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 32) << 20;
  char folderTemplate[] = "/tmp/download_memory_bench_XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);

  testsupport::HttpServer server;
  auto serve = [&] {
    // Set again before each child, so every child meets the same faults.
    for (int k = 0; k < atOnce; ++k) {
      const std::string path = "/v" + std::to_string(k) + ".bin";
      server.setPattern(path, k, size);
      switch (k % 4) {
        case 1: server.setFaults(path, {testsupport::Fault::serverError(503).onlyRequest(2)}); break;
        case 2: server.setFaults(path, {testsupport::Fault::closeAfter(300000).onlyRequest(3)}); break;
        case 3: server.setFaults(path, {testsupport::Fault::stallAfter(200000).onlyRequest(4)}); break;
        default: break;
      }
    }
  };
  std::printf("%d rounds of %d downloads at once, %llu MiB each (%d downloads)\n", rounds, atOnce,
              static_cast<unsigned long long>(size >> 20), rounds * atOnce);
  std::printf("%-28s %14s %14s %8s %6s\n", "side", "RSS round 1", "RSS at end", "threads", "wrong");
  const struct {
    const char* name;
    const char* program;
  } sides[] = {{"C library defaults", DOWNLOAD_MEMORY_FETCH_UNBOUNDED}, {"as the program runs", DOWNLOAD_MEMORY_FETCH}};
  int failures = 0;
  for (const auto& side : sides) {
    serve();
    const Figures f = runChild(side.program, server.url(""), folder, rounds, atOnce, size);
    std::printf("%-28s %11ld KiB %11ld KiB %8ld %6d\n", side.name, f.firstKiB, f.endKiB, f.threads, f.wrong);
    if (f.wrong != 0) ++failures;
  }
  ::rmdir(folder.c_str());
  return failures == 0 ? 0 : 1;
}
