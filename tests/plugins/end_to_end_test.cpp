// Whole analyses through the exported table: the shipped scripts against pages
// served on the loopback server, script files written by the test, and
// several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <set>
#include <sstream>
#include <thread>

#include "http_server.h"
#include "login_probe.h"
#include "plugin_test_util.h"

using namespace plugintest;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpServer;
using testsupport::Route;

namespace {

// Holds the override only while it lives. The destructor sets an empty string instead of bringing
// back an earlier value, so an inner scope that ends also ends the override of an outer one.
struct ExecutableDirScope {
  explicit ExecutableDirScope(const std::string& dir) { ostrelle::SetExecutableDirOverride(dir); }
  ~ExecutableDirScope() { ostrelle::SetExecutableDirOverride(""); }
};

// One analysis through the table, with the record freed afterwards.
struct Result {
  // The tests expect 0 for a normal end, also when no media was found, 1 when the run ends with a
  // holding condition, -1 after a failure and -2 when the login did not succeed.
  int code = 0;
  // 0 without media, 1 for media at an http address, 2 for an rtmp address, as the cases below
  // expect.
  int kind = 0;
  long long length = 0;
  std::string url, title, format, playPath;  // kNone when null
  std::size_t playListSize = 0;
};

// Building a std::string from a null pointer is undefined, so null becomes the marker kNone, which
// can be compared and printed like any other text.
std::string Text(const char* s) { return s ? s : kNone; }

// Copies every field the tests compare into a Result before the record is freed, so callers never
// hold pointers into it. A record is expected whatever the code, so failed runs are held to that
// as well.
Result Resolve(const std::string& page, OstrelleLoginCallback login = nullptr, void* context = nullptr) {
  IOstrelle* table = CreateOstrelleHandle();
  tagVideoInfo* info = nullptr;
  Result r;
  // The table takes a plain char*, hence the cast. The string behind it is const, so the callee
  // must not write through the pointer.
  r.code = table->InternetGetVideoUrl(login, const_cast<char*>(page.c_str()), &info, context);
  EXPECT_NE(info, nullptr) << page;
  if (info) {
    r.kind = info->kind;
    r.length = info->length;
    r.url = Text(info->url);
    r.title = Text(info->title);
    r.format = Text(info->format);
    r.playPath = Text(info->playPath);
    r.playListSize = ostrelle::ListLength(info->playList);
  }
  // Takes the address of the pointer because the call must also reset it to null, which the next
  // line checks. The strings in r were copied above and stay valid.
  table->FreeVideoInfo(&info);
  EXPECT_EQ(info, nullptr);
  CloseOstrelleHandle(table);
  return r;
}

// A field of an application/x-www-form-urlencoded body, decoded the way web
// servers do: fields split at '&', name and value at the first '=', '+' is a
// blank and %XX a byte. "" when absent.
std::string FormField(const std::string& body, const std::string& name) {
  // Splitting comes before decoding, so an encoded %26 stays inside its value:
  // "username=a%26b&password=x" gives two fields, and the first decodes to "a&b".
  std::istringstream fields(body);
  for (std::string field; std::getline(fields, field, '&');) {
    const std::size_t eq = field.find('=');
    // The name must match in full: "user" does not find "username=alice". A piece without '=' is
    // skipped, and the first match wins.
    if (eq == std::string::npos || field.compare(0, eq, name) != 0 || eq != name.size()) continue;
    std::string value;
    for (std::size_t i = eq + 1; i < field.size(); ++i) {
      if (field[i] == '+') {
        // Needs two hex digits inside the field; a stray '%' or a cut-off "%4" at the end is
        // copied as it stands. The casts keep bytes above 127 from reaching isxdigit as negative
        // values.
        value += ' ';
      } else if (field[i] == '%' && i + 2 < field.size() && isxdigit(uint8_t(field[i + 1])) &&
                 isxdigit(uint8_t(field[i + 2]))) {
        // "%26" gives 0x26 = 38, the '&'. The extra step of 2 together with the loop's own
        // increment passes the whole triple.
        value += char(std::stoi(field.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        value += field[i];
      }
    }
    return value;
  }
  return "";
}

// Credentials with every byte that means something in a form body.
const char* const kOddUser = "a&b=c d+e";
// Sent unencoded, "%41" would arrive as "A" and "&password=x" as a second field, so the login
// succeeds only if the bytes are encoded correctly.
const char* const kOddPassword = "p%41 q;r#s&password=x";

// A site for the shipped scripts: pages with media in HTML5, media files,
// and a page behind a login form that posts back to itself.
class Site {
 public:
  // The media files differ in size, so the length in a result shows which one was really reached.
  // The server member is built before this body runs, which is why its port and addresses can go
  // into the pages.
  Site() {
    server.setRoute("/media/a.mp4", Route::fixed(std::string(1000, 'a'), "video/mp4"));
    server.setRoute("/pages/source-rel/clip.webm", Route::fixed(std::string(500, 'w'), "video/webm"));
    server.setRoute("/media/b.flv", Route::fixed(std::string(2000, 'b'), "video/x-flv"));
    server.setRoute("/files/movie.mp4", Route::fixed(std::string(3000, 'm'), "video/mp4"));
    // 3000000000 is above 2147483647, so a length kept in a signed 32-bit integer anywhere on the
    // way would fail the test.
    server.setPattern("/files/huge.mp4", 5, 3000000000ULL);
    // The title covers two conversions: "&amp;" is decoded to '&' and the colon becomes '_',
    // giving "Clip & more_ one".
    server.setBody("/pages/video-src",
                   "<html><head><title>Clip &amp; more: one</title></head><body>\n"
                   "<video controls width=\"320\" src=\"/media/a.mp4\"></video></body></html>");
    server.setBody("/pages/source-rel/index.html",
                   "<html><title>Sources</title><video controls>\n"
                   "<source src=\"clip.webm\" type=\"video/webm\"></video></html>");
    // The address stands in an attribute, so its "&amp;" must be decoded before the request: the
    // result is expected to end in "?a=1&b=2".
    server.setBody("/pages/og", "<html><head><meta property=\"og:video\" content=\"" +
                                    server.url("/media/b.flv") +
                                    "?a=1&amp;b=2\"><title>OG</title></head></html>");
    // An address without a scheme takes that of the page. It needs host and port spelled out, and
    // the port is known only at run time.
    server.setBody("/pages/proto", "<title>Proto</title><video src='//127.0.0.1:" +
                                       std::to_string(server.port()) + "/media/a.mp4'>");
    server.setBody("/pages/none", "<html><title>Nothing</title><p>no video</p></html>");
    server.setBody("/pages/local-file",
                   "<title>Local</title><video src=\"file:///etc/hostname\"></video>");
    server.setBody("/pages/script-link",
                   "<title>Script</title><video src=\"javascript:play('http://x/a.mp4')\">");
    server.setBody("/pages/query-rel/index.html",
                   "<title>Query</title><video src=\"clip.mp4?next=http://elsewhere.invalid/x.mp4\">");
    server.setRoute("/pages/query-rel/clip.mp4", Route::fixed(std::string(700, 'q'), "video/mp4"));
    server.setRoute("/pages/missing", Route::fixed("gone", "text/html", 404));
    // The root page, reached by addresses without a path.
    server.setHandler("/", [](const HttpRequest& r) {
      HttpResponse a;
      a.headers.emplace_back("Content-Type", "text/html");
      // One page serves both forms: with "abs" in the query the media address starts at the root,
      // otherwise it is relative to the page.
      const char* media = r.query.find("abs") != std::string::npos ? "/media/a.mp4" : "clip.mp4";
      a.body = std::string("<title>Root</title><video src=\"") + media + "\"></video>";
      return a;
    });
    server.setRoute("/clip.mp4", Route::fixed(std::string(600, 'c'), "video/mp4"));
    server.setHandler("/pages/members", [](const HttpRequest& r) {
      HttpResponse a;
      a.headers.emplace_back("Content-Type", "text/html");
      // Compares decoded values, so a wrongly encoded body counts as wrong credentials and gets
      // the form again.
      const bool known = (FormField(r.body, "username") == "alice" &&
                          FormField(r.body, "password") == "secret") ||
                         (FormField(r.body, "username") == kOddUser &&
                          FormField(r.body, "password") == kOddPassword);
      if (r.method == "POST" && known)
        a.body = "<title>Members</title><video src=\"/media/a.mp4\"></video>";
      else
        a.body = "<title>Log in</title><form method=\"post\"><input name=\"username\">"
                 "<input type=\"password\" name=\"password\"></form>";
      return a;
    });
  }
  std::string url(const std::string& path) const { return server.url(path); }
  HttpServer server;
};

// The override is set anew for each test of this fixture and dropped after it. Tests written with
// plain TEST do not get it.
class OstrelleEndToEnd : public ::testing::Test {
 protected:
  ExecutableDirScope shipped{REELWARDEN_RUNTIME_DIR};
};

}  // namespace

TEST(OstrelleTable, OneStaticTable) {
  IOstrelle* first = CreateOstrelleHandle();
  CloseOstrelleHandle(first);
  IOstrelle* second = CreateOstrelleHandle();
  // Equal pointers after a close show that closing does not replace the table, so the reads
  // through first below stay valid.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->InternetGetVideoUrl, &InternetGetVideoUrl);
  EXPECT_EQ(first->GetFileFormat, &GetFileFormat);
  EXPECT_EQ(first->MergeFlvFiles, &MergeFlvFiles);
  EXPECT_EQ(first->FreeVideoInfo, &FreeVideoInfo);
  tagVideoInfo* none = nullptr;
  // Both a pointer to null and a null argument must be accepted without effect.
  first->FreeVideoInfo(&none);
  EXPECT_EQ(none, nullptr);
  first->FreeVideoInfo(nullptr);
}

TEST(OstrelleTable, OnlyThePluginsFunctionsAreExported) {
  const std::string library = std::string(REELWARDEN_RUNTIME_DIR) + "/libOstrelle.so";
  ASSERT_TRUE(FileExists(library));
  // Lists the dynamic symbols the library itself defines; those it merely imports are left out.
  FILE* pipe = popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) listing.append(buffer, n);
  // The status is that of the nm command. Without this check a failed run would show up only as a
  // puzzling difference in names.
  ASSERT_EQ(pclose(pipe), 0);
  std::set<std::string> names;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // The name is the last column, after the address and the type letter, so the text behind the
    // last blank is enough.
    const std::size_t blank = line.rfind(' ');
    if (blank != std::string::npos) names.insert(line.substr(blank + 1));
  }
  // Comparing whole sets catches a missing function as well as an additional export.
  EXPECT_EQ(names, (std::set<std::string>{"CreateOstrelleHandle", "CloseOstrelleHandle",
                                          "InternetGetVideoUrl", "GetFileFormat", "MergeFlvFiles",
                                          "FreeVideoInfo"}));
}

