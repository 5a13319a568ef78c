// Fuzz target: random bytes as a script file, parsed and run with requests
// switched off. Every run must end, stay inside its buffers and free what it
// allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"

namespace {

int FuzzLogin(char** user, char** password, void*) {
  *user = strdup("user");
  *password = strdup("pass");
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ostrelle::SetNetworkDisabled(true);
  ostrelle::SetStatementBudget(1500);
  ostrelle::SetValueSizeLimit(4 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first line is the page address, the rest the script text.
  const char* text = reinterpret_cast<const char*>(data);
  const void* lf = memchr(text, '\n', size);
  const std::size_t urlLength = lf ? std::size_t(static_cast<const char*>(lf) - text) : 0;
  const std::string url(text, urlLength);
  const std::size_t offset = lf ? urlLength + 1 : 0;

  ostrelle::tagScriptHeader* list = nullptr;
  ostrelle::SearchScriptContent(text + offset, size - offset, &list);
  tagVideoInfo* info = nullptr;
  ostrelle::ExecuteScript(FuzzLogin, list, url.c_str(), &info, nullptr);
  // Run the first script too, whatever the address, so every script is reached.
  if (list && !ostrelle::FindScript(list, url.c_str())) {
    tagSiteInfo* bag = nullptr;
    ostrelle::ResetVarBag(url.c_str(), &bag);
    ostrelle::Execute(FuzzLogin, list, list, &bag, &info->playList, &info->kind, nullptr);
    ostrelle::FreeSiteList(&bag);
  }
  FreeVideoInfo(&info);
  ostrelle::DestroyList(&list);
  return 0;
}
