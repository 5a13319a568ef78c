// The exported entry points of libOstrelle.
#include <cstdlib>

#include "internal.h"

extern "C" {

// Loads the script file afresh for each analysis, runs the matching script and drops the parsed
// list before returning, so no parsed scripts outlive a call. The caller owns *result and gives it
// back through FreeVideoInfo, which also clears the pointer.
int InternetGetVideoUrl(OstrelleLoginCallback login, char* pageUrl, tagVideoInfo** result,
                        void* context) {
  if (!result) return -1;
  ostrelle::tagScriptHeader* list = nullptr;
  ostrelle::SiteParser(&list, nullptr);  // no file or an empty one: no scripts
  const int code = ostrelle::ExecuteScript(login, list, pageUrl, result, context);
  ostrelle::DestroyList(&list);
  return code;
}

int GetFileFormat(char* path) { return ostrelle::GetFileFormatImpl(path); }

int MergeFlvFiles(char* output, char* input, char* secondInput, int type) {
  return ostrelle::MergeFlvFilesImpl(output, input, secondInput, type);
}

void FreeVideoInfo(tagVideoInfo** result) {
  if (!result || !*result) return;
  tagVideoInfo* info = *result;
  ostrelle::FreeSiteList(&info->playList);
  free(info->url);
  free(info->playPath);
  free(info->title);
  free(info->format);
  free(info);
  *result = nullptr;
}

IOstrelle* CreateOstrelleHandle(void) {
  // One static table serves all callers, so closing a handle has nothing to release.
  static IOstrelle table = {InternetGetVideoUrl, GetFileFormat, MergeFlvFiles, FreeVideoInfo};
  return &table;
}

void CloseOstrelleHandle(IOstrelle* /*handle*/) {}

}  // extern "C"
