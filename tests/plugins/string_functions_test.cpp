// The functions of the VAR statement, one table per function. Each row runs
// one VAR line over a small bag and checks the target and the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "plugin_test_util.h"

using namespace plugintest;

namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

struct Row {
  Vars vars;
  std::string line;
  std::string expected;  // the target "T" afterwards; kNone: no value
  int result = 0;
};

void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    BagRun run(row.vars, row.line);
    EXPECT_EQ(run.result, row.result) << row.line;
    EXPECT_EQ(run.var("T"), row.expected) << row.line;
  }
}

const std::string kUnchanged = "old";  // the target's value before the statement

}  // namespace

TEST(OstrelleVarStatement, FormAndLiterals) {
  RunRows({
      {{}, "VAR T = \"hello\"", "hello"},
      {{}, "  VAR T=\"a\"b\"", "a\"b"},                   // inner quotes kept
      {{{"T", kUnchanged}}, "VAR T = \"\"", kNone},        // nothing between the quotes
      {{{"T", kUnchanged}}, "VAR T = \"x", kNone},         // a single quote
      {{{"T", kUnchanged}}, "VAR T \"x\"", kUnchanged},    // no '='
      {{{"T", kUnchanged}}, "VAR = \"x\"", kUnchanged},    // no target
      {{{"T", kUnchanged}}, "VAR T = NOTHING", kUnchanged},
      {{{"T", kUnchanged}}, "VAR T = \"MD5 or DATEDIFF\"", kUnchanged},
      {{{"T", kUnchanged}}, "VAR T = \"URLENC\"", kUnchanged},
      {{{"T", kUnchanged}}, "VAR T = BINPOST(A)", kUnchanged},
  });
}

TEST(OstrelleVarStatement, KeywordInsideALiteralIsACall) {
  // A quoted literal holding the letters POST is a POST call with too few
  // arguments: nothing happens.
  BagRun run({{"T", kUnchanged}}, "VAR T = \"POSTMAN\"");
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.var("T"), kUnchanged);
}

TEST(OstrelleStringFunction, Substr) {
  const Vars s = {{"S", "abcdef"}, {"A", "1"}, {"B", "4"}, {"C", "2"}, {"D", "2"}};
  const Vars kv = {{"S", "x=1;y=2;"}, {"A", "="}, {"B", ";"}};
  RunRows({
      {s, "VAR T = SUBSTR(NUM, S, A, B)", "bcd"},
      {s, "VAR T = SUBSTR(NUM, S, C, D)", "c"},            // equal positions: one byte
      {s, "VAR T = SUBSTR(NUM, S, A, BIG)", kNone},        // end before start
      {{{"S", "abc"}, {"A", "1"}, {"B", "99"}}, "VAR T = SUBSTR(NUM, S, A, B)", "bc"},
      {{{"S", "abc"}, {"A", "9"}, {"B", "12"}}, "VAR T = SUBSTR(NUM, S, A, B)", kNone},
      // A start at the end gives no value, not an empty one; one below it the last byte.
      {{{"S", "abc"}, {"A", "3"}, {"B", "3"}}, "VAR T = SUBSTR(NUM, S, A, B)", kNone},
      {{{"S", "abc"}, {"A", "3"}, {"B", "5"}}, "VAR T = SUBSTR(NUM, S, A, B)", kNone},
      {{{"S", "abc"}, {"A", "2"}, {"B", "2"}}, "VAR T = SUBSTR(NUM, S, A, B)", "c"},
      {{{"S", "abc"}, {"A", "2"}, {"B", "7"}}, "VAR T = SUBSTR(NUM, S, A, B)", "c"},
      {{{"S", "abc"}, {"A", "-3"}, {"B", "1"}}, "VAR T = SUBSTR(NUM, S, A, B)", kNone},
      {kv, "VAR T = SUBSTR(FWD, S, A, B)", "1"},
      {kv, "VAR T = SUBSTR(REV, S, A, B)", "2"},
      {{{"S", "ab<x>cd"}, {"A", "<x>"}, {"B", kNone}}, "VAR T = SUBSTR(FWD, S, A, B)", "cd"},
      {{{"S", "abc"}, {"A", "zz"}, {"B", "c"}}, "VAR T = SUBSTR(FWD, S, A, B)", kNone},
      // REV with a missing start text cuts at the start text's length.
      {{{"S", "abcdef"}, {"A", "zz"}, {"B", "e"}}, "VAR T = SUBSTR(REV, S, A, B)", "cd"},
      // ... and never behind the end of a shorter source.
      {{{"S", "ab"}, {"A", "a-much-longer-start"}, {"B", kNone}}, "VAR T = SUBSTR(REV, S, A, B)",
       kNone},
      {{{"S", "a;"}, {"A", "a"}, {"B", ";"}}, "VAR T = SUBSTR(FWD, S, A, B)", kNone},  // empty piece
      {{{"S", kNone}, {"A", "a"}, {"B", ";"}}, "VAR T = SUBSTR(FWD, S, A, B)", kNone},
      {{{"T", kUnchanged}}, "VAR T = SUBSTR", kUnchanged, -1},
      {{{"T", kUnchanged}}, "VAR T = SUBSTR(FWD, S, A)", kUnchanged},
  });
}

