// Running scripts: loops, jumps, conditions, nesting, called scripts, the
// login statement and the epilogue. Requests are switched off here; the
// network side is tested against the loopback server elsewhere.
#include <gtest/gtest.h>

#include "login_probe.h"
#include "plugin_test_util.h"

using namespace plugintest;

namespace {

class OstrelleInterpreter : public ::testing::Test {
 protected:
  void SetUp() override { ostrelle::SetNetworkDisabled(true); }
  // Both settings outlive a test, so they are put back here and not at the end of a test body,
  // which a fatal assertion would skip.
  void TearDown() override {
    ostrelle::SetNetworkDisabled(false);
    ostrelle::SetStatementBudget(1000000);
  }
};

// One script and its expected outcome. In vars, kNone stands for a name that must have no value
// after the run.
struct RunCase {
  const char* name;
  std::vector<std::string> body;
  int result;
  std::vector<std::pair<std::string, std::string>> vars;  // expected afterwards
};

// Each case gets its own Analysis, so variables cannot leak from one to the next. The host in the
// address matches the name Script uses when none is given, which is how the script gets picked.
void RunCases(const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    Analysis a;
    Analyse(a, Script(c.body), "http://test/page");
    EXPECT_EQ(a.result, c.result) << c.name;
    for (const auto& [name, value] : c.vars) EXPECT_EQ(a.var(name), value) << c.name << ": " << name;
  }
}

}  // namespace

// In the counting loop ACC starts unset and counts as empty, so it grows "1", "12" up to "12345".
// When N reaches 5 the condition fails, the GOTO is skipped and the run goes on after ENDIF with
// result 0.
TEST_F(OstrelleInterpreter, ControlFlow) {
  // A holding IF sets the result to 1, and comments and ENDIF leave it alone, so only a later
  // statement brings it back to 0. A variable that holds an empty string passes both == EMPTY and
  // != EMPTY, hence B and C are both set in that case. A line containing VIDURL and a blank is
  // taken as a copy assignment before it is seen as an IF, so no condition is tested there.
  RunCases({
      {"counting loop",
       {"VAR N = \"0\"", "VAR STOP = \"5\"", "MARK LOOP;", "VAR N = INCREMENT(N)",
        "VAR ACC = ADDSTR(ACC, N)", "IF N != STOP THEN", "GOTO LOOP;", "ENDIF;"},
       0,
       {{"ACC", "12345"}, {"N", "5"}}},
      {"GOTO L1 does not land on MARK L10",
       {"GOTO L1;", "MARK L10;", "VAR X = \"wrong\"", "MARK L1;", "VAR Y = \"right\""},
       0,
       {{"X", kNone}, {"Y", "right"}}},
      {"indented GOTO and MARK",
       {"  GOTO  SKIP ;", "VAR X = \"wrong\"", "  MARK SKIP;", "VAR Y = \"right\""},
       0,
       {{"X", kNone}, {"Y", "right"}}},
      {"GOTO to a missing label ends the run",
       {"VAR A = \"1\"", "GOTO NOWHERE;", "VAR B = \"2\""}, 0, {{"A", "1"}, {"B", kNone}}},
      {"a holding condition is the last result",
       {"VAR A = \"x\"", "IF A == A THEN", "// body", "ENDIF;"}, 1, {}},
      {"a statement after a holding condition resets the result",
       {"VAR A = \"x\"", "IF A == A THEN", "VAR B = \"y\"", "ENDIF;"}, 0, {{"B", "y"}}},
      {"a failing outer condition skips the inner block",
       {"VAR A = \"x\"", "IF A == EMPTY THEN", "VAR B = \"1\"", "IF A != EMPTY THEN",
        "VAR C = \"2\"", "ENDIF;", "VAR D = \"3\"", "ENDIF;", "VAR E = \"4\""},
       0,
       {{"B", kNone}, {"C", kNone}, {"D", kNone}, {"E", "4"}}},
      {"a holding outer and failing inner condition",
       {"VAR A = \"x\"", "IF A != EMPTY THEN", "IF A == EMPTY THEN", "VAR C = \"2\"", "ENDIF;",
        "VAR D = \"3\"", "ENDIF;"},
       0,
       {{"C", kNone}, {"D", "3"}}},
      {"a failing condition without ENDIF ends the run",
       {"VAR A = \"x\"", "IF A == EMPTY THEN", "VAR B = \"1\""}, 0, {{"B", kNone}}},
      {"A == EMPTY with A empty runs the body",
       {"VAR S = \"a\"", "VAR Z = REPLACE(S, S, NOTHING)", "IF Z == EMPTY THEN", "VAR B = \"1\"",
        "ENDIF;", "IF Z != EMPTY THEN", "VAR C = \"1\"", "ENDIF;"},
       0,
       {{"Z", ""}, {"B", "1"}, {"C", "1"}}},
      {"IF without THEN fails the run",
       {"VAR A = \"1\"", "IF A == A", "VAR B = \"2\""}, -1, {{"B", kNone}}},
      {"a call without its parenthesis fails the run",
       {"VAR A = SUBSTR", "VAR B = \"2\""}, -1, {{"B", kNone}}},
      {"an IF naming VIDURL and a blank is a copy assignment",
       {"VIDURL = ORGURL;", "IF VIDURL == EMPTY THEN", "VAR B = \"ran\"", "ENDIF;"},
       0,
       {{"B", "ran"}}},
      {"copy assignments", {"VAR A = \"a\"", "VIDURL = A;", "VIDNAME = MISSING;", "RTMP_PLAYPATH = A ;"}, 0,
       {{"VIDURL", "a"}, {"VIDNAME", kNone}, {"RTMP_PLAYPATH", "a"}}},
      {"comments and ignored statements",
       {"VAR A = \"1\" // a comment anywhere makes the line a comment", "// VAR B = \"1\"", "SETFLVHEADER",
        "REQUESTLOGINWEB(A, B, C)", "SOMETHING ELSE"},
       0,
       {{"A", kNone}, {"B", kNone}}},
  });
}

