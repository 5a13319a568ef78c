// The script file: cipher, reading, parsing into scripts, choosing a script.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "plugin_test_util.h"

using namespace plugintest;
using ostrelle::tagScriptHeader;

TEST(OstrelleScriptCipher, IsItsOwnInverseAcrossBlocks) {
  // Sizes around the 4096-byte block boundary.
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 10000u}) {
    // Since 31 is odd, the fill runs through all 256 byte values in every 256 bytes: 7, 38, 69 and
    // so on. Each value, zero included, thus meets the key.
    std::string plain(size, '\0');
    for (std::size_t i = 0; i < size; ++i) plain[i] = char(i * 31 + 7);
    const std::string once = Encipher(plain);
    ASSERT_EQ(once.size(), size);
    // Comparing byte by byte shows that the same key applies at every position, with no change at
    // a block boundary; the round trip below could not show that alone.
    for (std::size_t i = 0; i < size; ++i)
      ASSERT_EQ(static_cast<unsigned char>(once[i]),
                static_cast<unsigned char>(plain[i]) ^ ostrelle::kScriptKey)
          << "size " << size << " byte " << i;
    EXPECT_EQ(Encipher(once), plain);
  }
}

// An empty file is a success with no scripts, while a missing file is an error; both leave the
// list null.
TEST(OstrelleScriptFile, ReadsDeciphersAndParsesTheFile) {
  TempDir dir;
  const std::string text = CrLf({"SITE \"example\"", "BEGIN", "VAR A = \"1\"", "END;"});
  WriteFile(dir.file("script.ent"), Encipher(text));
  WriteFile(dir.file("empty.ent"), "");
  struct Case {
    std::string path;
    int result;
    std::size_t scripts;
  } cases[] = {
      {dir.file("script.ent"), 0, 1},
      {dir.file("empty.ent"), 0, 0},
      {dir.file("missing.ent"), -1, 0},
  };
  for (const Case& c : cases) {
    tagScriptHeader* list = nullptr;
    EXPECT_EQ(ostrelle::ResolveScript(&list, c.path.c_str()), c.result) << c.path;
    std::size_t n = 0;
    for (auto* h = list; h; h = h->next) ++n;
    EXPECT_EQ(n, c.scripts) << c.path;
    if (list) {
      EXPECT_STREQ(list->pattern, "example");
      ASSERT_TRUE(list->firstLine && list->firstLine->text);
      EXPECT_STREQ(list->firstLine->text, "VAR A = \"1\"");
    }
    ostrelle::DestroyList(&list);
    EXPECT_EQ(list, nullptr);
  }
}

TEST(OstrelleScriptFile, FileNameComesFromTheExecutableDirectory) {
  // The override is global to the process. Clearing it first lets the real directory show, and
  // clearing it at the end keeps "/some/where" from reaching later tests.
  ostrelle::SetExecutableDirOverride("");
  const std::string real = ostrelle::ExecutableDir();
  EXPECT_EQ(real, REELWARDEN_TEST_BINARY_DIR);
  EXPECT_EQ(ostrelle::ScriptFilePath(), real + "/script.ent");
  ostrelle::SetExecutableDirOverride("/some/where");
  EXPECT_EQ(ostrelle::ScriptFilePath(), "/some/where/script.ent");
  ostrelle::SetExecutableDirOverride("");
}

TEST(OstrelleScriptFile, ExecutableDirectoryOfAnyLength) {
  // Nested folders make a path far longer than any fixed buffer would hold.
  TempDir root;
  std::string dir = root.path();
  for (int i = 0; i < 12; ++i) {
    // Each level adds 201 characters, a slash and 200 letters, so twelve levels add 2412 and pass
    // the 2400 checked below. A single name of 200 stays within the usual 255-byte limit for a
    // path component.
    dir += "/" + std::string(200, char('a' + i));
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  }
  ASSERT_GT(dir.size(), 2400u);
  const std::string program = dir + "/probe";
  // The probe reports the directory of its own executable, so a copy has to sit in the deep
  // folder; running the built one would report the build directory.
  WriteFile(program, ReadFile(std::string(REELWARDEN_TEST_BINARY_DIR) + "/ostrelle_exe_dir_probe"));
  // WriteFile creates an ordinary file, so the execute bit has to be set before the shell can
  // start it.
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  // Run it from inside the folder: the path itself is too long for the kernel
  // to take as a program name, the relative one is not.
  std::string output;
  const std::string command = "cd '" + dir + "' && ./probe";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // pclose returns the wait status of the shell. Because of the "&&", 0 means that both the cd and
  // the probe succeeded.
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(output, dir + "\n");
}