TEST(OstrelleStringFunction, LastOccurrence) {
  struct {
    const char* text;
    const char* find;
    std::size_t position;  // 0 also when there is none
  } cases[] = {
      {"abcabc", "bc", 4}, {"aaaa", "aa", 2}, {"abc", "abc", 0}, {"abc", "zz", 0},
      {"abc", "", 0},      {"x.y.z", ".", 3}, {"ab", "abc", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ostrelle::GetStartPos(c.text, c.find), c.position) << c.text << " / " << c.find;
  // A find text that overlaps itself throughout a long text.
  const std::string text(200000, 'a'), find(100000, 'a');
  EXPECT_EQ(ostrelle::GetStartPos(text.c_str(), find.c_str()), 100000u);
}

TEST(OstrelleStringFunction, Replace) {
  RunRows({
      {{{"S", "a-b-c"}, {"F", "-"}, {"R", "+"}}, "VAR T = REPLACE(S, F, R)", "a+b+c"},
      {{{"S", "a-b-c"}, {"F", "-"}, {"R", kNone}}, "VAR T = REPLACE(S, F, R)", "abc"},
      {{{"S", "a-b"}, {"F", kNone}, {"R", "x"}}, "VAR T = REPLACE(S, F, R)", "a-b"},
      {{{"S", kNone}, {"F", "a"}, {"R", "x"}}, "VAR T = REPLACE(S, F, R)", kNone},
      // Produced text matches again: &amp;amp; with "&amp;" -> "&" gives a single '&'.
      {{{"S", "&amp;amp;"}, {"F", "&amp;"}, {"R", "&"}}, "VAR T = REPLACE(S, F, R)", "&"},
      // A replacement that contains the find text ends.
      {{{"S", "xax"}, {"F", "a"}, {"R", "ba"}}, "VAR T = REPLACE(S, F, R)", "xbax"},
      {{{"S", "aa"}, {"F", "a"}, {"R", "aa"}}, "VAR T = REPLACE(S, F, R)", "aaaa"},
      // A match that begins inside a replacement and ends behind it counts too.
      {{{"S", "abb"}, {"F", "ab"}, {"R", "xa"}}, "VAR T = REPLACE(S, F, R)", "xxa"},
      {{{"S", "aabab"}, {"F", "ab"}, {"R", "a"}}, "VAR T = REPLACE(S, F, R)", "aaa"},
      {{}, "VAR T = REPLACE", kNone, -1},
  });
}

// The replacement written the plain way: replace in place, then search again
// from where the replacement starts (from behind it when the replacement holds
// the find text, which would otherwise never end).
static std::string PlainReplace(std::string s, const std::string& find, const std::string& with) {
  const bool inside = with.find(find) == std::string::npos;
  std::size_t pos = 0;
  while ((pos = s.find(find, pos)) != std::string::npos) {
    s.replace(pos, find.size(), with);
    if (!inside) pos += with.size();
  }
  return s;
}

TEST(OstrelleStringFunction, ReplaceMatchesThePlainWayOnRandomText) {
  unsigned state = 12345;
  auto next = [&state](unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  auto word = [&](unsigned maxLength) {
    std::string w;
    for (unsigned i = next(maxLength + 1); i > 0; --i) w += "ab&;"[next(4)];
    return w;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string text = word(12), find = word(3), with = word(4);
    if (find.empty()) continue;
    char* got = ostrelle::TakeOutString(text.c_str(), find.c_str(), with.c_str());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got, PlainReplace(text, find, with))
        << "'" << text << "' '" << find << "' -> '" << with << "'";
    free(got);
  }
}

TEST(OstrelleStringFunction, AddStrAndSimpleOnes) {
  RunRows({
      {{{"A", "ab"}, {"B", "cd"}}, "VAR T = ADDSTR(A, B)", "abcd"},
      {{{"A", "ab"}, {"B", kNone}}, "VAR T = ADDSTR(A, B)", "ab"},
      {{{"A", kNone}}, "VAR T = ADDSTR(A, B)", kNone},
      {{}, "VAR T = ADDSTR A B", kNone, -1},
      {{{"V", "255"}}, "VAR T = DEC2HEX(V)", "ff"},
      {{{"V", "0"}}, "VAR T = DEC2HEX(V)", "0"},
      {{{"V", "7"}}, "VAR T = GETPART(V)", "07"},
      {{{"V", "12"}}, "VAR T = GETPART(V)", "12"},
      {{{"V", " 41x"}}, "VAR T = INCREMENT(V)", "42"},
      {{{"V", "-1"}}, "VAR T = INCREMENT(V)", "0"},
      {{{"V", "abc"}}, "VAR T = LENGTH(V)", "3"},
      {{{"V", kNone}}, "VAR T = LENGTH(V)", kNone},
      {{{"V", "abc"}}, "VAR T = REVERSE(V)", "cba"},
      {{{"V", kNone}}, "VAR T = REVERSE(V)", kNone},
  });
}

TEST(OstrelleStringFunction, PercentDecoding) {
  RunRows({
      {{{"V", "a%20b%2fc+d"}}, "VAR T = URLDCD(V)", "a b/c+d"},
      {{{"V", "%4A%4b"}}, "VAR T = URLDCD(V)", "JK"},
      {{{"V", "bad%2"}}, "VAR T = URLDCD(V)", kNone},
      {{{"V", "bad%zz"}}, "VAR T = URLDCD(V)", kNone},
      {{{"V", "cut%00here"}}, "VAR T = URLDCD(V)", "cut"},
      {{}, "VAR T = HEX(\"%41+%42\")", "A B"},
      {{}, "VAR T = HEX( \" a+b \" )", "a b"},
      {{}, "VAR T = HEX(%41%00+)", "A"},  // with %00 the '+' stays and the text ends
      {{}, "VAR T = HEX(a%2)", kNone},
      {{}, "VAR T = HEX( %41+)", " A "},  // unquoted: the argument text as it stands
  });
}

TEST(OstrelleStringFunction, JsUnicodeDecoding) {
  RunRows({
      {{{"V", "a\\u0026b\\u003cc"}}, "VAR T = JSUDCD(V)", "a&b<c"},
      {{{"V", "\\u005cu0041"}}, "VAR T = JSUDCD(V)", "A"},  // decoded text decodes again
      {{{"V", "plain"}}, "VAR T = JSUDCD(V)", "plain"},
      // Escapes that can never match end the run and stay as they are.
      {{{"V", "x\\u000ay"}}, "VAR T = JSUDCD(V)", "x\\u000ay"},
      {{{"V", "\\u00E9\\u0041"}}, "VAR T = JSUDCD(V)", "\\u00E9A"},
      {{{"V", "\\u00"}}, "VAR T = JSUDCD(V)", "\\u00"},
      {{}, "VAR T = JSUDCD", kNone, -1},
  });
}

TEST(OstrelleStringFunction, JsUnicodeDecodingOfNestedEscapesEnds) {
  // Each "\u003" in front of "\u0030" takes one more pass: decoding forms
  // the next escape in front of the byte just decoded.
  auto chain = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "\\u003";
    return text + "\\u0030";
  };
  RunRows({{{{"V", chain(3)}}, "VAR T = JSUDCD(V)", "0"}});
  // A value built to nest far deeper stops after sixteen passes instead of
  // running one pass per level over the whole text.
  const int levels = 20000;
  RunRows({{{{"V", chain(levels)}}, "VAR T = JSUDCD(V)", chain(levels - 16)}});
}

