// Path, file, string and time utilities as case tables.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/fileutil.h"

namespace {
// Turns UTF-8 text into a wide string, so one case table can feed both the narrow and the wide
// form of a function.
std::wstring W(const char* text) { return QString::fromUtf8(text).toStdWString(); }
}  // namespace

TEST(FileUtil, Trim) {
  // Spaces, tabs and line ends go from both ends while inner spaces stay, and text made of nothing
  // else becomes empty. Null counts as empty text.
  const struct { const char* in; const char* out; } cases[] = {
      {"  a b \t\r\n", "a b"}, {"\n\r\t ", ""}, {"", ""}, {"x", "x"}, {"\ta\n", "a"}};
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.out) << c.in;
    EXPECT_EQ(wcstrim(W(c.in).c_str()), W(c.out)) << c.in;
  }
  EXPECT_EQ(trim(nullptr), "");
  EXPECT_EQ(wcstrim(nullptr), L"");
}

TEST(FileUtil, CompareNoCase) {
  EXPECT_TRUE(CompareNoCase(".MP4", ".mp4"));
  // Letters beyond ASCII fold as well, so the narrow form has to read its bytes as UTF-8 rather
  // than compare them one at a time.
  EXPECT_TRUE(CompareNoCase("Ärger", "äRGER"));
  EXPECT_FALSE(CompareNoCase(".mp4", ".mp3"));
  EXPECT_TRUE(CompareNoCaseW(L"Straße", L"STRASSE"));  // toUpper folds ß to SS
  EXPECT_FALSE(CompareNoCaseW(L"a", L"ab"));
}

TEST(FileUtil, PathPieces) {
  // Folder and name always join up to the original path, because the folder keeps its closing
  // separator. Either slash separates, and the last one decides, but one at position 0 does not
  // split: "/c.txt" is all name. The extension includes its dot and is taken from the name alone,
  // so "dir.old/file" has none, and neither has ".hidden", whose dot comes first.
  const struct {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"a/b/c.txt", "a/b/", "c.txt", ".txt"},
      {"/c.txt", "", "/c.txt", ".txt"},
      {"movie.mp4", "", "movie.mp4", ".mp4"},
      {"dir.old/file", "dir.old/", "file", ""},
      {".hidden", "", ".hidden", ""},
      {"a\\b\\c.tar.gz", "a\\b\\", "c.tar.gz", ".gz"},
      {"mixed/dir\\name.x", "mixed/dir\\", "name.x", ".x"},
      {"folder/", "folder/", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFilePathA(c.path), c.dir);
    EXPECT_EQ(ExtractFilePathW(W(c.path).c_str()), W(c.dir));
    EXPECT_EQ(ExtractFileNameA(c.path), c.name);
    EXPECT_EQ(ExtractFileNameW(W(c.path).c_str()), W(c.name));
    EXPECT_EQ(ExtractFileExtA(c.path), c.ext);
    EXPECT_EQ(ExtractFileExt(W(c.path).c_str()), W(c.ext));
  }
  EXPECT_EQ(ExtractFilePathA(nullptr), "");
  EXPECT_EQ(ExtractFileNameW(nullptr), L"");
  // The drive is the text up to and including the colon, and is empty when there is no colon. The
  // 5000-letter case shows that the result is not cut to a fixed buffer length.
  EXPECT_EQ(ExtractFileDrive(L"C:\\dir\\x"), L"C:");
  EXPECT_EQ(ExtractFileDrive(L"/no/drive"), L"");
  EXPECT_EQ(ExtractFileDrive(std::wstring(5000, L'a').append(L":b").c_str()),
            std::wstring(5000, L'a').append(L":"));
}