// An endless script ends with -1 once its statements are used up, whether or not the loop does any
// work.
TEST_F(OstrelleInterpreter, EveryRunEnds) {
  RunCases({
      {"endless GOTO loop", {"MARK A;", "GOTO A;"}, -1, {}},
      {"endless loop with work", {"MARK A;", "VAR N = INCREMENT(N)", "GOTO A;"}, -1, {}},
  });
  // The budget is per analysis, not per script run.
  ostrelle::SetStatementBudget(50);
  // Each run of this script has only five statements, far below 50, so a budget counted per run
  // would never be spent. The result of -1 shows that nested runs draw on one shared budget.
  Analysis a;
  Analyse(a,
          Script({"VAR N = INCREMENT(N)", "VAR A = \"1\"", "VAR B = \"2\"", "VAR C = \"3\"",
                  "CALLSCRIPT(test, ORGURL)"}),
          "http://test/");
  EXPECT_EQ(a.result, -1);
  // A login script that never ends spends the budget as well: -1, not a failed login.
  LoginProbe probe;
  // The budget of 50 set above still applies, and the endless loop is now inside the login script.
  // An ordinary login failure would give -2.
  Analysis b;
  Analyse(b,
          Script({"REQUESTLOGIN(USER, PASS, X)"}, "main") +
              Script({"MARK A;", "GOTO A;"}, "youtubelogin"),
          "http://main/", LoginProbe::Callback, &probe);
  EXPECT_EQ(b.result, -1);
  // The user was asked before the login script started, and just once.
  EXPECT_EQ(probe.calls, 1);
}

// The called script shares the caller's variables, so FROMSUB stays visible and ORGURL keeps the
// address passed in. It is found although the call says "sub-script" and its name is "sub". Its
// last line lacks THEN and fails, yet main carries on and sets MAINDONE.
TEST_F(OstrelleInterpreter, CalledScripts) {
  const std::string text =
      Script({"VAR U = \"http://sub/next\"", "CALLSCRIPT(sub-script, U)", "VAR MAINDONE = \"1\""},
             "main") +
      Script({"VAR ORGURL_COPY = ADDSTR(ORGURL, EMPTY)", "VAR FROMSUB = \"yes\"", "IF A == A"}, "sub");
  Analysis a;
  Analyse(a, text, "http://main/page");
  EXPECT_EQ(a.result, 0);  // the called script's failure is not reported
  EXPECT_EQ(a.var("FROMSUB"), "yes");
  EXPECT_EQ(a.var("ORGURL"), "http://sub/next");  // not restored
  // Copied while the called script was running, so it proves that ORGURL had already changed by
  // then and not just afterwards.
  EXPECT_EQ(a.var("ORGURL_COPY"), "http://sub/next");
  EXPECT_EQ(a.var("MAINDONE"), "1");
}

// N goes up once per run before the next call, so its final value is the number of nested runs,
// the outermost included. The call that would go too deep is passed over without an error, so the
// result is 0 and not -1.
TEST_F(OstrelleInterpreter, SelfCallingScriptIsBoundedInDepth) {
  Analysis a;
  Analyse(a, Script({"VAR N = INCREMENT(N)", "CALLSCRIPT(test, ORGURL)"}), "http://test/");
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.var("N"), std::to_string(ostrelle::kMaxScriptDepth));
}

