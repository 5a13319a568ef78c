// Container identification and joining with the ffmpeg program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "ffprobe_json.h"
#include "plugin_test_util.h"

using namespace plugintest;

namespace {

std::string Header(const std::string& start, std::size_t size = 140) {
  std::string h = start;
  h.resize(size, '\0');
  return h;
}

std::string FragmentBootstrap() {
  std::string h(140, '\0');
  h.replace(4, 4, "abst");
  h.replace(47, 4, "asrt");
  h.replace(73, 4, "afrt");
  return h;
}

// Points the engine's executable directory at a folder for one test.
struct ExecutableDirScope {
  explicit ExecutableDirScope(const std::string& dir) { ostrelle::SetExecutableDirOverride(dir); }
  ~ExecutableDirScope() { ostrelle::SetExecutableDirOverride(""); }
};

// A stand-in ffmpeg that records its argument vector (one argument per
// NUL-terminated piece) and a copy of the file that follows the first "-i".
void WriteStandInFfmpeg(const std::string& dir, int exitCode = 0) {
  const std::string script =
      "#!/bin/sh\n"
      "out=\"$(dirname \"$0\")\"\n"
      "printf '%s\\0' \"$0\" > \"$out/argv.bin\"\n"
      "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out/argv.bin\"; done\n"
      "prev=\n"
      "for a in \"$@\"; do\n"
      "  if [ \"$prev\" = -i ]; then cat \"$a\" > \"$out/list.copy\" 2>/dev/null; break; fi\n"
      "  prev=$a\n"
      "done\n"
      "exit " + std::to_string(exitCode) + "\n";
  WriteFile(dir + "/ffmpeg", script);
  chmod((dir + "/ffmpeg").c_str(), 0755);
}

std::vector<std::string> RecordedArgs(const std::string& dir) {
  std::vector<std::string> args;
  const std::string data = ReadFile(dir + "/argv.bin");
  std::size_t start = 0;
  for (std::size_t i = 0; i < data.size(); ++i)
    if (data[i] == '\0') {
      args.push_back(data.substr(start, i - start));
      start = i + 1;
    }
  return args;
}

}  // namespace

TEST(OstrelleJoin, GetFileFormatTable) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    int result;
  } cases[] = {
      {"flv audio and video", Header(std::string("FLV\x01\x05", 5)), 1},
      {"flv video only", Header(std::string("FLV\x01\x01", 5)), 0},
      {"flv version 2", Header(std::string("FLV\x02\x05", 5)), 0},
      {"mp4", Header(std::string("\0\0\0\x18" "ftypisom", 12)), 3},
      {"short mp4 header", std::string("\0\0\0\x18" "ftyp", 8), 3},
      {"fragment bootstrap", FragmentBootstrap(), 2},
      {"bootstrap missing afrt", FragmentBootstrap().replace(73, 4, "xxxx"), 0},
      {"ten bytes", std::string("0123456789"), 0},
      {"empty", std::string(), 0},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("f.bin");
    WriteFile(path, c.bytes);
    EXPECT_EQ(GetFileFormat(const_cast<char*>(path.c_str())), c.result) << c.name;
  }
  std::string missing = dir.file("missing");
  EXPECT_EQ(GetFileFormat(const_cast<char*>(missing.c_str())), -1);
  EXPECT_EQ(GetFileFormat(nullptr), -1);
}

TEST(OstrelleJoin, ArgumentVectorsPassPathsLiterally) {
  TempDir exe;
  WriteStandInFfmpeg(exe.path());
  ExecutableDirScope scope(exe.path());
  TempDir work;
  const std::string marker = work.file("started");
  // Paths that a shell would split, expand or run.
  const std::vector<std::string> hostile = {
      "with space.mp4",
      "quote\"d.mp4",
      "$(touch " + marker + ").mp4",
      "`touch " + marker + "`.mp4",
      "it's.mp4",
      "semi;colon && touch " + marker + ".mp4",
      // Far longer than any fixed command buffer.
      std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f') + ".mp4",
  };
  const std::string program = exe.path() + "/ffmpeg";
  for (const std::string& name : hostile) {
    const std::string out = work.file("out " + name);
    const std::string video = work.file("v " + name);
    const std::string audio = work.file("a " + name);
    ASSERT_EQ(MergeFlvFiles(const_cast<char*>(out.c_str()), const_cast<char*>(video.c_str()),
                            const_cast<char*>(audio.c_str()), 3),
              0)
        << name;
    EXPECT_EQ(RecordedArgs(exe.path()),
              (std::vector<std::string>{program, "-nostdin", "-n", "-i", video, "-i", audio,
                                        "-vcodec", "copy", "-acodec", "copy", out}))
        << name;
    EXPECT_FALSE(FileExists(marker)) << name;
  }
}

