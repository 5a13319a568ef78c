// The functions of the VAR statement.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "internal.h"

namespace ostrelle {

namespace {

// Runs one assignment statement of a script against a bag of name/value pairs. ExecuteStatement
// splits the line into a target name and a right-hand side, and picks a handler by searching the
// right-hand side for a function word. The handler reads argument names, looks their values up in
// the bag and stores its result under the target through Statement. A handler that stores nothing
// leaves the target's old value in place. The helpers that the handlers share work on std::string
// inside and hand out malloc'ed C strings, which then belong to the bag or to the caller.
bool Has(const char* text, const char* what) { return text && strstr(text, what) != nullptr; }

// Reads up to `count` argument names after the first '(' of `rhs`: ','
// between them, ')' after the last. Returns how many were read, -1 without '('.
int ReadArgs(const char* rhs, int count, std::string* out) {
  const char* p = strchr(rhs, '(');
  if (!p) return -1;
  ++p;
  for (int i = 0; i < count; ++i) {
    const bool last = i == count - 1;
    char* token = nullptr;
    // The reader trims the name, and gives the rest of the text as token when the delimiter is
    // missing. A last argument without its ')' is therefore accepted.
    const char* next = GetStringByChar(p, &token, last ? ')' : ',');
    // The token stays null when nothing but blanks is left, which is why it is reset to null in
    // each round.
    if (!token) return i;
    out[i] = token;
    free(token);
    if (!last && !next) return i;
    p = next;
  }
  return count;
}

// The statement's view of the bag.
struct Statement {
  tagSiteInfo** bag;
  const std::string& target;
  // Gives null both for a name that is not in the bag and for one stored without a value. The
  // pointer belongs to the bag and dies when that variable is overwritten.
  const char* value(const std::string& name) const { return GetContent(*bag, name.c_str()); }
  // The text is copied before the old value is freed, so `v` may be the target's own current
  // value.
  void set(const char* v) const { SetVar(bag, target.c_str(), v); }
  // Ownership of `v` passes to the bag, so it must come from malloc and must not be freed or used
  // by the handler afterwards. A null `v` is allowed.
  void take(char* v) const { AddNodeToVarList(bag, Dup(target.c_str()), v); }
  void set(const std::string& v) const { take(DupStr(v)); }
  // The target stays in the bag with a null value, which value() reports just like a missing name.
  void clear() const { take(nullptr); }
};

// A size equal to the limit is still accepted.
bool TooLarge(std::size_t size) { return size > ValueSizeLimit(); }

// Replacement of every occurrence of `find`. The search for the next
// occurrence resumes where the replacement was written, so produced text can
// match again (&amp;amp; decodes to '&'). Each such match then takes at least
// one byte of the text behind the replacement, so this ends - unless the
// replacement contains the find text itself: then the search resumes behind
// the replacement, which keeps it from running forever.
// One pass over the text: `out` holds what can never match again, `carry` the
// last replacement, where the next match may still begin.
// Returns false when the result would exceed the size limit.
bool ReplaceAll(std::string& s, const char* find, const char* replacement) {
  const std::size_t fl = strlen(find);
  // An empty find text would match at every position without moving on, so the text is left as it
  // is.
  if (fl == 0) return true;
  const std::string with = replacement ? replacement : "";
  const bool resumeInside = with.find(find) == std::string::npos;
  std::string out, carry;
  std::size_t from = 0;  // the text not looked at yet: s[from...]
  bool replaced = false;
  for (;;) {
    if (!carry.empty()) {
      // A match that begins inside the last replacement and ends in the text behind it.
      std::string window = carry;
      // At most fl - 1 bytes are added behind the carry, so a match in the window has to begin
      // inside the carry. Matches that lie wholly in the remaining text are left to the search
      // further down.
      window.append(s, from, fl - 1);
      const std::size_t at = window.find(find);
      if (at != std::string::npos && at < carry.size()) {
        out.append(carry, 0, at);
        // Skips only the bytes of the match that lie behind the carry. For "&amp;amp;" with '&' as
        // replacement, the first match sets `from` to 5 and the carry to "&". The window is then
        // "&amp;", found at 0, so `from` grows by 0 + 5 - 1 to 9, the end of the text.
        from += at + fl - carry.size();
        carry = with;
        if (TooLarge(out.size() + carry.size() + (s.size() - from))) return false;
        continue;
      }
      // No match can begin in the carry any more, so it becomes final output before the plain
      // search goes on.
      out += carry;
      carry.clear();
    }
    const std::size_t pos = s.find(find, from);
    if (pos == std::string::npos) break;
    replaced = true;
    out.append(s, from, pos - from);
    from = pos + fl;
    if (resumeInside)
      carry = with;
    else
      out += with;
    // The sum is the length the result would have if nothing else matched. On failure `s` is
    // unchanged, because it is swapped only at the very end.
    if (TooLarge(out.size() + carry.size() + (s.size() - from))) return false;
  }
  if (!replaced) return true;
  out.append(s, from, std::string::npos);
  s.swap(out);
  return true;
}

// One entity name and the single byte it decodes to. The codes from 0xA0 up are Latin-1, so
// decoded text holds one byte per character there, not UTF-8.
struct Entity {
  const char* name;
  unsigned char byte;
};

// The order of the rows affects the result, because the decoder walks them once from top to
// bottom. "&amp;lt;" turns into "&lt;" at the second row and into '<' at the fourth, while
// "&amp;quot;" ends as "&quot;" since the row for it has already passed.
const Entity kEntities[] = {
    {"&quot;", 0x22},   {"&amp;", 0x26},    {"&apos;", 0x27},   {"&lt;", 0x3C},
    {"&gt;", 0x3E},     {"&nbsp;", 0xA0},   {"&iexcl;", 0xA1},  {"&cent;", 0xA2},
    {"&pound;", 0xA3},  {"&current;", 0xA4}, {"&yen;", 0xA5},   {"&brvbar;", 0xA6},
    {"&sect;", 0xA7},   {"&uml;", 0xA8},    {"&copy;", 0xA9},   {"&ordf;", 0xAA},
    {"&laquo;", 0xAB},  {"&not;", 0xAC},    {"&shy;", 0xAD},    {"&reg;", 0xAE},
    {"&macr;", 0xAF},   {"&deg;", 0xB0},    {"&plusmn;", 0xB1}, {"&sup2;", 0xB2},
    {"&sup3;", 0xB3},   {"&acute;", 0xB4},  {"&micro;", 0xB5},  {"&para;", 0xB6},
    {"&middot;", 0xB7}, {"&cedil;", 0xB8},  {"&sup1;", 0xB9},   {"&ordm;", 0xBA},
    {"&raquo;", 0xBB},  {"&frac14;", 0xBC}, {"&frac12;", 0xBD}, {"&frac34;", 0xBE},
    {"&iquest;", 0xBF}, {"&Agrave;", 0xC0}, {"&Aacute;", 0xC1}, {"&Acirc;", 0xC2},
    {"&Atilde;", 0xC3}, {"&Auml;", 0xC4},   {"&Aring;", 0xC5},  {"&AElig;", 0xC6},
    {"&Ccedil;", 0xC7}, {"&Egrave;", 0xC8}, {"&Eacute;", 0xC9}, {"&Ecirc;", 0xCA},
    {"&Euml;", 0xCB},   {"&Igrave;", 0xCC}, {"&Iacute;", 0xCD}, {"&Icirc;", 0xCE},
    {"&Iuml;", 0xCF},   {"&ETH;", 0xD0},    {"&Ntilde;", 0xD1}, {"&Ograve;", 0xD2},
    {"&Oacute;", 0xD3}, {"&Ocirc;", 0xD4},  {"&Otilde;", 0xD5}, {"&Ouml;", 0xD6},
    {"&times;", 0xD7},  {"&Oslash;", 0xD8}, {"&Ugrave;", 0xD9}, {"&Uacute;", 0xDA},
    {"&Ucirc;", 0xDB},  {"&Uuml;", 0xDC},   {"&Yacute;", 0xDD}, {"&THORN;", 0xDE},
    {"&szlig;", 0xDF},  {"&agrave;", 0xE0}, {"&aacute;", 0xE1}, {"&acirc;", 0xE2},
    {"&atilde;", 0xE3}, {"&auml;", 0xE4},   {"&aring;", 0xE5},  {"&aelig;", 0xE6},
    {"&ccedil;", 0xE7}, {"&egrave;", 0xE8}, {"&eacute;", 0xE9}, {"&ecirc;", 0xEA},
    {"&euml;", 0xEB},   {"&igrave;", 0xEC}, {"&iacute;", 0xED}, {"&icirc;", 0xEE},
    {"&iuml;", 0xEF},   {"&eth;", 0xF0},    {"&ntilde;", 0xF1}, {"&ograve;", 0xF2},
    {"&oacute;", 0xF3}, {"&ocirc;", 0xF4},  {"&otilde;", 0xF5}, {"&ouml;", 0xF6},
    {"&divide;", 0xF7}, {"&oslash;", 0xF8}, {"&ugrave;", 0xF9}, {"&uacute;", 0xFA},
    {"&ucirc;", 0xFB},  {"&uuml;", 0xFC},   {"&yacute;", 0xFD}, {"&thorn;", 0xFE},
    {"&yuml;", 0xFF},
};
// Five markup characters plus the 96 codes 0xA0 to 0xFF make 101 rows.
static_assert(sizeof(kEntities) / sizeof(kEntities[0]) == 101, "entity table");

// The order of the characters is part of the key algorithm: GetKeyString picks by position, so
// moving one character changes the keys it produces.
const char kKeyAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ/\\:._-1234567890";
// GetKeyString draws exactly 68 times and removes one character per draw, so a shorter alphabet
// would run empty. GetFileID also uses 68, one past the last index, as its end mark.
static_assert(sizeof(kKeyAlphabet) - 1 == 68, "key alphabet");

// The keys to try, in order of preference, for a list with exactly `pairs` pairs. Unused places at
// the end are null, and a row may fill all six.
struct QualityRow {
  int pairs;
  const char* keys[6];
};
const QualityRow kQualityRows[] = {
    {1, {"17", "5"}},
    {4, {"35", "34", "18", "5"}},
    {5, {"22", "35", "34", "18", "5"}},
    {6, {"38", "37", "22", "35", "34", "18"}},
    {7, {"37", "22", "35", "34", "18", "5"}},
    {8, {"34", "18", "5"}},
    {9, {"18"}},
};

// ------------------------------------------------------------- handlers
// Each returns the statement's result.

int ExecIsURLAlive(const Statement& st, const char* rhs) {
  std::string a[1];
  if (ReadArgs(rhs, 1, a) != 1) return 0;
  const char* url = st.value(a[0]);
  bool alive = false;
  if (url) {
    const HeaderReply reply = GetHeaderAction(url, nullptr);
    // Statuses 1 to 200 count as alive, so a redirect such as 302 does not.
    alive = reply.status > 0 && reply.status <= 200;  // no answer at all is not alive
  }
  // The negative answer is a one-byte text, not a cleared variable. A missing URL gives it too.
  st.set(alive ? "1" : "\x0B");
  return 0;
}

// A missing URL or a failed request returns -1 and leaves the target alone. A request that
// succeeds without a body returns 0, also without touching the target.
int ExecGetHtml(const Statement& st, const char* rhs) {
  std::string a[1];
  if (ReadArgs(rhs, 1, a) != 1) return 0;
  const char* url = st.value(a[0]);
  if (!url) return -1;
  char* body = nullptr;
  if (GetSync(url, "GET", nullptr, GetContent(*st.bag, "USERAGENT"), &body) != 0) return -1;
  if (body) st.take(body);
  return 0;
}

// The arguments name the URL and two further values handed to GetPost. Its own result is not
// looked at: whether a body came back decides if the target is written.
int ExecPostData(const Statement& st, const char* rhs) {
  std::string a[3];
  if (ReadArgs(rhs, 3, a) != 3) return 0;
  const char* url = st.value(a[0]);
  if (!url) return 0;
  char* body = nullptr;
  GetPost(url, st.value(a[1]), st.value(a[2]), GetContent(*st.bag, "USERAGENT"), &body);
  if (body) st.take(body);
  return 0;
}

// The first argument is a mode word taken literally, while the other three name variables. NUM
// cuts by byte offsets, FWD starts behind the first occurrence of the start text, and other modes
// start behind the last one. For "x=1;x=2;" with start "x=" and end ";", FWD gives "1" and the
// last form gives "2".
int ExecSubstr(const Statement& st, const char* rhs) {
  std::string a[4];
  const int n = ReadArgs(rhs, 4, a);
  if (n < 0) return -1;
  if (n != 4) return 0;
  const char* source = st.value(a[1]);
  if (!source) {
    st.clear();
    return 0;
  }
  const std::size_t length = strlen(source);
  if (Has(a[0].c_str(), "NUM")) {
    const long long start = ToInteger(st.value(a[2]));
    const long long end = ToInteger(st.value(a[3]));
    // An offset outside the text, or an end before the start, clears the target and is not treated
    // as an error.
    if (start < 0 || std::size_t(start) >= length || end < start) {
      st.clear();
      return 0;
    }
    // The end offset is exclusive, but equal offsets still take one byte. From "abcdef", 2 and 4
    // give "cd", 2 and 2 give "c", and 2 and 99 give "cdef" after the clamp below.
    unsigned long long count = end == start ? 1 : (unsigned long long)(end - start);
    if (count > length - std::size_t(start)) count = length - std::size_t(start);
    st.set(std::string(source + start, std::size_t(count)));
    return 0;
  }
  const char* startText = st.value(a[2]);
  if (!startText) {
    st.clear();
    return 0;
  }
  std::size_t cut;
  if (Has(a[0].c_str(), "FWD")) {
    const char* found = strstr(source, startText);
    if (!found) {
      st.clear();
      return 0;
    }
    cut = std::size_t(found - source) + strlen(startText);
  } else {
    // GetStartPos returns 0 when there is no match, so the cut is then just the length of the
    // start text. That can lie beyond the end of the source, hence the clamp.
    cut = GetStartPos(source, startText) + strlen(startText);
    if (cut > length) cut = length;  // a missing start text longer than the source
  }
  const char* piece = source + cut;
  const char* endText = st.value(a[3]);
  // Without an end text, or when it does not occur behind the cut, the piece runs to the end of
  // the source.
  const char* stop = endText ? strstr(piece, endText) : nullptr;
  const std::size_t pieceLength = stop ? std::size_t(stop - piece) : strlen(piece);
  if (pieceLength == 0)
    st.clear();
  else
    st.set(std::string(piece, pieceLength));
  return 0;
}

int ExecReplace(const Statement& st, const char* rhs) {
  std::string a[3];
  const int n = ReadArgs(rhs, 3, a);
  if (n < 0) return -1;
  if (n != 3) return 0;
  const char* source = st.value(a[0]);
  if (!source) {
    st.clear();
    return 0;
  }
  std::string text = source;
  const char* find = st.value(a[1]);
  // With no find value the source is copied unchanged, and with no replacement value the matches
  // are deleted. A result over the size limit returns -1 and keeps the target's old value.
  if (find && !ReplaceAll(text, find, st.value(a[2]))) return -1;
  st.set(text);
  return 0;
}

// One missing part counts as empty text. Only when both are missing is the target cleared.
int ExecAddStr(const Statement& st, const char* rhs) {
  std::string a[2];
  const int n = ReadArgs(rhs, 2, a);
  if (n < 0) return -1;
  if (n != 2) return 0;
  const char* first = st.value(a[0]);
  const char* second = st.value(a[1]);
  if (!first && !second) {
    st.clear();
    return 0;
  }
  std::string joined = first ? first : "";
  if (second) {
    // Checked before the append, so an oversized text is not built first.
    if (TooLarge(joined.size() + strlen(second))) return -1;
    joined += second;
  }
  st.set(joined);
  return 0;
}

// A malformed escape makes UrlDecode fail, and the target is then cleared instead of receiving
// half-decoded text.
int ExecUrlDecode(const Statement& st, const char* rhs) {
  std::string a[1];
  if (ReadArgs(rhs, 1, a) != 1) return 0;
  char* out = nullptr;
  const char* value = st.value(a[0]);
  if (value && UrlDecode(&out, value) == 0)
    st.take(out);
  else
    st.clear();
  return 0;
}

int ExecJSUDecode(const Statement& st, const char* rhs) {
  std::string a[1];
  const int n = ReadArgs(rhs, 1, a);
  if (n < 0) return -1;
  if (n != 1) return 0;
  const char* value = st.value(a[0]);
  st.take(value ? JSUDecode(value) : nullptr);
  return 0;
}

int ExecGetTitle(const Statement& st, const char* rhs) {
  // The statement needs a ';' somewhere behind the function word. The inner search cannot give
  // null here, because the dispatcher calls this handler only after finding GETTITLE in the same
  // text.
  if (!strchr(strstr(rhs, "GETTITLE"), ';')) return 0;
  // The page comes from the fixed variable ORGHTML, not from an argument.
  const char* html = GetContent(*st.bag, "ORGHTML");
  // Only the all-lower-case and all-upper-case tags are recognized, and a tag with attributes does
  // not match.
  const char* open = html ? strstr(html, "<title>") : nullptr;
  if (html && !open) open = strstr(html, "<TITLE>");
  if (!open) {
    st.clear();
    return 0;
  }
  // Steps over the seven characters of the opening tag.
  open += 7;
  const char* close = strstr(open, "</title>");
  if (!close) close = strstr(open, "</TITLE>");
  if (!close)
    st.clear();
  else
    st.set(std::string(open, close));
  return 0;
}

int ExecDec2Hex(const Statement& st, const char* rhs) {
  std::string a[1];
  if (ReadArgs(rhs, 1, a) != 1) return 0;
  char text[32];
  // Prints lower-case digits without a prefix: "255" gives "ff". A negative number prints in two's
  // complement, so "-1" gives sixteen f's, which still fit the buffer. A missing value gives "0".
  snprintf(text, sizeof text, "%llx", (unsigned long long)ToInteger(st.value(a[0])));
  st.set(text);
  return 0;
}

// Unlike most handlers, this one decodes the text written in the statement itself and does not
// look up a variable.
int ExecHex(const Statement& st, const char* rhs) {
  const char* open = strchr(rhs, '(');
  if (!open) return 0;
  ++open;
  // The first ')' ends the argument, even when it stands inside the quotes.
  const char* close = strchr(open, ')');
  std::string argument = close ? std::string(open, close) : std::string(open);
  // A quoted literal is the token between the quotes, blanks removed at both
  // ends; an unquoted one is the argument text as it stands.
  std::string literal = argument;
  const std::size_t q1 = argument.find('"');
  if (q1 != std::string::npos) {
    const std::size_t q2 = argument.find('"', q1 + 1);
    literal = argument.substr(q1 + 1, q2 == std::string::npos ? std::string::npos : q2 - q1 - 1);
    std::size_t b = 0, e = literal.size();
    while (b < e && IsBlank(literal[b])) ++b;
    while (e > b && IsBlank(literal[e - 1])) --e;
    literal = literal.substr(b, e - b);
  }
  // A '+' means a blank, unless the literal contains "%00". This runs before decoding, so a plus
  // sign written as %2B survives. HEX("a+b") gives "a b", while HEX("a+b%00") gives "a+b", because
  // decoding stops at the zero byte.
  if (literal.find("%00") == std::string::npos)
    for (char& c : literal)
      if (c == '+') c = ' ';
  char* out = nullptr;
  if (UrlDecode(&out, literal.c_str()) == 0)
    st.take(out);
  else
    st.clear();
  return 0;
}

// The result is a flag, not a position: found clears the target, not found stores "-1". A missing
// source or find value counts as not found.
int ExecFindStr(const Statement& st, const char* rhs) {
  std::string a[3];
  const int n = ReadArgs(rhs, 3, a);
  if (n < 0) return -1;
  if (n != 3) return 0;
  const char* source = st.value(a[0]);
  const char* find = st.value(a[1]);
  if (source && find && strstr(source, find))
    st.clear();
  else
    st.set("-1");
  return 0;
}

// Picks the field with a 1-based index: "a|b|c" with "|" and 2 gives "b". An index of 0, below 0
// or missing gives the first field.
int ExecStrFromArr(const Statement& st, const char* rhs) {
  std::string a[3];
  if (ReadArgs(rhs, 3, a) != 3) return 0;
  const char* source = st.value(a[0]);
  const char* separatorsValue = st.value(a[1]);
  const char* separators = separatorsValue ? separatorsValue : "";
  const long long index = ToInteger(st.value(a[2]));
  char* field = nullptr;
  long long position = 0;
  const std::size_t sourceLength = source ? strlen(source) : 0;
  // `position` carries the reading place from one call to the next. An empty source fails here at
  // once.
  if (!source || !FindString(source, sourceLength, &field, separators, &position)) {
    st.clear();
    return 0;
  }
  // A source made of separators alone comes back whole with position -1, and is then the result
  // for every index.
  if (position > 0) {
    for (long long i = 1; i < index; ++i) {
      char* nextField = nullptr;
      // Running out of fields before the index is reached clears the target; the last field found
      // is not used in its place.
      if (!FindString(source, sourceLength, &nextField, separators, &position)) {
        free(field);
        field = nullptr;
        break;
      }
      free(field);
      field = nextField;
    }
  }
  st.take(field);
  return 0;
}

int ExecHTMLDecode(const Statement& st, const char* rhs) {
  std::string a[1];
  const int n = ReadArgs(rhs, 1, a);
  if (n < 0) return -1;
  if (n != 1) return 0;
  const char* value = st.value(a[0]);
  if (!value) {
    st.clear();
    return 0;
  }
  st.take(DecodeEntities(value));
  return 0;
}

// Splits the list at '|' and ',' alike into alternating keys and values. "5|u" gives the single
// pair 5 = u, and the row for one pair finds no "17", falls back to "5" and returns "u".
int ExecGetFormatYoutube(const Statement& st, const char* rhs) {
  std::string a[1];
  if (ReadArgs(rhs, 1, a) != 1) return 0;
  const char* list = st.value(a[0]);
  tagSiteInfo* pairs = nullptr;
  int count = 0;
  if (list) {
    const long long length = (long long)strlen(list);
    long long position = 0;
    // A field text of separators only sets the position to -1, which ends the loop.
    while (position >= 0 && position < length) {
      char* key = nullptr;
      if (!FindString(list, std::size_t(length), &key, "|,", &position)) break;
      char* value = nullptr;
      // The result is not tested: a last key without a value is stored with null.
      FindString(list, std::size_t(length), &value, "|,", &position);
      // The temporary list takes over both strings. A repeated key overwrites its earlier value
      // but still raises `count`, so the row is chosen by pairs read, not by distinct keys.
      AddNodeToVarList(&pairs, key, value);
      ++count;
    }
  }
  char* out = nullptr;
  GetFormatYoutube(pairs, count, &out);
  // The result is a copy of the chosen value, so the list can be freed before the result is
  // stored.
  FreeSiteList(&pairs);
  st.take(out);
  return 0;
}

int ExecGetRedirect(const Statement& st, const char* rhs) {
  std::string a[1];
  if (ReadArgs(rhs, 1, a) != 1) return 0;
  const char* url = st.value(a[0]);
  char* location = nullptr;
  if (url) {
    const HeaderReply reply = GetHeaderAction(url, GetContent(*st.bag, "USERAGENT"));
    tagSiteInfo* headers = nullptr;
    DeserialHeaders(&headers, reply.text.c_str());
    // The result is stored after the header list is freed, and the bag frees it later, so it has
    // to be an allocation of its own. With no URL it stays null and clears the target.
    location = GetRecvHeaderValue(headers, "location");
    FreeSiteList(&headers);
  }
  st.take(location);
  return 0;
}

int ExecGetFileId(const Statement& st, const char* rhs) {
  std::string a[2];
  if (ReadArgs(rhs, 2, a) != 2) return 0;
  const char* source = st.value(a[0]);
  char* key = nullptr;
  char* out = nullptr;
  // The second argument is the seed of the key and the first a '*'-separated list of positions in
  // that key. An empty source leaves `out` null, so the target is cleared.
  if (source && *source && GetKeyString(&key, ToInteger(st.value(a[1]))) == 0)
    GetFileID(&out, key, source);
  free(key);
  st.take(out);
  return 0;
}

int ExecGenSid(const Statement& st) {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  const double r = double(rand()) / double(RAND_MAX);
  // Gives 1000 to 10000, so this part can have five digits when the random fraction is at its top.
  const long pick = 1000 + long(std::ceil(9000.0 * r));
  char text[96];
  // Joins the time in seconds, "000", the seconds of the minute plus 1000 and the random part. A
  // time of 65 with a pick of 4321 gives "65", "000", "1005" and "4321" in one run of digits.
  snprintf(text, sizeof text, "%lld000%d%ld", (long long)now, 1000 + local.tm_sec, pick);
  st.set(text);
  return 0;
}

// Pads a one-character value with a zero, so "7" becomes "07". Longer values and an empty one are
// stored unchanged.
int ExecGetPart(const Statement& st, const char* rhs) {
  std::string a[1];
  if (ReadArgs(rhs, 1, a) != 1) return 0;
  const char* value = st.value(a[0]);
  if (!value)
    st.clear();
  else if (strlen(value) == 1)
    st.set(std::string("0") + value);
  else
    st.set(value);
  return 0;
}

// Overwrites the ninth and tenth characters with a number in upper-case hexadecimal:
// "ABCDEFGHIJKL" with 10 gives "ABCDEFGH0AKL". A source shorter than eight characters is not
// padded, so "abc" gives "abc0A".
int ExecFormatFileId(const Statement& st, const char* rhs) {
  std::string a[2];
  if (ReadArgs(rhs, 2, a) != 2) return 0;
  const char* source = st.value(a[0]);
  if (!source) {
    st.clear();
    return 0;
  }
  const std::size_t length = strlen(source);
  char hex[16];
  // Two digits is a minimum width: 256 prints as "100" and makes the result longer.
  snprintf(hex, sizeof hex, "%02X", (unsigned)(int)ToInteger(st.value(a[1])));
  std::string out(source, length < 8 ? length : 8);
  out += hex;
  if (length > 10) out += source + 10;  // a short source has no tail
  st.set(out);
  return 0;
}

int ExecIncrement(const Statement& st, const char* rhs) {
  std::string a[1];
  if (ReadArgs(rhs, 1, a) != 1) return 0;
  // The addition is unsigned because signed overflow is undefined; the largest value wraps to the
  // smallest one. A missing variable counts as 0 and gives "1".
  const unsigned long long next = (unsigned long long)ToInteger(st.value(a[0])) + 1ULL;
  st.set(std::to_string((long long)next));
  return 0;
}

// Counts bytes, not characters. An empty value gives "0", while a missing one clears the target.
int ExecLength(const Statement& st, const char* rhs) {
  std::string a[1];
  if (ReadArgs(rhs, 1, a) != 1) return 0;
  const char* value = st.value(a[0]);
  if (value)
    st.set(std::to_string(strlen(value)));
  else
    st.clear();
  return 0;
}

int ExecReverse(const Statement& st, const char* rhs) {
  std::string a[1];
  if (ReadArgs(rhs, 1, a) != 1) return 0;
  const char* value = st.value(a[0]);
  // Works on a copy because StrRev turns the text around in place. A missing value passes through
  // both calls as null and clears the target.
  char* copy = Dup(value);
  StrRev(&copy);
  st.take(copy);
  return 0;
}

// Needs at least one quote in `rhs`, which the dispatcher checks. The text runs from the first
// quote to the last, so inner quotes are kept: "a"b" stores a"b.
int AddToVarbag(const Statement& st, const char* rhs) {
  const char* first = strchr(rhs, '"');
  const char* last = strrchr(rhs, '"');
  if (last - first <= 1)
    st.clear();  // one quote, or nothing between the two
  else
    st.set(std::string(first + 1, last));
  return 0;
}

}  // namespace

// Expects a keyword, a blank, the target name, '=' and the right-hand side. A line without that
// shape returns 0 and changes nothing; -1 comes only from a handler.
int ExecuteStatement(tagSiteInfo** bag, const char* line) {
  const char* afterKeyword = GetStringByChar(line, nullptr, ' ');
  if (!afterKeyword) return 0;
  char* targetName = nullptr;
  // Only the first '=' splits the line, so the right-hand side may contain more of them.
  const char* rhs = GetStringByChar(afterKeyword, &targetName, '=');
  // Without an '=' the rest of the line still lands in `targetName`, so it has to be freed on this
  // path as well.
  if (!rhs || !targetName || !*targetName) {
    free(targetName);
    return 0;
  }
  const std::string target = targetName;
  free(targetName);
  const Statement st{bag, target};

  // The words are searched in the whole right-hand side, arguments and quoted text included, and
  // the first hit wins. A word that contains another must therefore be tested earlier: BINPOST
  // before POST, and DEC2HEX before HEX.
  if (Has(rhs, "ISURLALIVE")) return ExecIsURLAlive(st, rhs);
  if (Has(rhs, "GETHTM")) return ExecGetHtml(st, rhs);
  if (Has(rhs, "BINPOST")) {
    puts("not resolve");
    return 0;
  }
  if (Has(rhs, "POST")) return ExecPostData(st, rhs);
  if (Has(rhs, "SUBSTR")) return ExecSubstr(st, rhs);
  if (Has(rhs, "REPLACE")) return ExecReplace(st, rhs);
  if (Has(rhs, "ADDSTR")) return ExecAddStr(st, rhs);
  if (Has(rhs, "URLDCD")) return ExecUrlDecode(st, rhs);
  // These words are recognized so that they do not fall through to the later tests; the statement
  // counts as done and the bag stays as it is.
  if (Has(rhs, "URLENC") || Has(rhs, "JSDCD")) return 0;
  if (Has(rhs, "JSUDCD")) return ExecJSUDecode(st, rhs);
  if (Has(rhs, "GETTITLE")) return ExecGetTitle(st, rhs);
  if (Has(rhs, "DEC2HEX")) return ExecDec2Hex(st, rhs);
  if (Has(rhs, "HEX")) return ExecHex(st, rhs);
  if (Has(rhs, "FINDSTR")) return ExecFindStr(st, rhs);
  if (Has(rhs, "STRFROMARR")) return ExecStrFromArr(st, rhs);
  if (Has(rhs, "HTMLDECODE")) return ExecHTMLDecode(st, rhs);
  if (Has(rhs, "GETYOUTUBEQ")) return ExecGetFormatYoutube(st, rhs);
  if (Has(rhs, "MD5") || Has(rhs, "DATEDIFF")) return 0;
  if (Has(rhs, "GETREDIRECT")) return ExecGetRedirect(st, rhs);
  if (Has(rhs, "GETFILEID")) return ExecGetFileId(st, rhs);
  if (Has(rhs, "GENSID")) return ExecGenSid(st);
  if (Has(rhs, "GETPART")) return ExecGetPart(st, rhs);
  if (Has(rhs, "FORMATFILEID")) return ExecFormatFileId(st, rhs);
  if (Has(rhs, "INCREMENT")) return ExecIncrement(st, rhs);
  if (Has(rhs, "LENGTH")) return ExecLength(st, rhs);
  if (Has(rhs, "REVERSE")) return ExecReverse(st, rhs);
  // Reached only when none of the function words occurs, so a quoted text containing one of them
  // is not stored as a literal.
  if (strchr(rhs, '"')) return AddToVarbag(st, rhs);
  return 0;
}

// ------------------------------------------------------------- shared functions

char* TakeOutString(const char* text, const char* find, const char* replacement) {
  if (!text) return nullptr;
  std::string s = text;
  if (find && !ReplaceAll(s, find, replacement)) return nullptr;
  return DupStr(s);
}

// Frees the old list and fills it with the entity table in table order, which HTMLDecode depends
// on for nested entities.
tagSiteInfo* ResetParamBag(tagSiteInfo** entityList) {
  FreeSiteList(entityList);
  for (const Entity& e : kEntities) {
    const char byte[2] = {static_cast<char>(e.byte), '\0'};
    // Appends without looking for duplicates, as the names in the table are distinct. The list
    // owns both copies.
    AppendNode(entityList, Dup(e.name), Dup(byte));
  }
  return *entityList;
}

// Does the work of DecodeEntities with a list supplied by the caller, so the list order decides
// how nested entities resolve. An entry with a null value deletes its name from the text.
char* HTMLDecode(tagSiteInfo* entityList, const char* text) {
  if (!text) return nullptr;
  std::string s = text;
  for (tagSiteInfo* e = entityList; e; e = e->next)
    if (e->name && s.find(e->name) != std::string::npos) ReplaceAll(s, e->name, e->value);
  return DupStr(s);
}

char* DecodeEntities(const char* text) {
  if (!text) return nullptr;
  std::string s = text;
  for (const Entity& e : kEntities) {
    if (s.find(e.name) == std::string::npos) continue;
    const char byte[2] = {static_cast<char>(e.byte), '\0'};
    ReplaceAll(s, e.name, byte);
  }
  return DupStr(s);
}

// Returns 0 with a new string in `*out`, or -1 for a malformed escape, in which case `*out` is not
// written. A '+' is copied as it is; callers that want a blank replace it beforehand.
int UrlDecode(char** out, const char* text) {
  if (!text || !out) return -1;
  std::string decoded;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') {
      decoded += *p;
      continue;
    }
    const unsigned char high = Decode(p[1]);
    // The second digit is read only if the first was valid. In a text ending in '%' the first is
    // already the terminator, and reading further would leave the string.
    const unsigned char low = high == 255 ? 255 : Decode(p[2]);
    if (high == 255 || low == 255) return -1;
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == 0) break;  // a decoded 0 byte ends the text
    decoded += byte;
    // Together with the step of the loop this skips the three characters of the escape: "%41"
    // gives 4 * 16 + 1 = 65, 'A'.
    p += 2;
  }
  *out = DupStr(decoded);
  return 0;
}