// The text holds two scripts named sub, one on each side of main. A search from the head of the
// list would find the one before it and give "first".
TEST_F(OstrelleInterpreter, CalledScriptSearchStartsAtTheRunningScript) {
  const std::string text = Script({"VAR WHO = \"first\""}, "sub") +
                           Script({"CALLSCRIPT(sub, ORGURL)"}, "main") +
                           Script({"VAR WHO = \"second\""}, "sub");
  Analysis a;
  Analyse(a, text, "http://main/");
  EXPECT_EQ(a.var("WHO"), "second");
}

TEST_F(OstrelleInterpreter, Login) {
  // Joins both answers into one variable, so "alicesecret" proves that the script ran and that
  // USER and PASS were set before it started.
  const std::string loginOk = Script({"VAR LOGGEDIN = ADDSTR(USER, PASS)"}, "youtubelogin");
  // SUBSTR without its parenthesis makes this script fail, which the login statement turns into
  // -2, the same result as having no login script.
  const std::string loginFails = Script({"VAR X = SUBSTR"}, "login");
  // The condition holds and ENDIF leaves the result alone, so the script ends with 1. The login
  // statement passes that on as it is and does not count it as a failure.
  const std::string loginHolds = Script({"IF USER != EMPTY THEN", "ENDIF;"}, "tubelog");
  struct Case {
    const char* name;
    std::string scripts;
    std::string loginLine;
    int result;
    int calls;
    std::string loggedIn;
  } cases[] = {
      {"login script runs", loginOk, "REQUESTLOGIN(USER, PASS, X)", 0, 1, "alicesecret"},
      {"login script fails", loginFails, "REQUESTLOGIN(USER, PASS, X)", -2, 1, kNone},
      {"no login script", "", "REQUESTLOGIN(USER, PASS, X)", -2, 1, kNone},
      {"login script ends with a holding condition", loginHolds, "REQUESTLOGIN(USER, PASS, X)", 1,
       1, kNone},
      {"two names: nothing happens", loginOk, "REQUESTLOGIN(USER, PASS)", 0, 0, kNone},
      {"no parenthesis", loginOk, "REQUESTLOGIN USER PASS X", -1, 0, kNone},
  };
  for (const Case& c : cases) {
    LoginProbe probe;
    Analysis a;
    Analyse(a, Script({c.loginLine}, "main") + c.scripts, "http://main/", LoginProbe::Callback,
            &probe);
    EXPECT_EQ(a.result, c.result) << c.name;
    EXPECT_EQ(probe.calls, c.calls) << c.name;
    EXPECT_EQ(a.var("LOGGEDIN"), c.loggedIn) << c.name;
    // Once the callback was asked, its answers are in the bag even if the login script then fails
    // or does not exist.
    if (c.calls) {
      EXPECT_EQ(a.var("USER"), "alice") << c.name;
      EXPECT_EQ(a.var("PASS"), "secret") << c.name;
    }
    // The strings handed out by the callback belong to the interpreter, which must release them on
    // the failing paths too.
    EXPECT_TRUE(probe.allFreed()) << c.name;
  }
}

TEST_F(OstrelleInterpreter, LoginWithoutAnswersAndRecursiveLogin) {
  LoginProbe probe;
  probe.nullAnswers = true;
  Analysis a;
  Analyse(a, Script({"REQUESTLOGIN(USER, PASS, X)"}, "main") +
                 Script({"VAR SEEN = ADDSTR(USER, PASS)"}, "youtubelogin"),
          "http://main/", LoginProbe::Callback, &probe);
  // Missing answers are not a failed login: the login script still runs, and joining two names
  // without values gives SEEN no value.
  EXPECT_EQ(a.result, 0);
  EXPECT_TRUE(a.has("SEEN") == false);
  // The name is still found in the bag although no answer came for it.
  EXPECT_NE(ostrelle::LookVarUpInTheBag(a.bag, "USER"), nullptr);

  // A login script that asks for a login again ends, as a failed login.
  LoginProbe again;
  Analysis b;
  // The script serves as both the page's script and the login script, so each level asks for a
  // login and runs itself again. At the depth limit the login fails, and -2 travels back out
  // through the levels, unlike a CALLSCRIPT that goes too deep, which leaves 0.
  Analyse(b, Script({"REQUESTLOGIN(USER, PASS, X)"}, "youtubelogin"), "http://youtubelogin/",
          LoginProbe::Callback, &again);
  EXPECT_EQ(b.result, -2);
  // One question for each permitted level, the outermost included.
  EXPECT_EQ(again.calls, ostrelle::kMaxScriptDepth);
  EXPECT_TRUE(again.allFreed());
}