TEST(FileUtil, ValidFileName) {
  // Blanks are refused at either end of the text and beside a separator, but allowed inside a
  // name. A colon passes in "C:\x" and not in "ab:c". Empty text is valid although null is not.
  const struct { const wchar_t* name; bool valid; } cases[] = {
      {L"C:\\x", true},      {L"ab:c", false},      {L" lead", false},
      {L"trail ", false},    {L"a/ b", false},      {L"a /b", false},
      {L"a\\\tb", false},    {L"in side", true},    {L"", true},
      {L"what?", false},     {L"a|b", false},       {L"\"q\"", false},
      {L"a*b", false},       {L"<a>", false},       {L"dir/sub\\file.txt", true},
      {L"x\n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ValidFileName(c.name), c.valid) << QString::fromWCharArray(c.name).toStdString();
  EXPECT_FALSE(ValidFileName(nullptr));
}

TEST(FileUtil, MillisecondsToText) {
  // 3723004 is 3600000 + 120000 + 3000 + 4, hence 01:02:03.004. Without milliseconds the rest is
  // cut off, not rounded: 59999 shows 59 seconds. Negative times show as zero.
  const struct { long long ms; bool withMs; const char* text; } cases[] = {
      {3723004, true, "01:02:03.004"}, {0, false, "00:00:00"},     {0, true, "00:00:00.000"},
      {-5, false, "00:00:00"},         {999, true, "00:00:00.999"}, {59999, false, "00:00:59"},
      {3600000, false, "01:00:00"},    {36000000, false, "10:00:00"},
      {360000000, false, "100:00:00"},  // the tens of hours are not limited to one digit
  };
  for (const auto& c : cases) EXPECT_EQ(Ms2String(c.ms, c.withMs), c.text) << c.ms;
}

TEST(FileUtil, TextToMilliseconds) {
  // Digits after the dot are a count of milliseconds, not a decimal fraction, so "2.5" is 2000 + 5
  // = 2005. A lone field is seconds, two are minutes and seconds, and a fourth is ignored.
  // Saturation also covers the scaling: 9223372036854775 fits in 64 bits, but times 60000 it does
  // not.
  const struct { const char* text; long long ms; } cases[] = {
      {"1:02:03.4", 3723004}, {"90", 90000},        {"1:30", 90000},
      {"01:02:03", 3723000},  {"2.5", 2005},        {"", 0},
      {":30", 0},         {"5:", 5000},         {"1:2:3:4", 3723000},
      {"10.", 10000},         {"abc", 0},
      // Fields too long for 64 bits saturate instead of wrapping.
      {"99999999999999999999:00:00", LLONG_MAX}, {"9223372036854775:00", LLONG_MAX},
      {"-9223372036854775:00", LLONG_MIN},         {"1:9223372036854775807", LLONG_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(String2Ms(c.text), c.ms) << c.text;
  EXPECT_EQ(String2Ms(nullptr), 0);
}

TEST(FileUtil, AdjustFileSizeFollowsSizeText) {
  // 1536 / 1024 is 1.50. The size is treated as unsigned, so -1 becomes 2^64 - 1 bytes, which
  // divided by 2^30 rounds to 17179869184.00.
  EXPECT_EQ(AdjustFileSize(1536), L"1.50KB");
  EXPECT_EQ(AdjustFileSize(0), L"0.00B");
  EXPECT_EQ(AdjustFileSize(-1), L"17179869184.00GB");
}

TEST(FileUtil, FilesAndFolders) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/data.bin";
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("12345");
  // Closing flushes the buffered bytes to disk; without it the size read below could still be 0.
  out.close();
  const std::wstring wfile = file.toStdWString();
  EXPECT_TRUE(FileExistW(wfile.c_str()));
  EXPECT_TRUE(FileExist(file.toUtf8().constData()));
  EXPECT_TRUE(FileReadable(wfile.c_str()));
  // Has to run before the size check, which then proves that probing for write access did not
  // truncate the file.
  EXPECT_TRUE(FileWritable(wfile.c_str()));
  EXPECT_EQ(GetFileSize(wfile.c_str()), 5u) << "the writability test keeps the contents";
  EXPECT_TRUE(DirectoryExist(dir.path().toStdWString().c_str()));
  EXPECT_FALSE(DirectoryExist(L""));
  EXPECT_FALSE(FileExistW(L""));
  EXPECT_FALSE(FileWritable((dir.path() + "/absent").toStdWString().c_str()));
  // A missing file reports size 0, the same as an empty one, so the size alone cannot tell them
  // apart.
  EXPECT_EQ(GetFileSize((dir.path() + "/absent").toStdWString().c_str()), 0u);

  // Both forms have to create the missing parent folders too, not just the last one.
  createPath((dir.path() + "/x/y/z").toStdWString().c_str());
  createPathA((dir.path() + "/p/q").toUtf8().constData());
  EXPECT_TRUE(QDir(dir.path() + "/x/y/z").exists());
  EXPECT_TRUE(QDir(dir.path() + "/p/q").exists());
}

TEST(FileUtil, ExpandAndCollapseAgainstTheApplicationFolder) {
  const QString app = QCoreApplication::applicationDirPath();
  // The two functions use different bases: expanding starts from the application folder,
  // collapsing from its parent. They are therefore not inverses: "sub/file.txt" expands into the
  // application folder, and collapsing that result puts the application folder's name in front.
  const QString parent = app.left(app.lastIndexOf('/'));
  const QString appName = app.mid(app.lastIndexOf('/') + 1);
  EXPECT_EQ(GetAppCurPath(), app.toStdWString());
  EXPECT_EQ(ExpandFileName(L"sub/file.txt"), (app + "/sub/file.txt").toStdWString());
  EXPECT_EQ(ExpandFileName(L"/abs/file"), L"/abs/file");

  const struct { QString path; QString collapsed; } cases[] = {
      {parent, "."},
      {parent + "/", "."},
      {app + "/file.txt", appName + "/file.txt"},
      {parent + "/other/file", "other/file"},
      {QString(parent).replace('/', '\\') + "\\x", "x"},
      {"relative/path", "relative/path"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CollapseFileName(c.path.toStdWString().c_str()), c.collapsed.toStdWString())
        << c.path.toStdString();
  // A path beside the base climbs out of it once for each folder left.
  const QString grand = parent.left(parent.lastIndexOf('/'));
  // With the application in /w/build/tests the base is /w/build, and /w/elsewhere/f needs one step
  // up. When the base lies directly under the root, the folder above it comes out as an empty
  // string and the case is skipped.
  if (!grand.isEmpty()) {
    EXPECT_EQ(CollapseFileName((grand + "/elsewhere/f").toStdWString().c_str()),
              L"../elsewhere/f");
  }
}

TEST(FileUtil, AppDataPathStandsInTheHomeFolderWithoutALoginName) {
  // Test processes run without a terminal, where getlogin() has no answer.
  EXPECT_EQ(GetAppDataPath(),
            (QDir::homePath() + "/Library/Application Support/MobileSync/Backup").toStdString());
}

TEST(FileUtil, RandomStrIsRepeatableAndFromTheAlphabet) {
  const std::wstring first = RandomStr(8);
  // The shorter text equals the start of the longer one, so each call begins the same sequence
  // again instead of carrying on from the last call. Zero and negative lengths give empty text.
  EXPECT_EQ(first.size(), 8u);
  EXPECT_EQ(RandomStr(8), first);
  EXPECT_EQ(RandomStr(4), first.substr(0, 4));
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](wchar_t c) {
    return std::wcschr(L"0123456789_abcdefghijklmnopqrstuvwxyz", c) != nullptr;
  }));
  EXPECT_EQ(RandomStr(0), L"");
  EXPECT_EQ(RandomStr(-3), L"");
}

TEST(FileUtil, StrlwrLowersTheWholeText) {
  // A writable array, not a literal, because the text is changed in place and the same pointer is
  // returned.
  char text[] = "Hello World ÄB";
  EXPECT_EQ(strlwr(text), text);
  EXPECT_STREQ(text, "hello world Äb");  // bytes above ASCII stay as they are
  EXPECT_EQ(strlwr(nullptr), nullptr);
}

TEST(FileUtil, OverReadFilesFindsByExtensionRecursively) {
  QTemporaryDir dir;
  const QString root = dir.path();
  for (const char* name : {"a.mp4", "b.MP4", "c.avi", "sub/d.mp4", "sub/deeper/e.Mp4", "sub/f.txt"}) {
    const QString path = root + "/" + name;
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    // Opening for writing is enough to create the empty file, which is closed when f goes out of
    // scope.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // A link back to the top must not send the search round in circles.
  QFile::link(root, root + "/sub/loop");

  // The entry already present must survive: results are appended to the caller's list, not put in
  // its place.
  std::vector<std::string> files{"kept"};
  // Blanks around the folder are trimmed before the search, and the extension is matched without
  // regard to case.
  OverReadFiles(("  " + root + "  ").toUtf8().constData(), files, "*.mp4", false);
  // Folder listings come in no guaranteed order, so the found paths are sorted before comparing.
  // The sort starts after the first entry to leave "kept" in its place.
  std::sort(files.begin() + 1, files.end());
  const std::string r = root.toStdString();
  EXPECT_EQ(files, (std::vector<std::string>{"kept", r + "/a.mp4", r + "/b.MP4", r + "/sub/d.mp4",
                                             r + "/sub/deeper/e.Mp4"}));

  std::vector<std::string> none;
  OverReadFiles(root.toUtf8().constData(), none, "mp4", true);  // no '.' in the filter
  EXPECT_TRUE(none.empty());
}