TEST_F(OstrelleEndToEnd, ShippedScriptsOnPages) {
  Site site;
  const std::string origin = site.url("");
  struct Case {
    std::string page;
    // Filled in the order of the fields of Result: {0, 1, 1000, url, "Proto", "mp4", kNone, 0} is
    // code, kind, length, url, title, format, playPath and playListSize.
    Result expected;
  } cases[] = {
      {site.url("/pages/video-src"),
       {0, 1, 1000, origin + "/media/a.mp4", "Clip & more_ one", "mp4", kNone, 0}},
      {site.url("/pages/source-rel/index.html"),
       {0, 1, 500, origin + "/pages/source-rel/clip.webm", "Sources", kNone, kNone, 0}},
      {site.url("/pages/og"),
       {0, 1, 2000, origin + "/media/b.flv?a=1&b=2", "OG", "flv", kNone, 0}},
      {site.url("/pages/proto"), {0, 1, 1000, origin + "/media/a.mp4", "Proto", "mp4", kNone, 0}},
      {site.url("/pages/none"), {0, 0, 0, kNone, kNone, kNone, kNone, 0}},
      // Other schemes on a page name no media; "://" in a relative address's query
      // keeps it relative.
      {site.url("/pages/local-file"), {0, 0, 0, kNone, kNone, kNone, kNone, 0}},
      {site.url("/pages/script-link"), {0, 0, 0, kNone, kNone, kNone, kNone, 0}},
      {site.url("/pages/query-rel/index.html"),
       {0, 1, 700, origin + "/pages/query-rel/clip.mp4?next=http://elsewhere.invalid/x.mp4", "Query",
        "mp4", kNone, 0}},
      {site.url("/pages/missing"), {-1, 0, 0, kNone, kNone, kNone, kNone, 0}},
      // Page addresses without a path: relative media stands in the root, and
      // the query is no part of the host.
      {origin, {0, 1, 600, origin + "/clip.mp4", "Root", "mp4", kNone, 0}},
      {origin + "?x=1", {0, 1, 600, origin + "/clip.mp4", "Root", "mp4", kNone, 0}},
      {origin + "?x=1/y.html", {0, 1, 600, origin + "/clip.mp4", "Root", "mp4", kNone, 0}},
      {origin + "#top", {0, 1, 600, origin + "/clip.mp4", "Root", "mp4", kNone, 0}},
      {origin + "?abs=1", {0, 1, 1000, origin + "/media/a.mp4", "Root", "mp4", kNone, 0}},
      {origin + "/?x=1", {0, 1, 600, origin + "/clip.mp4", "Root", "mp4", kNone, 0}},
      {site.url("/files/movie.mp4?token=1"),
       {0, 1, 3000, origin + "/files/movie.mp4?token=1", "movie", "mp4", kNone, 0}},
      {site.url("/files/huge.mp4"),
       {0, 1, 3000000000LL, origin + "/files/huge.mp4", "huge", "mp4", kNone, 0}},
      {"rtmp://127.0.0.1:1/app/stream.flv",
       {0, 2, 0, "rtmp://127.0.0.1:1/app/stream.flv", "stream", kNone, kNone, 0}},
      {"no scheme, no script", {0, 0, 0, kNone, kNone, kNone, kNone, 0}},
  };
  for (const Case& c : cases) {
    const Result r = Resolve(c.page);
    const Result& e = c.expected;
    EXPECT_EQ(r.code, e.code) << c.page;
    EXPECT_EQ(r.kind, e.kind) << c.page;
    EXPECT_EQ(r.length, e.length) << c.page;
    EXPECT_EQ(r.url, e.url) << c.page;
    EXPECT_EQ(r.title, e.title) << c.page;
    EXPECT_EQ(r.format, e.format) << c.page;
    EXPECT_EQ(r.playPath, e.playPath) << c.page;
    EXPECT_EQ(r.playListSize, 0u) << c.page;
  }
  // The direct media address was checked once, though two runs ended on it.
  EXPECT_EQ(site.server.requestCount("/files/movie.mp4"), 1);
}

