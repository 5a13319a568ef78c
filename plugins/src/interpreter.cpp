// The script interpreter: statement dispatch, conditions, jumps, login,
// called scripts and the epilogue that cleans the title and checks the media.
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace ostrelle {

namespace {

// Runs a parsed script line by line against a shared list of named variables. Execute picks a
// handler for each line by substring search, tracks the next node to run and, once the lines run
// out, calls Epilogue to clean the title and settle the media address. Called and login scripts
// re-enter Execute with the same RunContext, so variables, statement budget, depth and play-list
// state are shared. ExecuteScript wraps this: it fills the starting variables, runs the script
// whose pattern occurs in the page address and copies the outcome into the result.
bool Has(const char* line, const char* what) { return strstr(line, what) != nullptr; }

// Reads `count` names after the line's first '(' (',' between them, ')' after
// the last one). Returns how many were found.
int ReadNames(const char* line, int count, std::string* out) {
  const char* p = strchr(line, '(');
  // A line without '(' gives -1, which ExecRequestLogin treats as an error, unlike a mere shortage
  // of names.
  if (!p) return -1;
  ++p;
  for (int i = 0; i < count; ++i) {
    const bool last = i == count - 1;
    char* token = nullptr;
    const char* next = GetStringByChar(p, &token, last ? ')' : ',');
    if (!token) return i;
    out[i] = token;
    free(token);
    // The name just stored is not counted when nothing follows it, so the return value stays below
    // count.
    if (!last && !next) return i;
    p = next;
  }
  return count;
}

std::string Trimmed(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// The token after "MARK " up to ';' (or the end of the line).
std::string MarkLabel(const char* line) {
  const char* p = strstr(line, "MARK ");
  if (!p) return std::string();
  p += 5;
  const char* semicolon = strchr(p, ';');
  return Trimmed(semicolon ? std::string(p, semicolon) : std::string(p));
}

// The label of a "GOTO <label>;" line: the token after the keyword up to ';'.
std::string GotoLabel(const char* line) {
  const char* p = line;
  while (*p && IsBlank(*p)) ++p;  // an indented GOTO names its label the same way
  p = strchr(p, ' ');
  if (!p) return std::string();
  ++p;
  const char* semicolon = strchr(p, ';');
  return Trimmed(semicolon ? std::string(p, semicolon) : std::string(p));
}

// The search starts at the script's first line, so jumps can go backwards; such loops are bounded
// only by the statement budget. The first matching mark wins.
tagScriptContent* ExecGoTo(tagScriptHeader* script, const char* line) {
  const std::string label = GotoLabel(line);
  for (tagScriptContent* c = script->firstLine; c && c->text; c = c->next) {
    // The whole label must match: GOTO L1 must not land on MARK L10.
    if (Has(c->text, "MARK ") && MarkLabel(c->text) == label) return c->next;
  }
  return nullptr;  // no such label: the run ends here
}

// Skips a failed condition's block: returns the line after its "ENDIF;".
tagScriptContent* SkipBlock(tagScriptContent* ifLine) {
  // The IF line itself is the first one visited and raises the depth to 1. With one nested IF the
  // depth runs 1, 2, 1, 0, and only the outer ENDIF; ends the skip.
  int depth = 0;
  for (tagScriptContent* c = ifLine; c && c->text; c = c->next) {
    if (Has(c->text, "IF "))
      ++depth;
    else if (Has(c->text, "ENDIF;"))
      --depth;
    if (depth == 0) return c->next;
  }
  // An unclosed block skips the rest of the script; Execute then goes on to the epilogue.
  return nullptr;
}

void ExecSetCookie(tagSiteInfo** bag, const char* line) {
  std::string names[3];
  if (ReadNames(line, 3, names) != 3) return;
  const char* url = GetContent(*bag, names[0].c_str());
  // Without an address no cookie is set, while a missing name or value is sent on as an empty
  // string.
  if (!url) return;
  const char* name = GetContent(*bag, names[1].c_str());
  const char* value = GetContent(*bag, names[2].c_str());
  SetCookie(url, name ? name : "", value ? value : "");
}

constexpr const char* kLoginScriptName = "youtubelogin";

// Results: -1 for a line without '(' or a spent budget, 0 for too few names, -2 for a missing or
// failed login script, otherwise the login script's own result.
int ExecRequestLogin(RunContext& run, const char* line) {
  std::string names[3];
  const int found = ReadNames(line, 3, names);
  if (found < 0) return -1;
  if (found < 3) return 0;
  char* user = nullptr;
  char* password = nullptr;
  // The callback must hand over strings that free() accepts, since both are released below.
  // Without a callback both stay null.
  if (run.login) run.login(&user, &password, run.loginContext);
  SetVar(run.bag, names[0].c_str(), user);
  SetVar(run.bag, names[1].c_str(), password);
  free(user);
  free(password);
  tagScriptHeader* loginScript = FindScript(run.list, kLoginScriptName);
  if (!loginScript) return -2;
  const int result = Execute(run, loginScript);
  if (run.budget < 0) return -1;  // a login script that never ends is no failed login
  return result < 0 ? -2 : result;
}

void ExecCallScript(RunContext& run, tagScriptHeader* current, const char* line) {
  std::string names[2];
  if (ReadNames(line, 2, names) != 2) return;
  // ORGURL is not restored afterwards, so the caller's later lines see the called script's
  // address.
  SetVar(run.bag, "ORGURL", GetContent(*run.bag, names[1].c_str()));
  // The search begins at the calling script, so scripts earlier in the list cannot be reached. The
  // called script's result is dropped; only a spent budget stops the caller.
  if (tagScriptHeader* called = FindScript(current, names[0].c_str())) Execute(run, called);
}

bool AlreadyChecked(const RunContext& run, const char* url) {
  for (const std::string& done : run.checkedAddresses)
    if (done == url) return true;
  return false;
}

// Runs at the end of each completed run, nested ones included, which is why the play-list and
// address checks must tolerate being repeated.
void Epilogue(RunContext& run) {
  SetCleanTitle(run.bag, "VIDNAME");

  // The play-list is rebuilt only when the script gave a new one; an outer
  // run keeps the list an inner run built (and its lengths are counted once).
  const char* ids = GetContent(*run.bag, "PLAYLISTIDS");
  if (ids && !(run.playListBuilt && run.playListSource == ids)) {
    GetPlayListIdsList(ids, run.playList);
    tagSiteInfo* first = *run.playList;
    // The first entry is left out here because it can serve as the media address below.
    for (tagSiteInfo* entry = first ? first->next : nullptr; entry; entry = entry->next)
      if (entry->value) DownloadByHttp(&run, run.bag, entry->value);
    const char* firstValue = first ? first->value : nullptr;
    // Only the first entry stays in PLAYLISTIDS, and the same text is remembered as the source.
    // After "a<b<c" the variable holds "a", so an outer epilogue finds "a" unchanged and keeps the
    // three entries.
    SetVar(run.bag, "PLAYLISTIDS", firstValue);
    run.playListBuilt = firstValue != nullptr;
    run.playListSource = firstValue ? firstValue : "";
  }

  const char* media = GetContent(*run.bag, "VIDURL");
  // The first play-list entry stands in only when the script gave no VIDURL value.
  if (!media && *run.playList) media = (*run.playList)->value;
  if (!media) return;
  if (AlreadyChecked(run, media)) {
    // Checked by an inner run already: only the kind is decided again.
    if (const int kind = AddressKind(media)) *run.kind = kind;
    return;
  }
  const std::string address = media;  // the check may rewrite the bag
  run.checkedAddresses.push_back(address);
  DownloadVideo(&run, run.bag, address.c_str(), run.kind);
}

}  // namespace

// Appends without looking for existing names, so the list should be empty beforehand; a repeated
// call would add duplicates.
void ResetVarBag(const char* pageUrl, tagSiteInfo** bag) {
  static const char* const kNames[] = {"VIDUR",     "VIDNAME",     "EMPTY",  "ERRMSG",
                                       "ERRMSGID",  "USERAGENT",   "PLAYLISTIDS"};
  for (const char* name : kNames) AppendNode(bag, Dup(name), nullptr);
  AppendNode(bag, Dup("ORGURL"), Dup(pageUrl));
  AppendNode(bag, Dup("QUALITY"), Dup("6"));
  AppendNode(bag, Dup("USEPLAYLIST"), Dup("0"));
}

// Copies the value of the variable named between '=' and ';' into the variable named before '='.
// It serves VIDURL, VIDNAME and RTMP_PLAYPATH lines alike, and a malformed line is ignored with
// result 0.
int ExecVidUrl(tagSiteInfo** bag, const char* line) {
  char* target = nullptr;
  const char* rest = GetStringByChar(line, &target, '=');
  if (!rest || !target || !*target) {
    free(target);
    return 0;
  }
  char* source = nullptr;
  GetStringByChar(rest, &source, ';');
  if (source) SetVar(bag, target, GetContent(*bag, source));
  free(source);
  free(target);
  return 0;
}

bool DealWithIf(const char* left, const char* right, const char* op) {
  if (strcmp(op, "==") == 0) {
    if (left && right) return strcmp(left, right) == 0;
    // At least one side is null here; the test holds when right is null and left is null or empty.
    return (!left || !*left) && !right;
  }
  // Exactly one null side counts as different; two null sides do not.
  if (!left != !right) return true;
  return left && right && strcmp(left, right) != 0;
}

int ExecIFStatement(tagSiteInfo** bag, const char* line, bool* holds) {
  *holds = false;
  if (!Has(line, "THEN")) return -1;
  char* tokens[4] = {nullptr, nullptr, nullptr, nullptr};
  const char* p = line;
  // For "IF A == B THEN" the tokens are IF, A, == and B, so the variable names are at 1 and 3.
  for (int i = 0; i < 4 && p; ++i) p = GetStringByChar(p, &tokens[i], ' ');
  const bool complete = tokens[1] && tokens[3];
  std::string leftName = tokens[1] ? tokens[1] : "";
  std::string rightName = tokens[3] ? tokens[3] : "";
  for (char* t : tokens) free(t);
  if (!complete) return -1;
  // The operator is searched for in the whole line rather than taken from the third token, and
  // "==" wins if both occur.
  const char* op = Has(line, "==") ? "==" : Has(line, "!=") ? "!=" : nullptr;
  if (!op) return -1;
  const bool eq = op[0] == '=';
  tagSiteInfo* left = LookVarUpInTheBag(*bag, leftName.c_str());
  tagSiteInfo* right = LookVarUpInTheBag(*bag, rightName.c_str());
  // When only one variable exists, "==" holds if it has no value and "!=" if it has one. When
  // neither exists, the condition fails for both operators.
  if (left && right)
    *holds = DealWithIf(left->value, right->value, op);
  else if (right)
    *holds = eq ? !right->value : right->value != nullptr;
  else if (left)
    *holds = eq ? !left->value : left->value != nullptr;
  return 0;
}

int Execute(RunContext& run, tagScriptHeader* script) {
  if (!script || run.depth >= kMaxScriptDepth) return -1;
  // The destructor lowers the depth on each return path, including the early error returns.
  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  } guard(run.depth);

  int result = 0;
  tagScriptContent* node = script->firstLine;
  while (node && node->text) {
    // Comments, marks and ENDIF; lines are charged too. A budget of 3 allows three lines and fails
    // on the fourth, counted across nested runs.
    if (--run.budget < 0) return -1;  // a script that never ends
    const char* line = node->text;
    tagScriptContent* next = node->next;
    if (Has(line, "// ") || Has(line, "ENDIF;") || Has(line, "MARK ")) {
    } else if (Has(line, "VAR ")) {
      result = ExecuteStatement(run.bag, line);
    } else if (Has(line, "VIDURL ") || Has(line, "VIDNAME ")) {
      result = ExecVidUrl(run.bag, line);
    } else if (Has(line, "IF ")) {
      bool holds = false;
      if (ExecIFStatement(run.bag, line, &holds) < 0) {
        result = -1;
      } else if (holds) {
        result = 1;
      } else {
        result = 0;
        next = SkipBlock(node);
      }
    } else if (Has(line, "GOTO ")) {
      // An unknown label gives null, which ends the loop normally, so the epilogue still runs.
      next = ExecGoTo(script, line);
      result = 0;
    } else if (Has(line, "SETCOOKIE")) {
      ExecSetCookie(run.bag, line);
    } else if (Has(line, "SETFLVHEADER") || Has(line, "REQUESTLOGINWEB")) {
    } else if (Has(line, "REQUESTLOGIN")) {
      result = ExecRequestLogin(run, line);
    } else if (Has(line, "RTMP_PLAYPATH ")) {
      result = ExecVidUrl(run.bag, line);
    } else if (Has(line, "CALLSCRIPT")) {
      ExecCallScript(run, script, line);
      result = 0;
    }
    // A negative result leaves without the epilogue, so neither title nor media address is
    // processed by this run.
    if (result < 0) return result;
    if (run.budget < 0) return -1;  // spent inside a called or login script
    node = next;
  }
  Epilogue(run);
  return result;
}

int Execute(OstrelleLoginCallback login, tagScriptHeader* list, tagScriptHeader* script,
            tagSiteInfo** bag, tagSiteInfo** playList, int32_t* kind, void* context) {
  RunContext run;
  run.login = login;
  run.loginContext = context;
  run.list = list;
  run.bag = bag;
  run.playList = playList;
  run.kind = kind;
  run.budget = StatementBudget();
  return Execute(run, script);
}

// The caller owns *result even when the code is negative, and must release it. With no matching
// script the code is 0 and no media address is set.
int ExecuteScript(OstrelleLoginCallback login, tagScriptHeader* list, const char* pageUrl,
                  tagVideoInfo** result, void* context) {
  if (!result) return -1;
  *result = static_cast<tagVideoInfo*>(calloc(1, sizeof(tagVideoInfo)));
  tagVideoInfo* info = *result;
  if (!info) return -1;
  tagScriptHeader* script = FindScript(list, pageUrl);
  tagSiteInfo* bag = nullptr;
  ResetVarBag(pageUrl, &bag);
  int code = 0;
  if (script) code = Execute(login, list, script, &bag, &info->playList, &info->kind, context);
  if (code >= 0) {
    info->url = Dup(GetContent(bag, "VIDURL"));
    info->title = Dup(GetContent(bag, "VIDNAME"));
    info->format = Dup(GetContent(bag, "VIDFORMAT"));
    info->playPath = Dup(GetContent(bag, "RTMP_PLAYPATH"));
    if (const char* length = GetContent(bag, "VIDLENGTH")) info->length = ToInteger(length);
  }
  FreeSiteList(&bag);
  return code;
}

void SetCleanTitle(tagSiteInfo** bag, const char* name) {
  const char* value = GetContent(*bag, name);
  if (!value) return;
  // Decoding comes first so that characters written as entities are also caught by the replacement
  // below.
  char* title = DecodeEntities(value);
  if (!title) return;
  for (char* p = title; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 1 && c <= 31) || c == 127 || strchr("\"<>|/\\:*?", c)) *p = '_';
  }
  static const char* const kExtensions[][2] = {
      {".bat", "_bat"}, {".exe", "_exe"}, {".com", "_com"}, {".dl", "_dl"}};
  for (const auto& pair : kExtensions) StringCheck(&title, pair[0], pair[1]);
  static const char* const kDirectionMarks[] = {"&#x200E;", "&#x200F;", "&#x202A;",
                                                "&#x202B;", "&#x202C;", "&#x202D;",
                                                "&#x202E;", "&LRM",     "&RLM"};
  for (const char* mark : kDirectionMarks) StringCheck(&title, mark, "_");
  // The list takes over title, so it must not be freed here.
  AddNodeToVarList(bag, Dup(name), title);
}

// Replaces the list with one entry per '<'-separated piece, named "0", "1" and so on. The old list
// is freed even when value is null.
void GetPlayListIdsList(const char* value, tagSiteInfo** playList) {
  FreeSiteList(playList);
  if (!value) return;
  int index = 0;
  auto add = [&](char* entry) { AppendNode(playList, DupStr(std::to_string(index++)), entry); };
  if (!strchr(value, '<')) {
    add(Dup(value));
    return;
  }
  const char* p = value;
  while (p) {
    char* token = nullptr;
    p = GetStringByChar(p, &token, '<');
    add(token);  // a last piece of blanks only gives an entry without value
  }
}

}  // namespace ostrelle
