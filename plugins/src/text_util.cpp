// Memory helpers, the token reader and the name/value lists.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "internal.h"

namespace ostrelle {

namespace {
// Holds the settings shared by the whole process and the low-level text and list helpers. The
// directory override is guarded by the mutex, while the other settings are atomics that need no
// lock. Strings handed out as char* come from malloc, and a list node owns its name and value, so
// a string passed to a list must not be freed by the caller. The token reader moves through a text
// by returning the place where the next read starts.
std::mutex g_settingsMutex;
std::string g_exeDirOverride;
std::atomic<bool> g_networkDisabled{false};
std::atomic<long long> g_statementBudget{1000000};
// 64 shifted left by 20 is 67108864 bytes, or 64 MiB.
std::atomic<std::size_t> g_valueSizeLimit{std::size_t(64) << 20};
}  // namespace

void SetExecutableDirOverride(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  g_exeDirOverride = dir;
}

std::string ExecutableDir() {
  {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    // An empty override means that none is set. It is returned as a copy while the lock is held.
    if (!g_exeDirOverride.empty()) return g_exeDirOverride;
  }
  // The link may be of any length: grow the buffer until it fits.
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    // readlink cuts a long path silently and adds no terminator. A completely filled buffer may
    // thus hold a cut path and is retried at double size.
    if (std::size_t(n) < buffer.size()) {
      std::string path(buffer.data(), std::size_t(n));
      std::size_t slash = path.rfind('/');
      // Drops the file name and the slash before it: "/opt/app/bin" gives "/opt/app".
      return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

void SetNetworkDisabled(bool disabled) { g_networkDisabled = disabled; }
bool NetworkDisabled() { return g_networkDisabled; }
void SetStatementBudget(long long statements) { g_statementBudget = statements; }
long long StatementBudget() { return g_statementBudget; }
void SetValueSizeLimit(std::size_t bytes) { g_valueSizeLimit = bytes; }
std::size_t ValueSizeLimit() { return g_valueSizeLimit; }

char* Dup(const char* text) { return text ? strdup(text) : nullptr; }

// Copies exactly `n` bytes, zero bytes included, and adds a terminator. `text` may be null when
// `n` is 0.
char* DupN(const char* text, std::size_t n) {
  char* out = static_cast<char*>(malloc(n + 1));
  if (!out) return nullptr;
  if (n) memcpy(out, text, n);
  out[n] = '\0';
  return out;
}

char* DupStr(const std::string& text) { return DupN(text.data(), text.size()); }

void FreeBuffer(void** buffer) {
  if (!buffer) return;
  free(*buffer);
  *buffer = nullptr;
}

int MemeryCopy(char** out, const char* text, int n) {
  if (!out || n < 0) return -1;
  char* buffer = static_cast<char*>(calloc(std::size_t(n) + 1, 1));
  if (!buffer) return -1;
  // Stops at the terminator of a shorter text; the cleared buffer supplies the remaining zero
  // bytes.
  if (text) strncpy(buffer, text, std::size_t(n));
  *out = buffer;
  return 0;
}

// Appends `n` bytes behind the first `used` bytes and returns the new buffer, as the old pointer
// may have moved. With "ab" and used 2, adding "cd" gives five bytes, "abcd" and a zero. Here
// `text` needs `n` readable bytes, unlike in MemeryCopy.
char* ReMemeryCopy(char* buffer, const char* text, int used, int n) {
  if (n < 0 || used < 0) return nullptr;
  // With nothing used yet, the old buffer is freed and a new one started.
  if (used == 0 || !buffer) {
    free(buffer);
    char* fresh = static_cast<char*>(calloc(std::size_t(n) + 1, 1));
    if (fresh && text && n) memcpy(fresh, text, std::size_t(n));
    return fresh;
  }
  char* grown = static_cast<char*>(realloc(buffer, std::size_t(used) + std::size_t(n) + 1));
  // When growing fails, the old buffer is still valid and still belongs to the caller.
  if (!grown) return nullptr;
  memset(grown + used, 0, std::size_t(n) + 1);
  if (text && n) memcpy(grown + used, text, std::size_t(n));
  return grown;
}

// Blank bytes: control characters, the space and every byte from 0x80 up
// (they are at most 32 as signed 8-bit numbers).
bool IsBlank(char c) { return static_cast<signed char>(c) <= 32; }

namespace {

const char* SkipBlanks(const char* text) {
  while (*text && IsBlank(*text)) ++text;
  return text;
}

char* TrimmedCopy(const char* begin, const char* end) {
  while (end > begin && IsBlank(end[-1])) --end;
  return DupN(begin, std::size_t(end - begin));
}

}  // namespace

// Reads up to the delimiter and returns the place behind it, or null when the delimiter is
// missing. `*token` is then the rest of the text, with blanks removed only at the front. On null
// or blank text `*token` is not written, so callers set it to null first.
const char* GetStringByChar(const char* text, char** token, int delimiter) {
  if (!text) return nullptr;
  const char* start = SkipBlanks(text);
  if (!*start) return nullptr;
  const char* found = strchr(start, static_cast<char>(delimiter));
  // strchr finds the terminator when asked for 0, and the return below would then point behind the
  // string.
  if (delimiter == 0) found = nullptr;
  if (found) {
    if (token) *token = TrimmedCopy(start, found);
    return found + 1;
  }
  if (token) *token = Dup(start);
  return nullptr;
}

const char* GetStringByString(const char* text, char** token, const char* delimiter) {
  if (!text) return nullptr;
  const char* start = SkipBlanks(text);
  if (!*start) return nullptr;
  const char* found = (delimiter && *delimiter) ? strstr(start, delimiter) : nullptr;
  if (found) {
    if (token) *token = TrimmedCopy(start, found);
    return found + 1;
  }
  if (token) *token = Dup(start);
  return nullptr;
}

void StrRev(char** text) {
  if (!text || !*text) return;
  char* s = *text;
  std::size_t n = strlen(s);
  for (std::size_t i = 0; i < n / 2; ++i) std::swap(s[i], s[n - 1 - i]);
}

// Changes at most the first `n` bytes, and only the letters A to Z.
void UpToLower(char** text, int n) {
  if (!text || !*text) return;
  char* s = *text;
  for (int i = 0; i < n && s[i]; ++i)
    if (s[i] >= 'A' && s[i] <= 'Z') s[i] = char(s[i] - 'A' + 'a');
}

void StringToUpper(char* text) {
  if (!text) return;
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

void Replace(char** text, char from, char to) {
  if (!text || !*text) return;
  for (char* p = *text; *p; ++p)
    if (*p == from) *p = to;
}

// 255 marks a character that is not a hexadecimal digit, the terminator included; real digits give
// 0 to 15.
unsigned char Decode(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  return 255;
}

// Reads a decimal prefix: "12abc" gives 12, and text without a leading number gives 0. Values out
// of range stop at the limits of long long.
long long ToInteger(const char* text) {
  if (!text) return 0;
  errno = 0;
  long long value = strtoll(text, nullptr, 10);
  return value;
}

tagSiteInfo* LookVarUpInTheBag(tagSiteInfo* bag, const char* name) {
  if (!name) return nullptr;
  for (tagSiteInfo* node = bag; node; node = node->next)
    if (node->name && strcmp(node->name, name) == 0) return node;
  return nullptr;
}

// The pointer still belongs to the list and is valid until that value is replaced or the list is
// freed.
const char* GetContent(tagSiteInfo* bag, const char* name) {
  tagSiteInfo* node = LookVarUpInTheBag(bag, name);
  return node ? node->value : nullptr;
}

// Takes over both strings, also on failure, where it frees them. It does not check for an existing
// name.
void AppendNode(tagSiteInfo** list, char* name, char* value) {
  auto* node = static_cast<tagSiteInfo*>(calloc(1, sizeof(tagSiteInfo)));
  if (!node) {
    free(name);
    free(value);
    return;
  }
  node->name = name;
  node->value = value;
  if (!*list) {
    *list = node;
    return;
  }
  tagSiteInfo* last = *list;
  while (last->next) last = last->next;
  last->next = node;
  node->previous = last;
}

// Keeps names unique: an existing node gets the new value and keeps its place in the list. Both
// strings are taken over in every case.
void AddNodeToVarList(tagSiteInfo** bag, char* name, char* value) {
  if (!bag || !name) {
    free(name);
    free(value);
    return;
  }
  if (tagSiteInfo* node = LookVarUpInTheBag(*bag, name)) {
    // `value` must not be the node's current value, which is freed here; SetVar avoids that by
    // copying first.
    free(node->value);
    node->value = value;
    free(name);
    return;
  }
  AppendNode(bag, name, value);
}

void SetVar(tagSiteInfo** bag, const char* name, const char* value) {
  AddNodeToVarList(bag, Dup(name), Dup(value));
}

void FreeSiteList(tagSiteInfo** list) {
  if (!list) return;
  tagSiteInfo* node = *list;
  while (node) {
    // The link is read before the node that holds it is freed.
    tagSiteInfo* next = node->next;
    free(node->name);
    free(node->value);
    free(node);
    node = next;
  }
  *list = nullptr;
}

std::size_t ListLength(const tagSiteInfo* list) {
  std::size_t n = 0;
  for (; list; list = list->next) ++n;
  return n;
}

}  // namespace ostrelle