TEST_F(OstrelleEndToEnd, ShippedLoginScript) {
  Site site;
  struct Case {
    const char* user;
    const char* password;
    int code;
    std::string url;
  } cases[] = {
      {"alice", "secret", 0, site.url("/media/a.mp4")},
      {"alice", "wrong", -2, kNone},
      {kOddUser, kOddPassword, 0, site.url("/media/a.mp4")},
      {"alice", "secret&x=1", -2, kNone},  // an '&' in the password is no field separator
  };
  for (const Case& c : cases) {
    // A fresh probe for each case lets the count of calls start over; one call is expected even
    // when the login is refused, so there is no second prompt.
    LoginProbe probe;
    probe.user = c.user;
    probe.password = c.password;
    const Result r = Resolve(site.url("/pages/members"), LoginProbe::Callback, &probe);
    EXPECT_EQ(r.code, c.code) << c.password;
    EXPECT_EQ(r.url, c.url) << c.password;
    EXPECT_EQ(probe.calls, 1) << c.password;
    EXPECT_TRUE(probe.allFreed()) << c.password;
  }
  const auto posts = site.server.requests("/pages/members");
  // Two requests for each of the four cases: the page is fetched first, then the form is posted.
  // Case k therefore has its post at index 2k + 1, so 1 is the first case and 5 the third.
  ASSERT_EQ(posts.size(), 8u);
  EXPECT_EQ(posts[1].method, "POST");
  EXPECT_EQ(posts[1].body, "username=alice&password=secret");
  // A blank becomes '+', a real '+' becomes %2B and '%' becomes %25, which turns "p%41" into
  // "p%2541".
  EXPECT_EQ(posts[5].body, "username=a%26b%3Dc+d%2Be&password=p%2541+q%3Br%23s%26password%3Dx");
}

