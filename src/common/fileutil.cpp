/*
 * Helpers for path text, file checks, time strings and folder scans. Narrow and wide variants
 * share the templates at the top, so a change there reaches both. File and folder work goes
 * through Qt, with narrow paths read as UTF-8. Pointers are checked for null before use, and no
 * function keeps changing state between calls.
 */
#include "fileutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <climits>
#include <cstring>
#include <random>

#include "qianyutil.h"

namespace {


// Narrows the half-open range [first, last) from both ends: "  a b\n" ends with first 2 and last
// 5, giving "a b". All-blank text leaves the range empty.
template <typename Char>
std::basic_string<Char> trimmed(const Char* text) {
  if (!text) return {};
  std::basic_string<Char> s(text);
  auto isBlank = [](Char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  size_t first = 0;
  while (first < s.size() && isBlank(s[first])) ++first;
  size_t last = s.size();
  while (last > first && isBlank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

template <typename Char>
bool isSeparator(Char c) {
  return c == '/' || c == '\\';
}

// The index is signed so that the loop can run below 0. "a/b\c" gives 3, as both slash kinds
// count.
template <typename Char>
long lastSeparator(const std::basic_string<Char>& s) {
  for (long i = static_cast<long>(s.size()) - 1; i >= 0; --i)
    if (isSeparator(s[i])) return i;
  return -1;
}

// The result keeps its trailing separator: "dir/a.txt" gives "dir/". This and fileName split at
// the same place, so the two results joined give the input back; a change to one condition needs
// the other.
template <typename Char>
std::basic_string<Char> filePath(const Char* path) {
  if (!path) return {};
  const std::basic_string<Char> s(path);
  const long sep = lastSeparator(s);
  if (sep <= 0) return {};
  return s.substr(0, sep + 1);
}

template <typename Char>
std::basic_string<Char> fileName(const Char* path) {
  if (!path) return {};
  const std::basic_string<Char> s(path);
  const long sep = lastSeparator(s);
  if (sep <= 0) return s;
  return s.substr(sep + 1);
}

// The result includes the dot, and only the last one counts: "a.tar.gz" gives ".gz". A dot before
// the last separator belongs to a folder, so "v1.2/readme" gives nothing.
template <typename Char>
std::basic_string<Char> fileExt(const Char* path) {
  if (!path) return {};
  const std::basic_string<Char> s(path);
  const size_t dot = s.rfind(Char('.'));
  if (dot == std::basic_string<Char>::npos || dot == 0) return {};
  if (static_cast<long>(dot) < lastSeparator(s)) return {};
  return s.substr(dot);
}

QString fromWide(const wchar_t* text) { return text ? QString::fromWCharArray(text) : QString(); }
QString fromWide(const std::wstring& text) { return QString::fromStdWString(text); }

// Leading decimal digits (with an optional sign) as a number; 0 when none.
long long leadingNumber(const std::string& text) {
  // strtoll clamps a number beyond 64 bits to the nearest limit, so String2Ms still sees an
  // overflow when it multiplies.
  return text.empty() ? 0 : std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

std::string trim(const char* text) { return trimmed(text); }
std::wstring wcstrim(const wchar_t* text) { return trimmed(text); }

bool CompareNoCase(std::string a, std::string b) {
  return QString::fromUtf8(a.c_str()).toUpper() == QString::fromUtf8(b.c_str()).toUpper();
}

bool CompareNoCaseW(std::wstring a, std::wstring b) {
  return fromWide(a).toUpper() == fromWide(b).toUpper();
}

std::wstring ExtractFilePathW(const wchar_t* path) { return filePath(path); }
std::string ExtractFilePathA(const char* path) { return filePath(path); }

// Takes all up to and including the first colon, "C:\a" giving "C:"; empty without a colon.
std::wstring ExtractFileDrive(const wchar_t* path) {
  if (!path) return {};
  const std::wstring s(path);
  const size_t colon = s.find(L':');
  return colon == std::wstring::npos ? std::wstring() : s.substr(0, colon + 1);
}

std::wstring ExtractFileNameW(const wchar_t* path) { return fileName(path); }
std::string ExtractFileNameA(const char* path) { return fileName(path); }
std::string ExtractFileExtA(const char* path) { return fileExt(path); }
std::wstring ExtractFileExt(const wchar_t* path) { return fileExt(path); }

bool FileExistW(const wchar_t* path) {
  return path && *path && QFile::exists(fromWide(path));
}

bool FileExist(const char* path) {
  return path && *path && QFile::exists(QString::fromUtf8(path));
}

bool DirectoryExist(const wchar_t* path) {
  // The test for empty text matters: QDir takes an empty path as the current folder, which would
  // count as existing.
  return path && *path && QDir(fromWide(path)).exists();
}

bool FileReadable(const wchar_t* path) {
  if (!FileExistW(path)) return false;
  QFile file(fromWide(path));
  return file.open(QIODevice::ReadOnly);
}

bool FileWritable(const wchar_t* path) {
  // Needed before the open below, because ReadWrite would create a missing file.
  if (!FileExistW(path)) return false;
  QFile file(fromWide(path));
  // ReadWrite neither truncates nor moves anything: the contents stay as they were.
  return file.open(QIODevice::ReadWrite);
}

// Accepts whole paths, not just names: separators pass, and a colon may stand only at index 1, as
// in "C:\a". Blanks are refused at either end and beside a separator, so "a /b" fails.
bool ValidFileName(const wchar_t* name) {
  if (!name) return false;
  const std::wstring s(name);
  auto isBlank = [](wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r' || c == L' '; };
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    const wchar_t c = s[i];
    if (std::wcschr(L"\"*<>?|", c)) return false;
    if (c == L':' && i != 1) return false;
    if (isBlank(c)) {
      if (i == 0 || i == n - 1) return false;
      // Both neighbours exist, since blanks at the first and last index have already returned.
      if (isSeparator(s[i - 1]) || isSeparator(s[i + 1])) return false;
    }
  }
  return true;
}

// Builds each field digit by digit: 3723004 ms gives "01:02:03.004". Only the leading hour digit
// is unbounded, so 100 hours print as "100:00:00". Zero and negative times print as zero.
std::string Ms2String(long long ms, bool withMs) {
  if (ms <= 0) return withMs ? "00:00:00.000" : "00:00:00";
  const long long s = ms / 1000;
  const long long hours = s / 3600;
  const long long minutes = (s / 60) % 60;
  const long long seconds = s % 60;
  char text[64];
  if (withMs) {
    const long long milli = ms % 1000;
    std::snprintf(text, sizeof text, "%lld%lld:%lld%lld:%lld%lld.%lld%lld%lld", s / 36000,
                  hours % 10, minutes / 10, minutes % 10, seconds / 10, seconds % 10,
                  milli / 100, milli / 10 % 10, milli % 10);
  } else {
    std::snprintf(text, sizeof text, "%lld%lld:%lld%lld:%lld%lld", s / 36000, hours % 10,
                  minutes / 10, minutes % 10, seconds / 10, seconds % 10);
  }
  return text;
}

// Cuts off up to two leading fields at colons, then splits the rest at the dot. "01:02:03.004"
// becomes 3600000 + 120000 + 3000 + 4 = 3723004. With one colon the field is minutes, so "02:03"
// gives 123000; with none the text is seconds.
long long String2Ms(const char* text) {
  if (!text) return 0;
  const std::string input(text);
  const long last = static_cast<long>(input.size()) - 1;
  std::string rest = input;
  std::vector<std::string> fields;
  // Positions inside what remains are checked against the whole input's length.
  for (int i = 0; i < 2; ++i) {
    const size_t colon = rest.find(':');
    if (colon == std::string::npos || colon < 1 || static_cast<long>(colon) >= last) break;
    fields.push_back(rest.substr(0, colon));
    rest = rest.substr(colon + 1);
  }
  std::string seconds = rest;
  std::string milli;
  const size_t dot = rest.find('.');
  if (dot != std::string::npos && dot >= 1 && static_cast<long>(dot) < last) {
    seconds = rest.substr(0, dot);
    milli = rest.substr(dot + 1);
  }
  // Fields come from user text: a field too long for 64 bits saturates
  // instead of wrapping into a negative or arbitrary time.
  std::vector<std::pair<std::string, long long>> terms;
  if (fields.size() == 2) {
    terms.emplace_back(fields[0], 3600000);
    terms.emplace_back(fields[1], 60000);
  } else if (fields.size() == 1) {
    terms.emplace_back(fields[0], 60000);
  }
  terms.emplace_back(seconds, 1000);
  terms.emplace_back(milli, 1);
  long long result = 0;
  for (const auto& [field, unit] : terms) {
    long long part = 0;
    const long long value = leadingNumber(field);
    // The sign of the value picks the limit: a seconds field of twenty nines is clamped to
    // LLONG_MAX, overflows when multiplied by 1000 and returns LLONG_MAX.
    if (__builtin_mul_overflow(value, unit, &part) || __builtin_add_overflow(result, part, &result))
      return (value < 0) ? LLONG_MIN : LLONG_MAX;
  }
  return result;
}

std::wstring AdjustFileSize(long long bytes) {
  return QIAnyUtil::size2String(static_cast<unsigned long long>(bytes)).toStdWString();
}

// A missing file and an empty one both give 0.
unsigned long long GetFileSize(const wchar_t* path) {
  if (!FileExistW(path)) return 0;
  return static_cast<unsigned long long>(QFile(fromWide(path)).size());
}

std::string GetAppDataPath() {
  // The user's home stands where the login name's folder stood; a missing
  // login name (no terminal) no longer breaks the path.
  return (QDir::homePath() + "/Library/Application Support/MobileSync/Backup").toStdString();
}

// Missing parents are created too. The result is dropped, so callers that depend on the folder
// must check for it.
void createPath(const wchar_t* path) {
  if (path && *path) QDir().mkpath(fromWide(path));
}

void createPathA(const char* path) {
  if (path && *path) QDir().mkpath(QString::fromUtf8(path));
}

std::wstring GetAppCurPath() { return QCoreApplication::applicationDirPath().toStdWString(); }

// Relative paths are resolved against the executable's folder, not the current one; absolute paths
// keep their place.
std::wstring ExpandFileName(const wchar_t* path) {
  if (!path || !*path) return {};
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(fromWide(path)).toStdWString();
}

// Makes a path relative to the parent of the executable's folder. With the program in
// "/opt/app/bin" the base is "/opt/app/"; "/opt/data/x" shares "/opt/", leaves "data/x", and the
// one slash left in "app/" adds one step up: "../data/x".
std::wstring CollapseFileName(const wchar_t* path) {
  if (!path || !*path) return {};
  const QString appDir = QCoreApplication::applicationDirPath();
  const QString base = appDir.left(appDir.lastIndexOf('/') + 1);
  const QString original = fromWide(path);
  const QString target = QString(original).replace('\\', '/');
  const QString from = QString(base).replace('\\', '/');

  int common = 0;
  while (common < target.size() && common < from.size() && target[common] == from[common])
    ++common;
  // Steps back to a whole folder name, since "/opt/application" and "/opt/app/" also agree in the
  // letters "app".
  const int lastCommonSlash = target.left(common).lastIndexOf('/');
  if (lastCommonSlash < 0) return original.toStdWString();
  // The base named without its trailing slash; the steps below would turn it into "../app".
  if (target + '/' == from) return L".";

  QString result = target.mid(lastCommonSlash + 1);
  const int ups = from.mid(lastCommonSlash + 1).count('/');
  for (int i = 0; i < ups; ++i) result.prepend("../");
  if (result.isEmpty()) result = ".";
  return result.toStdWString();
}

std::wstring RandomStr(int length) {
  static const wchar_t kAlphabet[] = L"0123456789_abcdefghijklmnopqrstuvwxyz";
  if (length < 1) return {};
  // A fresh generator with the fixed seed 1 on every call: equal lengths give
  // equal strings, and no process-wide random state is touched.
  std::minstd_rand generator(1);
  std::wstring result;
  result.reserve(static_cast<size_t>(length));
  // The alphabet has 37 characters, so the remainder stays inside it. As the sequence always
  // starts alike, a shorter result is the beginning of a longer one.
  for (int i = 0; i < length; ++i) result.push_back(kAlphabet[generator() % 37]);
  return result;
}

char* strlwr(char* text) {
  if (!text) return text;
  // The cast to unsigned char is required: tolower is undefined for negative values other than
  // EOF.
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return text;
}

namespace {
std::string extensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Walks the tree depth first and appends matches in whatever order the file system lists them.
// Hidden entries are left out, as QDir::Hidden is not requested. Extensions match regardless of
// case.
void collectFiles(const QString& folder, std::vector<std::string>& files,
                  const std::string& wantedExt) {
  const QDir dir(folder);
  const QStringList entries =
      dir.entryList(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (const QString& entry : entries) {
    const QFileInfo info(dir.absoluteFilePath(entry));
    if (info.isDir()) {
      // A link to a folder could lead back to an ancestor and never end.
      if (!info.isSymLink()) collectFiles(info.absoluteFilePath() + '/', files, wantedExt);
    } else {
      const std::string path = info.absoluteFilePath().toStdString();
      if (CompareNoCase(extensionOf(path), wantedExt)) files.push_back(path);
    }
  }
}
}  // namespace

// Adds to `files` without clearing it. Only the filter's text from its last dot on is used, so
// "*.jpg" looks for ".jpg"; a filter without a dot is compared whole. A blank or null folder adds
// nothing.
void OverReadFiles(const char* folder, std::vector<std::string>& files, const char* filter,
                   bool /*ignored*/) {
  std::string root = trim(folder);
  if (root.empty()) return;
  if (!isSeparator(root.back())) root += '/';
  const std::string filterText = filter ? filter : "";
  const size_t dot = filterText.rfind('.');
  const std::string wantedExt = dot == std::string::npos ? filterText : filterText.substr(dot);
  collectFiles(QString::fromUtf8(root.c_str()), files, wantedExt);
}