namespace {

// Marks the codes (0x20 and up) of the escapes "\u00" + two lower-case
// hexadecimal digits that occur in `s`.
void EscapesPresent(const std::string& s, bool present[256]) {
  std::fill(present, present + 256, false);
  auto digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  for (std::size_t at = s.find("\\u00"); at != std::string::npos; at = s.find("\\u00", at + 1)) {
    // Both digits must lie within the text. Upper-case digits are passed over because the search
    // text built by JSUDecode has lower-case ones.
    if (at + 5 >= s.size() || !digit(s[at + 4]) || !digit(s[at + 5])) continue;
    const int code = Decode(s[at + 4]) * 16 + Decode(s[at + 5]);
    if (code >= 0x20) present[code] = true;
  }
}

}  // namespace

char* JSUDecode(const char* text) {
  if (!text) return nullptr;
  std::string s = text;
  // Each pass replaces the escapes of codes 0x20 to 0xFF (lower-case digits)
  // in the text decoded so far; a pass that changes nothing ends the loop, so
  // escapes that can never match (\u000a, upper-case digits) stay as they are.
  // Text decoded in one pass can form an escape for the next; real text nests
  // a level or two, so a page built to nest thousands of levels deep (and
  // keep the engine busy for hours) stops after a fixed number of passes.
  constexpr int kMaxPasses = 16;
  bool present[256];
  bool changed = true;
  for (int pass = 0; pass < kMaxPasses && changed && s.find("\\u00") != std::string::npos; ++pass) {
    changed = false;
    EscapesPresent(s, present);
    for (int code = 0x20; code <= 0xFF; ++code) {
      if (!present[code]) continue;
      char escape[16];
      snprintf(escape, sizeof escape, "\\u00%2x", code);
      const char byte[2] = {static_cast<char>(code), '\0'};
      ReplaceAll(s, escape, byte);
      changed = true;
      // Decoding may have formed escapes of higher codes for this same pass.
      EscapesPresent(s, present);
    }
  }
  return DupStr(s);
}

