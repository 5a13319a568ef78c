// The token reader, the variable bag and the IF truth table.
#include <gtest/gtest.h>

#include "plugin_test_util.h"

using namespace plugintest;

// The table shows that the token is trimmed at both ends when the delimiter is found, while the
// rest starts right after the delimiter with its blanks intact: "  abc = def" gives "abc" and "
// def". A delimiter at the very end leaves an empty rest, whereas a delimiter that does not occur
// gives a null one, so callers can tell the two apart.
TEST(OstrelleTokenReader, GetStringByChar) {
  struct Case {
    const char* text;
    char delimiter;
    const char* token;  // nullptr: token untouched
    const char* rest;   // nullptr: returns null
  } cases[] = {
      {"  abc = def", '=', "abc", " def"},
      {"abc=", '=', "abc", ""},
      {"  =x", '=', "", "x"},
      {"abc  ", '=', "abc  ", nullptr},  // not found: rest of the text, trailing blanks kept
      {"   ", '=', nullptr, nullptr},    // only blanks: token untouched
      {"", ',', nullptr, nullptr},
      {"\t\x01\xC3\xA9x y,z", ',', "x y", "z"},  // bytes 0x80..0xFF count as blanks
      {"a \xC3\xA9,b", ',', "a", "b"},          // trailing high bytes are trimmed
      {"a\r\nb", '\n', "a", "b"},
  };
  for (const Case& c : cases) {
    // Address 1 is a marker that no real token can have, so a token the reader left alone differs
    // from one it set to null or to an empty string.
    char* token = reinterpret_cast<char*>(1);
    const char* rest = ostrelle::GetStringByChar(c.text, &token, c.delimiter);
    if (c.token) {
      ASSERT_NE(token, reinterpret_cast<char*>(1)) << c.text;
      EXPECT_STREQ(token, c.token) << c.text;
      // The token is a heap block that belongs to the caller, even when it is empty as for "  =x".
      free(token);
    } else {
      EXPECT_EQ(token, reinterpret_cast<char*>(1)) << c.text;
    }
    if (c.rest)
      EXPECT_STREQ(rest, c.rest) << c.text;
    else
      EXPECT_EQ(rest, nullptr) << c.text;
  }
  // Both pointers may be null: without text the result is null, and without a place for the token
  // the reader still moves past the delimiter.
  EXPECT_EQ(ostrelle::GetStringByChar(nullptr, nullptr, ','), nullptr);
  EXPECT_STREQ(ostrelle::GetStringByChar("ab,cd", nullptr, ','), "cd");
}

// Unlike the single-character reader, this one resumes one byte after the start of the delimiter,
// not after its end. With "\r\n" the rest therefore still begins with "\n", and a caller that
// wants the next line has to step over it.
TEST(OstrelleTokenReader, GetStringByStringStopsOneAfterTheDelimiterStart) {
  char* token = nullptr;
  const char* rest = ostrelle::GetStringByString("Name: v\r\nNext", &token, "\r\n");
  EXPECT_STREQ(token, "Name: v");
  EXPECT_STREQ(rest, "\nNext");
  free(token);
}

TEST(OstrelleVariableBag, InitialBagAndSetting) {
  tagSiteInfo* bag = nullptr;
  ostrelle::ResetVarBag("http://page", &bag);
  std::vector<std::string> names;
  for (auto* n = bag; n; n = n->next) names.emplace_back(n->name);
  EXPECT_EQ(names, (std::vector<std::string>{"VIDUR", "VIDNAME", "EMPTY", "ERRMSG", "ERRMSGID",
                                             "USERAGENT", "PLAYLISTIDS", "ORGURL", "QUALITY",
                                             "USEPLAYLIST"}));
  EXPECT_STREQ(ostrelle::GetContent(bag, "ORGURL"), "http://page");
  EXPECT_STREQ(ostrelle::GetContent(bag, "QUALITY"), "6");
  // The initial bag has VIDUR but no VIDURL, so this lookup finds nothing and the SetVar below has
  // to add a node.
  EXPECT_EQ(ostrelle::GetContent(bag, "VIDURL"), nullptr);
  ostrelle::SetVar(&bag, "VIDURL", "u");
  ostrelle::SetVar(&bag, "QUALITY", nullptr);  // no value keeps the node
  // GetContent gives null both for a missing variable and for one without value; only the node
  // lookup tells them apart.
  EXPECT_NE(ostrelle::LookVarUpInTheBag(bag, "QUALITY"), nullptr);
  EXPECT_EQ(ostrelle::GetContent(bag, "QUALITY"), nullptr);
  // Ten initial nodes plus VIDURL make eleven; setting QUALITY again reused its node.
  EXPECT_EQ(ostrelle::ListLength(bag), 11u);
  EXPECT_STREQ(ostrelle::GetContent(bag, "VIDURL"), "u");
  ostrelle::FreeSiteList(&bag);
  EXPECT_EQ(bag, nullptr);
}