TEST(OstrelleJoin, RelativePathsStayFileNames) {
  // Relative names that ffmpeg would take for an option or one of its
  // protocols reach it as file names in the current folder.
  TempDir exe;
  WriteStandInFfmpeg(exe.path());
  ExecutableDirScope scope(exe.path());
  const std::string program = exe.path() + "/ffmpeg";
  struct Case {
    std::string output, input, second;
    std::vector<std::string> args;
  } cases[] = {
      {"-y.mp4", "http://127.0.0.1:1/v.mp4", "pipe:0", {program, "-nostdin", "-n", "-i",
       "./http://127.0.0.1:1/v.mp4", "-i", "./pipe:0", "-vcodec", "copy", "-acodec", "copy", "./-y.mp4"}},
      {"sub/out.mp4", "/abs/v.mp4", "a b.m4a", {program, "-nostdin", "-n", "-i", "/abs/v.mp4", "-i",
       "./a b.m4a", "-vcodec", "copy", "-acodec", "copy", "./sub/out.mp4"}},
  };
  for (const Case& c : cases) {
    std::string output = c.output, input = c.input, second = c.second;
    ASSERT_EQ(MergeFlvFiles(output.data(), input.data(), second.data(), 3), 0) << c.output;
    EXPECT_EQ(RecordedArgs(exe.path()), c.args) << c.output;
  }
  // A relative list name: ffmpeg reads the escaped copy beside it, under a
  // name that stays a file name too.
  TempDir cwd;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);
  WriteFile(cwd.file("concat:list.txt"), "file 'a.flv'\r\n");
  std::string output = "-f", list = "concat:list.txt";
  EXPECT_EQ(MergeFlvFiles(output.data(), list.data(), nullptr, 0), 0);
  ASSERT_EQ(chdir(previous), 0);
  const std::vector<std::string> args = RecordedArgs(exe.path());
  ASSERT_EQ(args.size(), 12u);
  EXPECT_EQ(args[8].rfind("./concat:list.txt.", 0), 0u) << args[8];
  EXPECT_EQ(args[11], "./-f");
}

TEST(OstrelleJoin, ConcatJoinEscapesTheList) {
  TempDir exe;
  WriteStandInFfmpeg(exe.path());
  ExecutableDirScope scope(exe.path());
  TempDir work;  // its own path holds no quote
  // Segment names as they stand on disk, and as the concat list must carry
  // them: every quote escaped exactly once, whatever surrounds it.
  struct Row {
    std::string raw, escaped;
  } rows[] = {
      {"seg 0.flv", "seg 0.flv"},
      {"it's 1.flv", "it'\\''s 1.flv"},
      {"done'\\''2.flv", "done'\\''\\'\\'''\\''2.flv"},  // a name that looks escaped already
      {"''", "'\\'''\\''"},
      {"back\\slash.flv", "back\\slash.flv"},
  };
  const std::string list = work.file("my list.txt");
  // The list as the download page writes it: raw paths between quotes.
  std::string written, expected;
  for (const Row& row : rows) {
    written += "file '" + work.file(row.raw) + "'\r\n";
    expected += "file '" + work.file(row.escaped) + "'\n";
  }
  WriteFile(list, written);
  const std::string out = work.file("joined $(x).flv");
  for (int type : {0, 1, 5}) {
    ASSERT_EQ(MergeFlvFiles(const_cast<char*>(out.c_str()), const_cast<char*>(list.c_str()), nullptr,
                            type),
              0);
    const std::vector<std::string> args = RecordedArgs(exe.path());
    ASSERT_EQ(args.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 8),
              (std::vector<std::string>{exe.path() + "/ffmpeg", "-nostdin", "-n", "-f", "concat",
                                        "-safe", "0", "-i"}));
    EXPECT_EQ(args[9], "-c");
    EXPECT_EQ(args[10], "copy");
    EXPECT_EQ(args[11], out);
    // ffmpeg reads an escaped copy beside the list, removed afterwards.
    EXPECT_EQ(args[8].rfind(list + ".", 0), 0u) << args[8];
    EXPECT_FALSE(FileExists(args[8]));
    EXPECT_EQ(ReadFile(exe.path() + "/list.copy"), expected);
  }
}