// Shuffles the alphabet with a number sequence started by the seed. The key is a permutation of
// the 68 characters, and seeds that are equal modulo 65536 give the same key.
int GetKeyString(char** key, long long seed) {
  if (!key) return -1;
  std::string work = kKeyAlphabet;
  std::string out;
  // Euclidean remainder: a negative seed still gives a state in 0..65535.
  long long s = ((seed % 65536) + 65536) % 65536;
  for (int i = 0; i < 68; ++i) {
    // The state stays below 65536, so the product is far from overflowing.
    s = (s * 211 + 30031) % 65536;
    // Scales the state to the characters still left. The fraction is below 1, so the index is in
    // range. Seed 0 gives state 30031, and 30031 / 65536 * 68 is about 31.2, so the first key
    // character is number 31, 'F'.
    const std::size_t j = std::size_t((double(s) / 65536.0) * double(work.size()));
    out += work[j];
    // Removing the drawn character keeps it from appearing twice.
    work.erase(j, 1);
  }
  *key = DupStr(out);
  return *key ? 0 : -1;
}

// Reads `text` as numbers separated by '*' and appends the key character at each position:
// "0*2*68*" gives key[0] and key[2]. Numbers outside the key are skipped. Returns 0 with a null
// `*out` when no character was picked.
int GetFileID(char** out, const char* key, const char* text) {
  if (!out || !key || !text) return -1;
  const std::size_t keyLength = strlen(key);
  std::string id;
  const char* piece = text;
  for (;;) {
    const char* star = strchr(piece, '*');
    const std::string part = star ? std::string(piece, star) : std::string(piece);
    const long long k = ToInteger(part.c_str());
    // The end mark also stops the loop before the empty piece behind a closing '*', which would
    // read as 0 and add key[0].
    if (k == 68) break;
    if (k >= 0 && k < 68 && std::size_t(k) < keyLength) id += key[k];
    if (!star) break;
    piece = star + 1;
  }
  *out = id.empty() ? nullptr : DupStr(id);
  return 0;
}

