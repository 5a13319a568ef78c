// Page, header and cookie requests and the media check, against the loopback server.
#include <gtest/gtest.h>

#include "http_server.h"
#include "plugin_test_util.h"

using namespace plugintest;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpServer;
using testsupport::Route;

namespace {

// A URL on a port where nothing listens: the request gets no answer at all.
std::string DeadUrl() {
  HttpServer gone;
  const std::string url = gone.url("/nothing");
  gone.stop();
  return url;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

TEST(OstrelleHttp, PageRequestStatusTable) {
  HttpServer server;
  server.setRoute("/200", Route::fixed("page body"));
  server.setRoute("/200-empty", Route::fixed(""));
  server.setRoute("/201", Route::fixed("created", "text/html", 201));
  server.setRoute("/206", Route::fixed("partial", "text/html", 206));
  server.setRoute("/302", Route::redirect(302, "/200"));
  server.setRoute("/404", Route::fixed("missing", "text/html", 404));
  server.setRoute("/500", Route::fixed("broken", "text/html", 500));
  struct Case {
    std::string url;
    int result;
    std::string page;   // GETHTM's target ("stale" = kept)
    std::string alive;  // ISURLALIVE's target
  } cases[] = {
      {server.url("/200"), 0, "page body", "1"},
      {server.url("/200-empty"), 0, "stale", "1"},
      {server.url("/201"), -1, "stale", "\x0B"},
      {server.url("/206"), -1, "stale", "\x0B"},
      {server.url("/302"), -1, "stale", "\x0B"},
      {server.url("/404"), -1, "stale", "\x0B"},
      {server.url("/500"), -1, "stale", "\x0B"},
      {DeadUrl(), -1, "stale", "\x0B"},  // no answer: a failure, and not alive
      {"file:///etc/hostname", -1, "stale", "\x0B"},  // only HTTP and HTTPS are spoken
  };
  for (const Case& c : cases) {
    BagRun page({{"U", c.url}, {"T", "stale"}}, "VAR T = GETHTM(U)");
    EXPECT_EQ(page.result, c.result) << c.url;
    EXPECT_EQ(page.var("T"), c.page) << c.url;
    BagRun alive({{"U", c.url}}, "VAR T = ISURLALIVE(U)");
    EXPECT_EQ(alive.result, 0) << c.url;
    EXPECT_EQ(alive.var("T"), c.alive) << c.url;
  }
}

TEST(OstrelleHttp, OnlyHttpIsSpoken) {
  // Addresses come from pages; another scheme must not reach the network.
  HttpServer server;
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  for (const std::string& url : {"dict://" + hostPort + "/d:word", "gopher://" + hostPort + "/1x",
                                 "ftp://" + hostPort + "/x"}) {
    BagRun page({{"U", url}, {"T", "stale"}}, "VAR T = GETHTM(U)");
    EXPECT_EQ(page.result, -1) << url;
    Analysis a;
    Analyse(a, Script({"VAR U = " + Quoted(url), "VIDURL = U;"}), "http://test/");
  }
  EXPECT_EQ(server.connectionCount(), 0);
}

TEST(OstrelleHttp, RequestsCarryWhatTheScriptGives) {
  HttpServer server;
  server.setHandler("/echo", [](const HttpRequest& r) {
    HttpResponse a;
    a.body = r.method + "|" + r.header("User-Agent") + "|" + r.body + "|" + r.header("Cookie");
    return a;
  });
  const std::string url = server.url("/echo");
  {
    BagRun run({{"U", url}, {"USERAGENT", "Agent/1"}}, "VAR T = GETHTM(U)");
    EXPECT_EQ(run.var("T"), "GET|Agent/1||");
  }
  {
    BagRun run({{"U", url}, {"USERAGENT", "Agent/2"}, {"D", "a=1&b=2"}, {"H", "X-Test: 1\r\n"}},
               "VAR T = POST(U, D, H)");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.var("T"), "POST|Agent/2|a=1&b=2|");
  }
  {
    BagRun run({{"U", url}, {"T", "kept"}}, "VAR T = POST(U, D)");  // all three names required
    EXPECT_EQ(run.var("T"), "kept");
  }
  {
    Analysis a;
    Analyse(a, Script({"VAR U = " + Quoted(url), "VAR N = \"sid\"", "VAR V = \"abc\"",
                       "SETCOOKIE(U, N, V)"}),
            "http://test/");
    ASSERT_EQ(server.requestCount("/echo"), 3);
    EXPECT_EQ(server.requests("/echo").back().header("Cookie"), "sid=abc");
  }
  server.clearLog();
  {
    BagRun run({{"U", url}, {"USERAGENT", "Agent/3"}}, "VAR T = ISURLALIVE(U)");
    ASSERT_EQ(server.requestCount("/echo"), 1);
    EXPECT_FALSE(server.requests("/echo")[0].hasHeader("User-Agent"));
  }
}

TEST(OstrelleHttp, GetRedirectGivesTheLocationAsSent) {
  HttpServer server;
  server.setRoute("/r", Route::redirect(302, "/target?x=1"));
  server.setRoute("/plain", Route::fixed("x"));
  struct {
    std::string url, expected;
  } cases[] = {
      {server.url("/r"), "/target?x=1"}, {server.url("/plain"), kNone}, {DeadUrl(), kNone}};
  for (const auto& c : cases) {
    BagRun run({{"U", c.url}, {"T", "old"}}, "VAR T = GETREDIRECT(U)");
    EXPECT_EQ(run.var("T"), c.expected) << c.url;
  }
}

TEST(OstrelleHttp, HeaderParsing) {
  tagSiteInfo* list = nullptr;
  ostrelle::DeserialHeaders(&list,
                            "HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 5\r\nContent-Type:video/mp4\r\n"
                            " X-Multi :  a: b\r\nLast: no line end");
  struct {
    const char* name;
    const char* value;
  } cases[] = {{"content-length", "5"}, {"content-type", "video/mp4"}, {"x-multi", "a: b"},
               {"last", nullptr}, {"http/1.1 200 ok", nullptr}};
  for (const auto& c : cases) {
    char* v = ostrelle::GetRecvHeaderValue(list, c.name);
    if (c.value)
      EXPECT_STREQ(v, c.value) << c.name;
    else
      EXPECT_EQ(v, nullptr) << c.name;
    free(v);
  }
  EXPECT_EQ(ostrelle::ListLength(list), 3u);
  char* text = nullptr;
  ostrelle::GetDeserialHeader(&text, list);
  EXPECT_STREQ(text, "content-length:5\r\ncontent-type:video/mp4\r\nx-multi:a: b\r\n");
  free(text);
  ostrelle::FreeSiteList(&list);
}

TEST(OstrelleHttp, ContentTypeToFormat) {
  struct {
    const char* type;
    const char* format;
  } cases[] = {
      {"video/x-flv", "flv"},     {"video/f4f", "flv"},          {"video/mp4", "mp4"},
      {"video/x-m4v", "mp4"},     {"application/octet-stream", "mp4"},
      {"video/mpeg", "mpg"},      {"audio/mpeg", "mpg"},         {"video/quicktime", "mov"},
      {"video/x-mov", "mov"},     {"video/x-ms-asf", "asf"},     {"video/x-msvideo", "avi"},
      {"audio/aac", "mp3"},       {"application/mp3", "mp3"},    {"video/x-ms-wmv", "wmv"},
      {"video/3gpp", "3gp"},      {"text/html", nullptr},        {"video/webm", nullptr},
  };
  HttpServer server;
  for (const auto& c : cases) {
    EXPECT_STREQ(ostrelle::FormatFromContentType(c.type), c.format) << c.type;
    // The same through the media check, with a length.
    server.setRoute("/m", Route::fixed("0123456789", c.type));
    Analysis a;
    Analyse(a, Script({"VAR VIDFORMAT = \"old\"", "VAR U = " + Quoted(server.url("/m")), "VIDURL = U;"}),
            "http://test/");
    EXPECT_EQ(a.var("VIDFORMAT"), c.format ? c.format : kNone) << c.type;
    EXPECT_EQ(a.var("VIDLENGTH"), "10") << c.type;
    EXPECT_EQ(a.info->kind, 1) << c.type;
  }
}

TEST(OstrelleHttp, MediaCheckTable) {
  HttpServer server;
  server.setRoute("/v.mp4", Route::fixed(std::string(1000, 'v'), "video/mp4"));
  server.setRoute("/rel", Route::redirect(302, "/v.mp4"));
  server.setRoute("/dir/rel2", Route::redirect(301, "../v.mp4"));
  server.setRoute("/abs", Route::redirect(302, server.url("/v.mp4")));
  server.setRoute("/chain", Route::redirect(302, "/rel"));
  server.setRoute("/missing", Route::fixed("not here", "video/mp4", 404));
  server.setPattern("/big.mp4", 1, 3000000000ULL);
  struct Case {
    std::string url;
    std::string format, length;  // kNone: no value
    int kind;
  } cases[] = {
      {server.url("/v.mp4"), "mp4", "1000", 1},
      {server.url("/rel"), "mp4", "1000", 1},       // relative location resolved
      {server.url("/dir/rel2"), "mp4", "1000", 1},
      {server.url("/abs"), "mp4", "1000", 1},
      {server.url("/chain"), kNone, kNone, 1},      // one hop only: a 302 counts nothing
      {server.url("/missing"), "mp4", kNone, 1},    // an error answer's length is not counted
      {server.url("/big.mp4"), "mp4", "3000000000", 1},
      {DeadUrl(), "old", kNone, 1},                 // no answer: nothing changes
      {"rtmpe://host/app/x", "old", kNone, 2},
      {"RTMP://host/app/x", "old", kNone, 2},
      {"host/no/scheme.mp4", "old", kNone, 0},
  };
  for (const Case& c : cases) {
    Analysis a;
    Analyse(a, Script({"VAR VIDFORMAT = \"old\"", "VAR U = " + Quoted(c.url), "VIDURL = U;"}),
            "http://test/");
    EXPECT_EQ(a.result, 0) << c.url;
    EXPECT_EQ(a.var("VIDFORMAT"), c.format) << c.url;
    EXPECT_EQ(a.var("VIDLENGTH"), c.length) << c.url;
    EXPECT_EQ(a.info->kind, c.kind) << c.url;
  }
}

TEST(OstrelleHttp, PlayListLengthsAreSummed) {
  HttpServer server;
  for (int i = 0; i < 3; ++i)
    server.setRoute("/p" + std::to_string(i), Route::fixed(std::string(100 * (i + 1), 'x'), "video/x-flv"));
  const std::string ids = server.url("/p0") + "<" + server.url("/p1") + "<" + server.url("/p2");
  Analysis a;
  Analyse(a, Script({"VAR PLAYLISTIDS = " + Quoted(ids)}), "http://test/");
  EXPECT_EQ(a.var("VIDLENGTH"), "600");
  EXPECT_EQ(a.var("VIDFORMAT"), "flv");
  EXPECT_EQ(a.var("PLAYLISTIDS"), server.url("/p0"));
  EXPECT_EQ(a.info->kind, 1);
  EXPECT_EQ(ostrelle::ListLength(a.info->playList), 3u);
  std::vector<std::string> order;
  for (const HttpRequest& r : server.requests()) order.push_back(r.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/p1", "/p2", "/p0"}));
}

TEST(OstrelleHttp, LengthSumsAreSixtyFourBitAndSaturate) {
  HttpServer server;
  server.setPattern("/3g", 1, 3000000000ULL);
  server.setPattern("/max", 2, 9223372036854775807ULL);
  struct {
    std::string ids, length;
  } cases[] = {
      {server.url("/3g") + "<" + server.url("/3g") + "<" + server.url("/3g"), "9000000000"},
      {server.url("/max") + "<" + server.url("/max") + "<" + server.url("/max"), "9223372036854775807"},
  };
  for (const auto& c : cases) {
    Analysis a;
    Analyse(a, Script({"VAR PLAYLISTIDS = " + Quoted(c.ids)}), "http://test/");
    EXPECT_EQ(a.var("VIDLENGTH"), c.length) << c.ids;
  }
}

TEST(OstrelleHttp, NestedRunsCountEachAddressOnce) {
  HttpServer server;
  server.setRoute("/v.mp4", Route::fixed(std::string(1000, 'v'), "video/mp4"));
  for (int i = 0; i < 3; ++i)
    server.setRoute("/p" + std::to_string(i), Route::fixed(std::string(100 * (i + 1), 'x'), "video/mp4"));
  const std::string ids = server.url("/p0") + "<" + server.url("/p1") + "<" + server.url("/p2");
  Analysis a;
  Analyse(a,
          Script({"CALLSCRIPT(sub, ORGURL)", "VAR AFTER = \"1\""}, "main") +
              Script({"VAR U = " + Quoted(server.url("/v.mp4")), "VIDURL = U;",
                      "VAR PLAYLISTIDS = " + Quoted(ids)},
                     "sub"),
          "http://main/");
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.var("VIDLENGTH"), "1500");  // 200 + 300 + 1000, each once
  EXPECT_EQ(ostrelle::ListLength(a.info->playList), 3u);
  for (const char* path : {"/v.mp4", "/p1", "/p2"}) EXPECT_EQ(server.requestCount(path), 1) << path;
  EXPECT_EQ(server.requestCount("/p0"), 0);
}