// In "a<b>:c.EXE" the three special characters each become an underscore, and ".EXE" becomes
// "_exe" whatever its case. A named direction mark leaves its semicolon behind, as in "x_;y",
// while the numeric one goes whole. "&eacute;" turns into the single byte 0xE9, not a UTF-8 pair.
TEST_F(OstrelleInterpreter, TitleCleanUp) {
  struct {
    // Titles with control bytes are split into several literals because a hex escape swallows all
    // hex digits after it: "\x01b" would be one character.
    const char* title;
    const char* cleaned;
  } cases[] = {
      {"a<b>:c.EXE", "a_b__c_exe"},
      {"x&lrm;y", "x_;y"},
      {"Tom &amp; Jerry.dll", "Tom & Jerry_dll"},
      {"a/b\\c|d?e*f\"g", "a_b_c_d_e_f_g"},
      {"tab\there\x7f", "tab_here_"},
      // The whole control range goes, its top end included; the bytes just
      // outside it (blank, '~', 0x80) stay.
      {"a\x01" "b\x1b" "c\x1f" "d", "a_b_c_d"},
      {" x~\x80", " x~\x80"},
      {"&#x202e;rtl&RLM;", "_rtl_;"},
      {"caf&eacute;", "caf\xE9"},
      {"run.Bat and .COM", "run_bat and _com"},
  };
  for (const auto& c : cases) {
    Analysis a;
    // The title goes in without escaping. The row with a double quote inside still comes through
    // whole, so the first inner quote does not end the value.
    Analyse(a, Script({std::string("VAR VIDNAME = \"") + c.title + "\""}), "http://test/");
    EXPECT_EQ(a.var("VIDNAME"), c.cleaned) << c.title;
  }
}

// Blanks around an entry are dropped. An entry of nothing but blanks has no value at all, while
// two separators in a row give an entry with an empty string.
TEST_F(OstrelleInterpreter, PlayListFromIds) {
  struct {
    const char* ids;
    std::vector<std::string> entries;  // kNone: entry without value
  } cases[] = {
      {"u0<u1<u2", {"u0", "u1", "u2"}},
      {"only", {"only"}},
      {"u0< u1 <  ", {"u0", "u1", kNone}},
      {"u0<<u2", {"u0", "", "u2"}},
  };
  for (const auto& c : cases) {
    Analysis a;
    Analyse(a, Script({std::string("VAR PLAYLISTIDS = \"") + c.ids + "\""}), "http://test/");
    std::vector<std::string> got;
    int index = 0;
    for (tagSiteInfo* e = a.info->playList; e; e = e->next, ++index) {
      // Entries are named by their position, counted from zero.
      EXPECT_EQ(std::string(e->name), std::to_string(index));
      got.emplace_back(e->value ? e->value : kNone);
    }
    EXPECT_EQ(got, c.entries) << c.ids;
    EXPECT_EQ(a.var("PLAYLISTIDS"), c.entries[0]) << c.ids;
  }
}

// When sub ends, PLAYLISTIDS has shrunk to "u0", and main then ends with that value in the shared
// bag. Building the list again from it would leave one entry instead of three.
TEST_F(OstrelleInterpreter, NestedRunKeepsThePlayList) {
  Analysis a;
  Analyse(a,
          Script({"CALLSCRIPT(sub, ORGURL)"}, "main") +
              Script({"VAR PLAYLISTIDS = \"u0<u1<u2\""}, "sub"),
          "http://main/");
  EXPECT_EQ(ostrelle::ListLength(a.info->playList), 3u);
}

// The scheme is compared without regard to case, and the kind is set even though requests are
// switched off, so it cannot depend on an answer.
TEST_F(OstrelleInterpreter, MediaAddressDecidesTheKind) {
  struct {
    const char* url;
    int kind;
  } cases[] = {
      {"rtmp://host/app/stream", 2}, {"RTMPE://host/app", 2}, {"no-scheme", 0}, {"http://x/a", 1},
  };
  for (const auto& c : cases) {
    Analysis a;
    Analyse(a, Script({std::string("VAR VIDURL = \"") + c.url + "\""}), "http://test/");
    EXPECT_EQ(a.info->kind, c.kind) << c.url;
    EXPECT_FALSE(a.has("VIDLENGTH")) << c.url;  // no request was answered
  }
}