// Returns 0 whether or not something was found, so callers have to look at `*out`. It stays null
// if no row has exactly `count` pairs or none of the row's keys has a usable value.
int GetFormatYoutube(tagSiteInfo* pairs, int count, char** out) {
  *out = nullptr;
  for (const QualityRow& row : kQualityRows) {
    if (row.pairs != count) continue;
    int keys = 0;
    while (keys < 6 && row.keys[keys]) ++keys;
    for (int i = 0; i < keys; ++i) {
      tagSiteInfo* node = LookVarUpInTheBag(pairs, row.keys[i]);
      const bool lastKey = i == keys - 1;
      // An empty value is passed over in favour of the next key, but accepted for the last key,
      // where nothing is left to try.
      if (node && node->value && (*node->value || lastKey)) {
        *out = Dup(node->value);
        return 0;
      }
    }
    return 0;
  }
  return 0;
}

// Measures the text on every call; loops over one long text pass the length to the other overload.
bool FindString(const char* text, char** field, const char* separators, long long* position) {
  return FindString(text, strlen(text), field, separators, position);
}

// Returns the next field as a new string and moves `*position` behind its separator. Start with
// position 0: "a|b" gives "a" and position 2, then "b" and position 4, and the next call returns
// false because 4 is past the end. `textLength` must match the terminator, since the scans below
// stop there.
bool FindString(const char* text, std::size_t textLength, char** field, const char* separators,
                long long* position) {
  const long long length = (long long)textLength;
  const long long pos = *position;
  if (pos < 0 || pos >= length) return false;
  // Counts the separators at the start of the whole text, not at the current position. The count
  // equals the length only when the text holds nothing else.
  const long long leading = (long long)strspn(text, separators);
  if (leading < length) {
    const long long fieldLength = (long long)strcspn(text + pos, separators);
    // With leading separators the field is shifted; it never reaches past the text.
    long long start = pos + leading;
    if (start > length) start = length;
    long long count = fieldLength;
    if (count > length - start) count = length - start;
    *field = DupN(text + start, std::size_t(count));
    *position = pos + fieldLength + leading + 1;
  } else {
    *field = Dup(text);
    *position = -1;
  }
  return true;
}