TEST(OstrelleStringFunction, GetTitle) {
  RunRows({
      {{{"ORGHTML", "<html><title>Hi there</title>"}}, "VAR T = GETTITLE();", "Hi there"},
      {{{"ORGHTML", "<TITLE>Up</TITLE>"}}, "VAR T = GETTITLE();", "Up"},
      {{{"ORGHTML", "<title>Mixed</TITLE>"}}, "VAR T = GETTITLE();", "Mixed"},
      {{{"ORGHTML", "<title>x</title>"}, {"T", kUnchanged}}, "VAR T = GETTITLE()", kUnchanged},
      {{{"ORGHTML", "no title"}}, "VAR T = GETTITLE();", kNone},
      {{}, "VAR T = GETTITLE();", kNone},
  });
}

TEST(OstrelleStringFunction, FindStr) {
  RunRows({
      {{{"S", "abc"}, {"F", "b"}}, "VAR T = FINDSTR(S, F, X)", kNone},
      {{{"S", "abc"}, {"F", "z"}}, "VAR T = FINDSTR(S, F, X)", "-1"},
      {{{"S", kNone}, {"F", "z"}}, "VAR T = FINDSTR(S, F, X)", "-1"},
      {{{"S", "abc"}, {"F", "b"}, {"T", kUnchanged}}, "VAR T = FINDSTR(S, F)", kUnchanged},
      {{}, "VAR T = FINDSTR", kNone, -1},
  });
}

