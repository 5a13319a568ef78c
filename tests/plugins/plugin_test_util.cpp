/*
 * Gives the script-engine tests their files and folders and runs script text through the engine's
 * own parser and interpreter. Text becomes a parsed list, a script is picked by URL, and its
 * statements run over a variable bag that stays alive for the test to inspect. The owning types
 * release engine memory in their destructors, so a failed assertion that leaves a test early does
 * not leak it. File helpers throw on setup errors, except that reading a missing file yields an
 * empty string.
 */
#include "plugin_test_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace plugintest {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ostrelle-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // The error-code overload keeps remove_all from throwing a filesystem error out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A missing file and an empty one look the same here; use FileExists where the difference matters.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string Encipher(const std::string& plain) {
  std::string data = plain;
  // The cipher is its own inverse, so calling this on enciphered bytes deciphers them.
  ostrelle::CipherBytes(reinterpret_cast<unsigned char*>(&data[0]), data.size());
  return data;
}

ScriptList::ScriptList(const std::string& text) {
  ostrelle::SearchScriptContent(text.c_str(), text.size(), &head);
}

std::vector<std::string> ScriptList::lines(const ostrelle::tagScriptHeader* h) const {
  std::vector<std::string> out;
  // Line nodes are allocated in batches, and a spare node has no text, so the walk ends at the
  // first null text. An empty script line has the text "" and is kept.
  for (auto* c = h->firstLine; c && c->text; c = c->next) out.emplace_back(c->text);
  return out;
}

std::size_t ScriptList::size() const {
  std::size_t n = 0;
  for (auto* h = head; h; h = h->next) ++n;
  return n;
}

ostrelle::tagScriptHeader* ScriptList::at(std::size_t index) const {
  // An index past the end runs off the list and gives null.
  auto* h = head;
  while (h && index--) h = h->next;
  return h;
}

Analysis::~Analysis() {
  FreeVideoInfo(&info);
  ostrelle::FreeSiteList(&bag);
}

std::string Analysis::var(const std::string& name) const {
  const char* v = ostrelle::GetContent(bag, name.c_str());
  return v ? v : kNone;
}

bool Analysis::has(const std::string& name) const {
  return ostrelle::GetContent(bag, name.c_str()) != nullptr;
}

// Pass a fresh Analysis each time, because the record pointer is overwritten without freeing an
// earlier one. The parsed scripts live only for this call, while the record and bag stay with the
// caller. If no script matches, the result is 0 and the bag keeps its initial variables.
void Analyse(Analysis& out, const std::string& scriptText, const std::string& url,
             OstrelleLoginCallback login, void* context) {
  ScriptList list(scriptText);
  out.info = static_cast<tagVideoInfo*>(calloc(1, sizeof(tagVideoInfo)));
  ostrelle::ResetVarBag(url.c_str(), &out.bag);
  ostrelle::tagScriptHeader* script = ostrelle::FindScript(list.head, url.c_str());
  out.result = script ? ostrelle::Execute(login, list.head, script, &out.bag, &out.info->playList,
                                          &out.info->kind, context)
                      : 0;
}

// One body line such as GOTO L; becomes four: SITE "test", BEGIN, GOTO L; and END;. The URL given
// to Analyse must contain the pattern for the script to run.
std::string Script(const std::vector<std::string>& body, const std::string& pattern) {
  std::vector<std::string> lines = {"SITE \"" + pattern + "\"", "BEGIN"};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.emplace_back("END;");
  return CrLf(lines);
}

BagRun::BagRun(const std::vector<std::pair<std::string, std::string>>& vars,
               const std::string& line) {
  for (const auto& [name, value] : vars)
    ostrelle::AppendNode(&bag, ostrelle::Dup(name.c_str()),
                         value == kNone ? nullptr : ostrelle::Dup(value.c_str()));
  result = ostrelle::ExecuteStatement(&bag, line.c_str());
}

std::string BagRun::var(const std::string& name) const {
  const char* v = ostrelle::GetContent(bag, name.c_str());
  return v ? v : kNone;
}

bool BagRun::exists(const std::string& name) const {
  return ostrelle::LookVarUpInTheBag(bag, name.c_str()) != nullptr;
}

}  // namespace plugintest