// Returns the offset of the last match. 0 means either a match at the start or no match, so
// callers cannot tell the two apart.
std::size_t GetStartPos(const char* text, const char* find) {
  if (!text || !find || !*find) return 0;
  // The first match in the reversed text is the last one in the text: one
  // linear search, also when the find text overlaps itself many times.
  std::string reversedText(text), reversedFind(find);
  std::reverse(reversedText.begin(), reversedText.end());
  std::reverse(reversedFind.begin(), reversedFind.end());
  const char* hit = strstr(reversedText.c_str(), reversedFind.c_str());
  if (!hit) return 0;
  // Turns the offset in the reversed text back: "abcab" with "ab" is searched as "bacba" with
  // "ba", found at 0, and 5 - 0 - 2 gives 3.
  return reversedText.size() - std::size_t(hit - reversedText.c_str()) - reversedFind.size();
}

// Replaces regardless of case in one pass from left to right; unlike ReplaceAll, written text is
// not searched again. `*text` must come from malloc, and `replacement` must not be null.
void StringCheck(char** text, const char* find, const char* replacement) {
  if (!text || !*text || !find || !*find) return;
  const std::size_t fl = strlen(find);
  std::string s = *text;
  std::string out;
  std::size_t i = 0;
  bool changed = false;
  while (i < s.size()) {
    if (s.size() - i >= fl && strncasecmp(s.c_str() + i, find, fl) == 0) {
      out += replacement;
      i += fl;
      changed = true;
    } else {
      out += s[i++];
    }
  }
  // Without a match the caller's buffer stays the same pointer. Otherwise it is freed and
  // replaced, so other pointers into it become invalid.
  if (!changed) return;
  free(*text);
  *text = DupStr(out);
}

}  // namespace ostrelle