TEST(OstrelleScriptFileEndToEnd, EachCallReadsTheFileAnew) {
  TempDir exe;
  // Declared after exe and so destroyed before it: the override is gone before the directory
  // object is.
  ExecutableDirScope scope(exe.path());
  const std::string page = "http://example.invalid/x";
  EXPECT_EQ(Resolve(page).title, kNone);  // no file: no scripts, result 0
  WriteFile(exe.file("script.ent"), Encipher(Script({"VAR VIDNAME = \"first\""}, "example")));
  EXPECT_EQ(Resolve(page).title, "first");
  // Overwrites the same path, so a script kept from the previous call would still give "first".
  WriteFile(exe.file("script.ent"), Encipher(Script({"VAR VIDNAME = \"second\""}, "example")));
  EXPECT_EQ(Resolve(page).title, "second");

  // A run that ends with a holding condition: result 1 and a filled record.
  WriteFile(exe.file("script.ent"),
            Encipher(Script({"VAR VIDNAME = \"t\"", "VAR L = \"42\"", "VAR VIDLENGTH = ADDSTR(L, EMPTY)",
                             "IF L == L THEN", "ENDIF;"},
                            "example")));
  Result r = Resolve(page);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.title, "t");
  EXPECT_EQ(r.length, 42);

  // After a failure the record keeps only what the run itself wrote.
  WriteFile(exe.file("script.ent"),
            Encipher(Script({"CALLSCRIPT(rtmp-sub, ORGURL)", "VAR BROKEN = SUBSTR"}, "example") +
                     Script({"VAR V = \"rtmp://host/app/s\"", "VIDURL = V;", "VAR VIDNAME = \"n\""},
                            "rtmp-sub")));
  // The called script sets an address and a title, then the caller fails at its second line. Kind
  // 2 is already in the record by then, while the url and title must stay null.
  r = Resolve(page);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.kind, 2);
  EXPECT_EQ(r.url, kNone);
  EXPECT_EQ(r.title, kNone);
}