struct ParseCase {
  const char* name;
  std::string text;
  std::vector<std::pair<const char*, std::vector<std::string>>> scripts;  // pattern ("" = none), lines
};

// The markers SITE, BEGIN and END; count only at the start of a line, and what stands outside a
// BEGIN block is dropped, apart from the SITE pattern. A line ends at LF and loses at most one CR
// before it, so "GH\r\r\n" is stored as "GH\r". The pattern runs from the first quote to the last
// one on the line, which makes a"b out of "a"b" x.
TEST(OstrelleScriptParser, BuildsScriptsFromTheGrammar) {
  const ParseCase cases[] = {
      {"plain script", CrLf({"SITE \"a.com\"", "BEGIN", "VAR X = \"1\"", "  GOTO L;", "END;"}),
       {{"a.com", {"VAR X = \"1\"", "  GOTO L;"}}}},
      {"lines outside scripts are ignored",
       CrLf({"junk", "SITE \"p\"", "more junk", "BEGIN", "L1", "END;", "after"}), {{"p", {"L1"}}}},
      {"last line without line end keeps its last byte",
       "SITE \"p\"\r\nBEGIN\r\nVAR A = B", {{"p", {"VAR A = B"}}}},
      {"only a CR is stripped", "SITE \"p\"\nBEGIN\nABC\nDEF\r\nGH\r\r\n", {{"p", {"ABC", "DEF", "GH\r"}}}},
      {"empty line stays empty", CrLf({"SITE \"p\"", "BEGIN", "A", "", "B", "END;"}),
       {{"p", {"A", "", "B"}}}},
      {"two BEGIN after one SITE share the pattern",
       CrLf({"SITE \"p\"", "BEGIN", "A", "END;", "BEGIN", "B", "END;"}), {{"p", {"A"}}, {"p", {"B"}}}},
      {"indented BEGIN is a statement inside a script",
       CrLf({"SITE \"p\"", "BEGIN", " BEGIN", "END;", " BEGIN", "X"}), {{"p", {" BEGIN"}}}},
      {"BEGIN without END collects to the end", CrLf({"SITE \"p\"", "BEGIN", "A", "B"}),
       {{"p", {"A", "B"}}}},
      {"pattern up to the last quote", CrLf({"SITE \"a\"b\" x", "BEGIN", "END;"}), {{"a\"b", {}}}},
      {"SITE line with a single quote has no pattern", CrLf({"SITE \"", "BEGIN", "END;"}),
       {{"", {}}}},
      {"SITE line shorter than its pattern start", CrLf({"SITE\"", "BEGIN", "END;"}), {{"", {}}}},
      {"BEGIN without SITE has no pattern", CrLf({"BEGIN", "A", "END;"}), {{"", {"A"}}}},
  };
  for (const ParseCase& c : cases) {
    ScriptList list(c.text);
    ASSERT_EQ(list.size(), c.scripts.size()) << c.name;
    for (std::size_t i = 0; i < c.scripts.size(); ++i) {
      tagScriptHeader* h = list.at(i);
      const char* want = c.scripts[i].first;
      // An empty expectation stands for a null pattern, not for an empty one. The difference
      // matters to FindScript, which never picks a null pattern but matches an empty one against
      // any text.
      if (*want)
        EXPECT_STREQ(h->pattern, want) << c.name;
      else
        EXPECT_EQ(h->pattern, nullptr) << c.name;
      EXPECT_EQ(list.lines(h), c.scripts[i].second) << c.name;
    }
  }
}

// Twenty-five lines need three batches of ten, so 30 nodes exist while lineCount stays at 25. The
// five spare nodes have no text, which is how a walk over the lines knows where to stop.
TEST(OstrelleScriptParser, AllocatesLineNodesTenAtATime) {
  std::vector<std::string> lines = {"SITE \"p\"", "BEGIN"};
  for (int i = 0; i < 25; ++i) lines.push_back("L" + std::to_string(i));
  lines.emplace_back("END;");
  ScriptList list(CrLf(lines));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.head->lineCount, 25u);
  EXPECT_EQ(list.head->growStep, 10);
  EXPECT_EQ(ostrelle::AllocatedNodeCount(list.head), 30u);
  EXPECT_EQ(list.lines(list.head).size(), 25u);
  // currentLine points to the last line filled in, not to the next spare node.
  EXPECT_STREQ(list.head->currentLine->text, "L24");
}