TEST(OstrelleStringFunction, StrFromArr) {
  const Vars abc = {{"S", "a,b,c"}, {"SEP", ","}};
  auto with = [](Vars v, const std::string& index) {
    v.emplace_back("I", index);
    return v;
  };
  RunRows({
      {with(abc, "2"), "VAR T = STRFROMARR(S, SEP, I)", "b"},
      {with(abc, "1"), "VAR T = STRFROMARR(S, SEP, I)", "a"},
      {with(abc, "0"), "VAR T = STRFROMARR(S, SEP, I)", "a"},
      {with(abc, "3"), "VAR T = STRFROMARR(S, SEP, I)", "c"},
      {with(abc, "5"), "VAR T = STRFROMARR(S, SEP, I)", kNone},
      {{{"S", "k=v?x#y"}, {"SEP", "?#"}, {"I", "1"}}, "VAR T = STRFROMARR(S, SEP, I)", "k=v"},
      {{{"S", ",,,"}, {"SEP", ","}, {"I", "3"}}, "VAR T = STRFROMARR(S, SEP, I)", ",,,"},
      // Leading separators shift the fields but never read outside the text.
      {{{"S", ",,ab"}, {"SEP", ","}, {"I", "2"}}, "VAR T = STRFROMARR(S, SEP, I)", ""},
      {{{"S", ",,ab"}, {"SEP", ","}, {"I", "9"}}, "VAR T = STRFROMARR(S, SEP, I)", kNone},
  });
}