TEST(OstrelleJoin, ConcatJoinFailsWhenTheEscapedListCannotBeWritten) {
  TempDir exe;
  WriteStandInFfmpeg(exe.path());
  ExecutableDirScope scope(exe.path());
  TempDir work;
  const std::string segment = work.file("it's.flv");
  WriteFile(segment, "data");
  // The escaped copy is named after the list plus seven characters; a list
  // name of 250 bytes leaves no room for it in the folder (a full or
  // read-only folder fails the same way, but not for root).
  struct Case {
    std::string listName;
    int expected;
    bool ffmpegRuns;
  } cases[] = {
      {std::string(250, 'l'), -1, false},
      {std::string(240, 'l'), 0, true},
  };
  for (const Case& c : cases) {
    const std::string list = work.file(c.listName);
    WriteFile(list, "file '" + segment + "'\r\n");
    remove((exe.path() + "/argv.bin").c_str());
    const std::string out = work.file("joined.flv");
    EXPECT_EQ(MergeFlvFiles(const_cast<char*>(out.c_str()), const_cast<char*>(list.c_str()),
                            nullptr, 0),
              c.expected)
        << c.listName.size();
    EXPECT_EQ(FileExists(exe.path() + "/argv.bin"), c.ffmpegRuns) << c.listName.size();
  }
}

TEST(OstrelleJoin, ResultsAndProgramChoice) {
  TempDir work;
  std::string out = work.file("o.mp4"), in = work.file("i.txt");
  WriteFile(in, "");
  // Type 2 runs nothing.
  {
    TempDir exe;
    WriteStandInFfmpeg(exe.path());
    ExecutableDirScope scope(exe.path());
    EXPECT_EQ(MergeFlvFiles(out.data(), in.data(), in.data(), 2), 0);
    EXPECT_FALSE(FileExists(exe.path() + "/argv.bin"));
  }
  // The program's wait status comes back unchanged.
  {
    TempDir exe;
    WriteStandInFfmpeg(exe.path(), 3);
    ExecutableDirScope scope(exe.path());
    const int status = MergeFlvFiles(out.data(), in.data(), in.data(), 3);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
  }
  // Nothing beside the executable and nothing on PATH: the join cannot start.
  {
    TempDir exe, emptyPath;
    ExecutableDirScope scope(exe.path());
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", emptyPath.path().c_str(), 1);
    EXPECT_EQ(ostrelle::FfmpegProgram(), "ffmpeg");
    EXPECT_EQ(MergeFlvFiles(out.data(), in.data(), in.data(), 3), -1);
    setenv("PATH", oldPath.c_str(), 1);
  }
  EXPECT_EQ(MergeFlvFiles(nullptr, in.data(), in.data(), 0), -1);
}

TEST(OstrelleJoin, RealJoinOfTwoSegments) {
  TempDir exe;  // no ffmpeg beside it: the one on PATH
  ExecutableDirScope scope(exe.path());
  TempDir work;
  // The second name holds '\'' as it stands: it is escaped like any other quote.
  const std::vector<std::string> segments = {work.file("it's part 1.mp4"),
                                             work.file("part $(2) '\\''.mp4")};
  for (const std::string& s : segments)
    ASSERT_EQ(testsupport::runProgram(
                  "ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc2=size=64x48:rate=10:duration=1", "-c:v", "libx264", "-pix_fmt",
                             "yuv420p", QString::fromStdString(s)}),
              0);
  const std::string list = work.file("list.txt");
  WriteFile(list, "file '" + segments[0] + "'\r\nfile '" + segments[1] + "'\r\n");
  std::string out = work.file("joined it's.mp4");
  ASSERT_EQ(MergeFlvFiles(out.data(), const_cast<char*>(list.c_str()), nullptr, 0), 0);
  const QJsonObject probe = testsupport::ffprobe(QString::fromStdString(out));
  const double duration = probe["format"].toObject()["duration"].toString().toDouble();
  EXPECT_NEAR(duration, 2.0, 0.25);
  EXPECT_EQ(GetFileFormat(out.data()), 3);
  // The output exists now: a second join refuses to overwrite it.
  const std::string before = ReadFile(out);
  EXPECT_NE(MergeFlvFiles(out.data(), const_cast<char*>(list.c_str()), nullptr, 0), 0);
  EXPECT_EQ(ReadFile(out), before);
}