TEST(OstrelleScriptParser, FindScriptMatchesPatternsInFileOrder) {
  ScriptList list(CrLf({"BEGIN", "END;", "SITE \"abc\"", "BEGIN", "END;", "SITE \"b\"", "BEGIN",
                        "END;", "SITE \"\"", "BEGIN", "END;"}));
  ASSERT_EQ(list.size(), 4u);
  struct {
    const char* text;
    int index;  // -1: none
  } cases[] = {
      {"http://x/abc", 1}, {"http://x/ABC", 3}, {"b", 2}, {"zzz", 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ostrelle::FindScript(list.head, c.text), c.index < 0 ? nullptr : list.at(c.index))
        << c.text;
  EXPECT_EQ(ostrelle::FindScript(list.head, nullptr), nullptr);
  EXPECT_EQ(ostrelle::FindScript(nullptr, "abc"), nullptr);
  // The script without a pattern (first) is never chosen, even for empty text.
  EXPECT_EQ(ostrelle::FindScript(list.head, ""), list.at(3));
}

// MemeryCopy copies at most the given number of bytes, stops at the end of the source and adds a
// terminator: 3 of "abcdef" gives "abc", 5 of "ab" gives "ab". A null source gives an empty string
// that still has to be freed.
TEST(OstrelleScriptParser, MemoryHelpers) {
  char* out = nullptr;
  ASSERT_EQ(ostrelle::MemeryCopy(&out, "abcdef", 3), 0);
  EXPECT_STREQ(out, "abc");
  free(out);
  ASSERT_EQ(ostrelle::MemeryCopy(&out, "ab", 5), 0);
  EXPECT_STREQ(out, "ab");
  free(out);
  ASSERT_EQ(ostrelle::MemeryCopy(&out, nullptr, 2), 0);
  EXPECT_STREQ(out, "");
  // The last two arguments are the offset to write at and the number of bytes. The block may move
  // as it grows, so the returned pointer replaces the old one and out must not be used or freed
  // after this.
  char* grown = ostrelle::ReMemeryCopy(out, "xyz", 0, 3);
  EXPECT_STREQ(grown, "xyz");
  grown = ostrelle::ReMemeryCopy(grown, "12", 3, 2);
  EXPECT_STREQ(grown, "xyz12");
  // FreeBuffer takes the address of a void pointer so that it can reset it; a char** does not
  // convert to that, hence the extra variable.
  void* buffer = grown;
  ostrelle::FreeBuffer(&buffer);
  EXPECT_EQ(buffer, nullptr);
}

TEST(OstrelleScriptFile, ShippedFileIsTheEncipheredScripts) {
  // The build enciphers the plain scripts, in the listed order, into script.ent.
  std::string plain;
  std::string list = OSTRELLE_SCRIPT_LIST;
  // The list holds paths separated by '|'. For the last piece end is set to the size, so start
  // becomes size + 1 and the loop stops; with "a|b" start takes the values 0, 2 and 4.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find('|', start);
    if (end == std::string::npos) end = list.size();
    plain += ReadFile(list.substr(start, end - start));
    start = end + 1;
  }
  // ReadFile returns nothing for a wrong path, so without this check an empty plain text could
  // match an empty script.ent.
  ASSERT_FALSE(plain.empty());
  const std::string shipped = ReadFile(std::string(REELWARDEN_RUNTIME_DIR) + "/script.ent");
  // Enciphering the shipped bytes a second time gives back the plain text.
  EXPECT_EQ(Encipher(shipped), plain);
  // The scripts are stored with CR LF lines, as the parser expects.
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // The parser would also take a bare LF, so the parse below could not reveal a line stored
    // without its CR.
    if (plain[i] == '\n') {
      ASSERT_TRUE(i > 0 && plain[i - 1] == '\r') << "line end at byte " << i;
    }
  }
  ScriptList scripts(plain);
  // This has to stop the test on a mismatch, because at() returns null past the end and the checks
  // below read through it.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_STREQ(scripts.at(0)->pattern, "youtubelogin");
  // FindScript takes the first match and "://" occurs in every full URL, so a script placed after
  // this one would not be reached for such a URL.
  EXPECT_STREQ(scripts.at(2)->pattern, "://");  // the catch-all comes last
}