TEST(OstrelleStringFunction, FieldReaderStaysInsideTheText) {
  struct Case {
    const char* text;
    long long position;
    const char* field;  // nullptr: none
    long long next;
  } cases[] = {
      {"a,b", 0, "a", 2}, {"a,b", 2, "b", 4}, {"a,b", 3, nullptr, 3},
      {",a", 0, "", 2},   {",,ab", 3, "", 7},  // field would start behind the text: empty
      {",,,", 0, ",,,", -1}, {"ab", -1, nullptr, -1},
  };
  for (const Case& c : cases) {
    char* field = nullptr;
    long long position = c.position;
    const bool read = ostrelle::FindString(c.text, &field, ",", &position);
    EXPECT_EQ(read, c.field != nullptr) << c.text << " @" << c.position;
    if (c.field) {
      EXPECT_STREQ(field, c.field) << c.text << " @" << c.position;
    }
    EXPECT_EQ(position, c.next) << c.text << " @" << c.position;
    free(field);
  }
}

TEST(OstrelleStringFunction, HtmlDecode) {
  RunRows({
      {{{"V", "a&lt;b&nbsp;"}}, "VAR T = HTMLDECODE(V)", "a<b\xA0"},
      {{{"V", "&amp;lt;"}}, "VAR T = HTMLDECODE(V)", "<"},  // table order decodes twice
      {{{"V", "&current;&yuml;&quot;"}}, "VAR T = HTMLDECODE(V)", "\xA4\xFF\""},
      {{{"V", "plain"}}, "VAR T = HTMLDECODE(V)", "plain"},
      {{}, "VAR T = HTMLDECODE", kNone, -1},
  });
  tagSiteInfo* table = nullptr;
  ostrelle::ResetParamBag(&table);
  EXPECT_EQ(ostrelle::ListLength(table), 101u);
  // The list form and the table form decode alike.
  const char* sample = "&amp;lt;&current;&AElig;&yuml;&quot;&nbsp;x&amp;amp;";
  char* viaList = ostrelle::HTMLDecode(table, sample);
  char* viaTable = ostrelle::DecodeEntities(sample);
  EXPECT_STREQ(viaList, viaTable);
  EXPECT_STREQ(viaTable, "<\xA4\xC6\xFF\"\xA0x&");
  free(viaList);
  free(viaTable);
  ostrelle::FreeSiteList(&table);
}

TEST(OstrelleStringFunction, GetYoutubeQ) {
  RunRows({
      {{{"L", "22|u1,18|u2"}}, "VAR T = GETYOUTUBEQ(L)", kNone},  // two pairs
      {{{"L", "22|u1,18|u2,35|a,34|b,5|c,43|d"}}, "VAR T = GETYOUTUBEQ(L)", "u1"},
      {{{"L", "17|x"}}, "VAR T = GETYOUTUBEQ(L)", "x"},
      {{{"L", "17|,5|y,1|a,2|b"}}, "VAR T = GETYOUTUBEQ(L)", "y"},           // 4 pairs: 35 34 18 5
      {{{"L", "1|a,2|b,3|c,5|,4|d"}}, "VAR T = GETYOUTUBEQ(L)", ""},  // last key, empty value
      {{{"L", "1|a,2|b,3|c,4|d,6|e"}}, "VAR T = GETYOUTUBEQ(L)", kNone},     // 5 pairs, none of the keys
      {{{"L", "18|a,18|b,1|x,2|y,3|z,4|w,6|v,7|u,8|t"}}, "VAR T = GETYOUTUBEQ(L)", "b"},  // 9 pairs
      {{{"L", ""}}, "VAR T = GETYOUTUBEQ(L)", kNone},
      // A list of separators ends.
      {{{"L", "|,|,,||"}}, "VAR T = GETYOUTUBEQ(L)", kNone},
      {{{"L", ",17|x"}}, "VAR T = GETYOUTUBEQ(L)", kNone},
  });
}