// The IF truth table, through the real statement: "<none>" is a variable
// without value, "<absent>" one that does not exist.
TEST(OstrelleCondition, TruthTable) {
  const std::string kAbsent = "<absent>";
  struct Case {
    std::string left, op, right;
    int expected;  // 1 holds, 0 fails
  } cases[] = {
      {"x", "==", "x", 1},          {"x", "==", "y", 0},
      {"", "==", "", 1},            {"", "==", kNone, 1},
      {kNone, "==", kNone, 1},      {kNone, "==", "", 0},
      {kNone, "==", "x", 0},        {"x", "==", kNone, 0},
      {"x", "!=", "y", 1},          {"x", "!=", "x", 0},
      {"", "!=", kNone, 1},         {kNone, "!=", "", 1},
      {kNone, "!=", kNone, 0},      {"", "!=", "", 0},
      {kAbsent, "==", kNone, 1},    {kAbsent, "==", "x", 0},
      {kAbsent, "!=", "x", 1},      {kAbsent, "!=", kNone, 0},
      {kNone, "==", kAbsent, 1},    {"x", "==", kAbsent, 0},
      {"x", "!=", kAbsent, 1},      {kNone, "!=", kAbsent, 0},
      {kAbsent, "==", kAbsent, 0},  {kAbsent, "!=", kAbsent, 0},
  };
  // The rows show that order matters for "==": an empty left side equals a right side without
  // value, but not the other way round. "!=" is not the plain opposite either, since two absent
  // variables fail both tests.
  for (const Case& c : cases) {
    tagSiteInfo* bag = nullptr;
    if (c.left != kAbsent)
      ostrelle::AppendNode(&bag, ostrelle::Dup("L"), c.left == kNone ? nullptr : ostrelle::Dup(c.left.c_str()));
    if (c.right != kAbsent)
      ostrelle::AppendNode(&bag, ostrelle::Dup("R"), c.right == kNone ? nullptr : ostrelle::Dup(c.right.c_str()));
    // The return value only says that the line was well formed; the outcome of the comparison
    // arrives in this flag, so a condition that fails still returns 0.
    bool holds = false;
    const std::string line = "IF L " + c.op + " R THEN";
    EXPECT_EQ(ostrelle::ExecIFStatement(&bag, line.c_str(), &holds), 0);
    EXPECT_EQ(holds ? 1 : 0, c.expected) << "'" << c.left << "' " << c.op << " '" << c.right << "'";
    ostrelle::FreeSiteList(&bag);
  }
}

// The lines lack THEN, use an operator other than the two in the truth table, or lack operands.
TEST(OstrelleCondition, MalformedLinesFail) {
  tagSiteInfo* bag = nullptr;
  // A exists, so a failure comes from the shape of the line and not from an unknown variable.
  ostrelle::AppendNode(&bag, ostrelle::Dup("A"), ostrelle::Dup("1"));
  for (const char* line : {"IF A == A", "IF A < A THEN", "IF THEN", "IF A =="}) {
    // Starting from true proves that the statement clears the flag on failure, which keeps a bad
    // line from entering the THEN branch.
    bool holds = true;
    EXPECT_EQ(ostrelle::ExecIFStatement(&bag, line, &holds), -1) << line;
    EXPECT_FALSE(holds) << line;
  }
  ostrelle::FreeSiteList(&bag);
}
