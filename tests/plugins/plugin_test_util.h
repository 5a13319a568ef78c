#pragma once
// Helpers shared by the script-engine tests: temporary folders, files, and
// running script text through the real parser and interpreter.
#include <string>
#include <vector>

#include "internal.h"

namespace plugintest {

// A fresh folder under the system's temporary directory, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Lines joined with CR LF, the way the script file stores them.
std::string CrLf(const std::vector<std::string>& lines);

// Script text -> enciphered bytes, as the build makes script.ent.
std::string Encipher(const std::string& plain);

// The owner of a parsed script list.
struct ScriptList {
  ostrelle::tagScriptHeader* head = nullptr;
  explicit ScriptList(const std::string& text);
  ~ScriptList() { ostrelle::DestroyList(&head); }
  ScriptList(const ScriptList&) = delete;
  ScriptList& operator=(const ScriptList&) = delete;
  std::vector<std::string> lines(const ostrelle::tagScriptHeader* h) const;
  std::size_t size() const;
  ostrelle::tagScriptHeader* at(std::size_t index) const;
};

// One analysis of `url` over the scripts in `text`, with the result record
// and the final variable bag kept for inspection.
struct Analysis {
  int result = 0;
  tagVideoInfo* info = nullptr;
  tagSiteInfo* bag = nullptr;
  Analysis() = default;
  ~Analysis();
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;
  // Absent variable and no value both give "<none>".
  std::string var(const std::string& name) const;
  bool has(const std::string& name) const;  // present with a value
};

// Runs the first script of `text` that matches `url` (like InternetGetVideoUrl,
// but the bag survives). Each line of `body` becomes one statement line of a
// script with pattern "test".
void Analyse(Analysis& out, const std::string& scriptText, const std::string& url,
             OstrelleLoginCallback login = nullptr, void* context = nullptr);
std::string Script(const std::vector<std::string>& body, const std::string& pattern = "test");

// Runs one VAR line over a bag made of the given variables (value "<none>"
// makes a variable without value); returns the statement result.
struct BagRun {
  tagSiteInfo* bag = nullptr;
  int result = 0;
  BagRun(const std::vector<std::pair<std::string, std::string>>& vars, const std::string& line);
  ~BagRun() { ostrelle::FreeSiteList(&bag); }
  BagRun(const BagRun&) = delete;
  BagRun& operator=(const BagRun&) = delete;
  std::string var(const std::string& name) const;
  bool exists(const std::string& name) const;
};

constexpr const char* kNone = "<none>";

}  // namespace plugintest