TEST(OstrelleStringFunction, FileIdentifiers) {
  // The key is a permutation of the 68-character alphabet for any seed.
  for (long long seed : {0LL, 1LL, 12345LL, -1LL, -987654321LL, 9223372036854775807LL}) {
    char* key = nullptr;
    ASSERT_EQ(ostrelle::GetKeyString(&key, seed), 0);
    std::string k = key, sorted = k, alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ/\\:._-1234567890";
    std::sort(sorted.begin(), sorted.end());
    std::sort(alphabet.begin(), alphabet.end());
    EXPECT_EQ(sorted, alphabet) << seed;
    free(key);
  }
  char* key = nullptr;
  ostrelle::GetKeyString(&key, 7);
  const std::string k = key;
  free(key);
  // Seed 7: the first state is (7 * 211 + 30031) mod 65536 = 31508, so the
  // first key character is the alphabet's character floor(31508 / 65536 * 68).
  EXPECT_EQ(k[0], "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ/\\:._-1234567890"[32]);
  const std::string expected = std::string() + k[0] + k[1] + k[67];
  RunRows({
      {{{"S", "0*1*67"}, {"SEED", "7"}}, "VAR T = GETFILEID(S, SEED)", expected},
      {{{"S", "0*99*1*68*2"}, {"SEED", "7"}}, "VAR T = GETFILEID(S, SEED)",
       std::string() + k[0] + k[1]},  // 99 skipped, 68 ends
      {{{"S", "1*"}, {"SEED", "7"}}, "VAR T = GETFILEID(S, SEED)", std::string() + k[1] + k[0]},
      {{{"S", "-5*1"}, {"SEED", "7"}}, "VAR T = GETFILEID(S, SEED)", std::string() + k[1]},
      {{{"S", ""}, {"SEED", "7"}}, "VAR T = GETFILEID(S, SEED)", kNone},
      {{{"S", "1"}, {"SEED", "-40000"}}, "VAR T = GETFILEID(S, SEED)", [] {
         char* kk = nullptr;
         ostrelle::GetKeyString(&kk, -40000);
         std::string r(1, kk[1]);
         free(kk);
         return r;
       }()},
      {{{"S", "abcdefghijkl"}, {"N", "10"}}, "VAR T = FORMATFILEID(S, N)", "abcdefgh0Akl"},
      {{{"S", "abcdefghij"}, {"N", "255"}}, "VAR T = FORMATFILEID(S, N)", "abcdefghFF"},
      {{{"S", "abc"}, {"N", "1"}}, "VAR T = FORMATFILEID(S, N)", "abc01"},  // short source
      {{{"S", kNone}, {"N", "1"}}, "VAR T = FORMATFILEID(S, N)", kNone},
  });
}

TEST(OstrelleStringFunction, GenSid) {
  const long long before = time(nullptr);
  BagRun run({}, "VAR T = GENSID");
  const long long after = time(nullptr);
  const std::string sid = run.var("T");
  // seconds (10 digits) "000" second-of-minute+1000 (4 digits) pick (4 or 5 digits)
  ASSERT_TRUE(sid.size() == 21 || sid.size() == 22) << sid;
  EXPECT_TRUE(std::all_of(sid.begin(), sid.end(), ::isdigit)) << sid;
  const long long seconds = std::stoll(sid.substr(0, 10));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_EQ(sid.substr(10, 3), "000");
  const int minuteSecond = std::stoi(sid.substr(13, 4));
  EXPECT_GE(minuteSecond, 1000);
  EXPECT_LE(minuteSecond, 1060);
  const int pick = std::stoi(sid.substr(17));
  EXPECT_GE(pick, 1000);
  EXPECT_LE(pick, 10000);
}

TEST(OstrelleStringFunction, ValuesHaveASizeLimit) {
  ostrelle::SetValueSizeLimit(16);
  RunRows({
      {{{"A", "0123456789"}, {"T", kUnchanged}}, "VAR T = ADDSTR(A, A)", kUnchanged, -1},
      {{{"A", "aaaaaaaa"}, {"F", "a"}, {"R", "bbb"}, {"T", kUnchanged}}, "VAR T = REPLACE(A, F, R)",
       kUnchanged, -1},
      {{{"A", "01234567"}}, "VAR T = ADDSTR(A, A)", "0123456701234567"},
  });
  ostrelle::SetValueSizeLimit(std::size_t(64) << 20);
}
