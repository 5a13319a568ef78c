// Container identification of a downloaded file and joining with ffmpeg.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "internal.h"

extern char** environ;

namespace ostrelle {

int GetFileFormatImpl(const char* path) {
  if (!path) return -1;
  FILE* file = fopen(path, "rb");
  if (!file) return -1;
  unsigned char h[140] = {};
  const size_t got = fread(h, 1, sizeof h, file);
  (void)got;  // a short file leaves the rest zero
  fclose(file);
  if (h[0] == 'F' && h[1] == 'L' && h[2] == 'V' && h[3] == 0x01 && h[4] == 5) return 1;
  if (memcmp(h + 4, "ftyp", 4) == 0) return 3;
  if (memcmp(h + 4, "abst", 4) == 0 && memcmp(h + 47, "asrt", 4) == 0 &&
      memcmp(h + 73, "afrt", 4) == 0)
    return 2;
  return 0;
}

std::string FfmpegProgram() {
  const std::string beside = ExecutableDir() + "/ffmpeg";
  struct stat st {};
  if (stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(beside.c_str(), X_OK) == 0)
    return beside;
  return "ffmpeg";  // found on PATH
}

std::string EscapeConcatPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out;
}

namespace {

// Rewrites the caller's concat list (lines "file '<path>'" with the path as it
// stands) into a list whose quotes are escaped as the concat format needs.
// Every quote of a path is escaped once: a path may itself contain '\'', so a
// path is never taken as escaped already.
// The copy sits beside the original so that relative paths keep their base.
std::string WriteEscapedList(const char* input) {
  std::ifstream in(input, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 7 && line.compare(0, 6, "file '") == 0 && line.back() == '\'') {
      const std::string path = line.substr(6, line.size() - 7);
      line = "file '" + EscapeConcatPath(path) + "'";
    }
    out << line << '\n';
  }
  std::string pattern = std::string(input) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::string();
  const std::string text = out.str();
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += std::size_t(n);
  }
  close(fd);
  if (written != text.size()) {
    unlink(name.data());
    return std::string();
  }
  return std::string(name.data());
}

int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const bool search = args[0].find('/') == std::string::npos;
  const int rc = search ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

std::string FilePathArgument(const char* path) {
  // ffmpeg reads "-x" as an option and "name:rest" as an address of one of
  // its protocols; "./" in front keeps a relative path a plain file name.
  const std::string text = path ? path : "";
  if (text.empty() || text[0] == '/') return text;
  return "./" + text;
}

std::vector<std::string> MergeArguments(const std::string& program, const char* output,
                                        const char* input, const char* secondInput, int type) {
  // -nostdin: never wait for the terminal; -n: an existing output is never
  // overwritten, the join fails instead.
  if (type == 3)
    return {program, "-nostdin", "-n", "-i", FilePathArgument(input), "-i",
            FilePathArgument(secondInput), "-vcodec", "copy", "-acodec", "copy",
            FilePathArgument(output)};
  return {program, "-nostdin", "-n", "-f", "concat", "-safe", "0", "-i", FilePathArgument(input),
          "-c", "copy", FilePathArgument(output)};
}

int MergeFlvFilesImpl(const char* output, const char* input, const char* secondInput, int type) {
  if (type == 2) return 0;
  if (!output || !input || (type == 3 && !secondInput)) return -1;
  const std::string program = FfmpegProgram();
  if (type == 3) return RunProgram(MergeArguments(program, output, input, secondInput, 3));
  // Without the escaped copy ffmpeg would read quotes in names as the ends
  // of paths and could join the wrong files: the join fails instead.
  const std::string list = WriteEscapedList(input);
  if (list.empty()) return -1;
  const int status = RunProgram(MergeArguments(program, output, list.c_str(), secondInput, type));
  unlink(list.c_str());
  return status;
}

}  // namespace ostrelle