TEST_F(OstrelleEndToEnd, EightThreadsAtOnce) {
  Site site;
  struct Job {
    std::string page, url;
    long long length;
  } jobs[] = {
      {site.url("/pages/video-src"), site.url("/media/a.mp4"), 1000},
      {site.url("/pages/og"), site.url("/media/b.flv") + "?a=1&b=2", 2000},
      {site.url("/files/movie.mp4"), site.url("/files/movie.mp4"), 3000},
      {site.url("/pages/source-rel/index.html"), site.url("/pages/source-rel/clip.webm"), 500},
  };
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop goes on changing it while the thread runs. The rest is captured
    // by reference, which holds because all threads are joined before those variables go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 12; ++i) {
        // The offset spreads the threads over the pages: at i = 0 threads 0 and 4 take job 0,
        // threads 1 and 5 job 1. Over 12 rounds each thread runs each job three times.
        const Job& job = jobs[(t + i) % 4];
        IOstrelle* table = CreateOstrelleHandle();
        tagVideoInfo* info = nullptr;
        const int code = table->InternetGetVideoUrl(nullptr, const_cast<char*>(job.page.c_str()), &info, nullptr);
        // The null checks must come first, because comparing a std::string with a null char* is
        // undefined.
        if (code != 0 || !info || !info->url || job.url != info->url || info->length != job.length)
          ++failures;
        table->FreeVideoInfo(&info);
      }
    });
  }
  // Joining comes before the counter is read, so all 96 calls are included; destroying a thread
  // that is still joinable would end the program.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}
