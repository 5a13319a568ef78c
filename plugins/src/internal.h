// Internals of the site script engine, shared by its sources and reached by
// the tests through the static library. Nothing here is exported from the
// shared library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrelle.h"

namespace ostrelle {

// ---------------------------------------------------------------- settings
// Process-wide knobs for tests and the fuzz target.
void SetExecutableDirOverride(const std::string& dir);  // "" = use /proc/self/exe
std::string ExecutableDir();                             // without trailing '/'
void SetNetworkDisabled(bool disabled);  // every request then gets no answer at once
bool NetworkDisabled();
void SetStatementBudget(long long statements);  // per analysis
long long StatementBudget();
void SetValueSizeLimit(std::size_t bytes);  // largest text a string function may make
std::size_t ValueSizeLimit();

constexpr int kMaxScriptDepth = 16;  // nesting of CALLSCRIPT and login runs

// ---------------------------------------------------------------- memory and text
char* Dup(const char* text);
char* DupN(const char* text, std::size_t n);
char* DupStr(const std::string& text);
void FreeBuffer(void** buffer);
int MemeryCopy(char** out, const char* text, int n);
char* ReMemeryCopy(char* buffer, const char* text, int used, int n);

// Token reader: see the interpreter's description of blanks.
const char* GetStringByChar(const char* text, char** token, int delimiter);
const char* GetStringByString(const char* text, char** token, const char* delimiter);
bool IsBlank(char c);

void StrRev(char** text);
void UpToLower(char** text, int n);
void StringToUpper(char* text);
void Replace(char** text, char from, char to);
unsigned char Decode(char c);

// ---------------------------------------------------------------- lists of tagSiteInfo
tagSiteInfo* LookVarUpInTheBag(tagSiteInfo* bag, const char* name);
const char* GetContent(tagSiteInfo* bag, const char* name);  // null: absent or no value
// Takes ownership of name and value.
void AddNodeToVarList(tagSiteInfo** bag, char* name, char* value);
// Copies name and value.
void SetVar(tagSiteInfo** bag, const char* name, const char* value);
void AppendNode(tagSiteInfo** list, char* name, char* value);  // always appends
void FreeSiteList(tagSiteInfo** list);
std::size_t ListLength(const tagSiteInfo* list);

// ---------------------------------------------------------------- script file
struct tagScriptContent {
  char* text;  // null in a node not used yet
  tagScriptContent* previous;
  tagScriptContent* next;
};

struct tagScriptHeader {
  unsigned int lineCount;
  int growStep;
  char* pattern;  // null: no pattern; never chosen
  tagScriptContent* firstLine;
  tagScriptContent* currentLine;
  tagScriptContent* nextFree;
  tagScriptHeader* next;
};

constexpr unsigned char kScriptKey = 0xA7;

std::string ScriptFilePath();
int SiteParser(tagScriptHeader** list, char* ignored);
int ResolveScript(tagScriptHeader** list, const char* path);
long long GetEncryptData(const char* path, void** buffer);
void DescryptData(void** buffer, long long size);
void CipherBytes(unsigned char* data, std::size_t size);  // the block cipher on a buffer
int SearchScriptContent(const char* text, std::size_t size, tagScriptHeader** list);
int GetScriptToList(const char* text, std::size_t size, tagScriptHeader** list);
std::size_t GetScriptContent(char** line, const char* text, std::size_t size);
tagScriptHeader* FindScript(tagScriptHeader* from, const char* text);
void DestroyList(tagScriptHeader** list);
int CreateScriptHeader(tagScriptHeader** header);
tagScriptContent* CreateScriptContent();
int CreateScriptContentList(tagScriptHeader** header);
int SaveScriptContent(const char* line, tagScriptHeader** header);
std::size_t AllocatedNodeCount(const tagScriptHeader* header);

// ---------------------------------------------------------------- interpreter
// Shared by one analysis: the main run, the login run and called scripts.
struct RunContext {
  OstrelleLoginCallback login = nullptr;
  void* loginContext = nullptr;
  tagScriptHeader* list = nullptr;
  tagSiteInfo** bag = nullptr;
  tagSiteInfo** playList = nullptr;
  int32_t* kind = nullptr;
  long long budget = 0;  // statements left
  int depth = 0;         // nested runs in progress
  std::vector<std::string> checkedAddresses;  // media checks already counted
  bool playListBuilt = false;
  std::string playListSource;  // value of PLAYLISTIDS after the last build
};

void ResetVarBag(const char* pageUrl, tagSiteInfo** bag);
int Execute(RunContext& run, tagScriptHeader* script);
int Execute(OstrelleLoginCallback login, tagScriptHeader* list, tagScriptHeader* script,
            tagSiteInfo** bag, tagSiteInfo** playList, int32_t* kind, void* context);
int ExecuteScript(OstrelleLoginCallback login, tagScriptHeader* list, const char* pageUrl,
                  tagVideoInfo** result, void* context);
int ExecVidUrl(tagSiteInfo** bag, const char* line);
int ExecIFStatement(tagSiteInfo** bag, const char* line, bool* holds);
bool DealWithIf(const char* left, const char* right, const char* op);
void SetCleanTitle(tagSiteInfo** bag, const char* name);
void GetPlayListIdsList(const char* value, tagSiteInfo** playList);

// ---------------------------------------------------------------- string functions
// Runs a VAR line; returns the statement's result.
int ExecuteStatement(tagSiteInfo** bag, const char* line);
char* TakeOutString(const char* text, const char* find, const char* replacement);
tagSiteInfo* ResetParamBag(tagSiteInfo** entityList);
char* HTMLDecode(tagSiteInfo* entityList, const char* text);
char* DecodeEntities(const char* text);  // HTMLDecode over the built-in table
int UrlDecode(char** out, const char* text);
char* JSUDecode(const char* text);
int GetKeyString(char** key, long long seed);
int GetFileID(char** out, const char* key, const char* text);
int GetFormatYoutube(tagSiteInfo* pairs, int count, char** out);
// position: in/out; returns true when a field was read into *field.
bool FindString(const char* text, char** field, const char* separators, long long* position);
bool FindString(const char* text, std::size_t length, char** field, const char* separators,
                long long* position);
std::size_t GetStartPos(const char* text, const char* find);
void StringCheck(char** text, const char* find, const char* replacement);
long long ToInteger(const char* text);  // leading blanks, sign, digits; 0 when none

// ---------------------------------------------------------------- HTTP
void EnsureCurlGlobal();
// Page request; 0 and *body set (when non-empty) on a 1xx..200 answer, -1 otherwise.
int GetSync(const char* url, const char* method, const char* postData, const char* userAgent,
            char** body);
int GetPost(const char* url, const char* postData, const char* headers, const char* userAgent,
            char** body);
struct HeaderReply {
  long status = 0;        // 0: no answer
  std::string text;       // header lines as received, status line included
  std::string redirectUrl;  // the location resolved against the request address
};
// Header request: GET that stops reading once the headers are in.
HeaderReply GetHeaderAction(const char* url, const char* userAgent);
int SetCookie(const char* url, const char* name, const char* value);
void DeserialHeaders(tagSiteInfo** list, const char* text);
char* GetRecvHeaderValue(tagSiteInfo* list, const char* name);
void GetDeserialHeader(char** text, tagSiteInfo* list);
// 0: no "://"; 2: an RTMP stream ("rtmp", "rtmpe", any letter case); 1: anything else.
int AddressKind(const char* url);
void DownloadVideo(RunContext* run, tagSiteInfo** bag, const char* url, int32_t* kind);
void DownloadByHttp(RunContext* run, tagSiteInfo** bag, const char* url);
const char* FormatFromContentType(const char* contentType);

// ---------------------------------------------------------------- container and joining
int GetFileFormatImpl(const char* path);
int MergeFlvFilesImpl(const char* output, const char* input, const char* secondInput, int type);
std::string FfmpegProgram();  // beside the executable, else "ffmpeg" on PATH
std::vector<std::string> MergeArguments(const std::string& program, const char* output,
                                        const char* input, const char* secondInput, int type);
// A path as ffmpeg must be given it to read it as a plain file name.
std::string FilePathArgument(const char* path);
// Concat-list escaping of one path: ' becomes '\''.
std::string EscapeConcatPath(const std::string& path);

}  // namespace ostrelle
