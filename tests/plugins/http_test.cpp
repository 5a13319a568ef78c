// Page, header and cookie requests and the media check, against the loopback server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "http_server.h"
#include "plugin_test_util.h"

using namespace plugintest;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpServer;
using testsupport::Route;

namespace {

// A loopback socket bound to an ephemeral port, without a peer of its own.
int BoundLoopbackSocket(std::uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is still zero here, so bind lets the kernel pick a free one and
  // getsockname reads the choice back into the same struct. Nothing owns the descriptor yet, so a
  // failure of either call has to close it before throwing.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("bind failed");
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// An address where a request gets no HTTP answer at all: the port stays bound
// (so no test running alongside can take it) but never listens, so every
// connection is refused.
class DeadAddress {
 public:
  DeadAddress() : fd_(BoundLoopbackSocket(&port_)) {}
  ~DeadAddress() { close(fd_); }
  DeadAddress(const DeadAddress&) = delete;
  DeadAddress& operator=(const DeadAddress&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/nothing"; }

 private:
  // Must stay declared before fd_: members are initialised in declaration order, and the call that
  // initialises fd_ writes the port through a pointer to this member. With the order swapped, the
  // zero here would overwrite the port just found.
  std::uint16_t port_ = 0;
  int fd_ = -1;
};

// Answers one request with a media body far larger than the socket buffers
// can hold, and counts the body bytes the client took before it closed.
class CountingMediaServer {
 public:
  // The socket is listening before the constructor returns, so a client may connect to url() at
  // once and wait in the backlog until the thread accepts it.
  explicit CountingMediaServer(std::int64_t bodySize) : size_(bodySize) {
    fd_ = BoundLoopbackSocket(&port_);
    if (listen(fd_, 4) != 0) {
      // The destructor does not run for an object whose constructor throws, so the descriptor is
      // closed by hand.
      close(fd_);
      throw std::runtime_error("listen failed");
    }
    thread_ = std::thread([this] { Serve(); });
  }
  // The thread still uses fd_ until Serve returns, so the join has to come before the close. If no
  // client ever connects, the join lasts until the poll in Ready times out after 30 seconds.
  ~CountingMediaServer() {
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  CountingMediaServer(const CountingMediaServer&) = delete;
  CountingMediaServer& operator=(const CountingMediaServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big.mp4"; }
  // Valid once the client has gone; waits for that.
  std::int64_t bodyBytesSent() {
    // The join also makes the plain, unlocked sent_ readable here, because the writing thread has
    // ended. A second call finds nothing to join and returns the same number.
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

 private:
  // Generous waits only keep a broken client from hanging the test.
  static bool Ready(int fd, short events) {
    pollfd p{fd, events, 0};
    // A timeout (0) and a poll error (-1) both count as not ready. A hang-up makes poll return 1
    // as well; the recv or send that follows then reports it.
    return poll(&p, 1, 30000) == 1;
  }
  void Serve() {
    if (!Ready(fd_, POLLIN)) return;
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::string request;
    char buffer[65536] = {};
    // The request head may arrive in several pieces, so reading goes on until the blank line that
    // ends it. Nothing in the request is looked at beyond that.
    while (request.find("\r\n\r\n") == std::string::npos && Ready(client, POLLIN)) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, std::size_t(n));
    }
    // The full size is announced up front, so a client can learn the length from the head alone
    // and leave without taking the body.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                             std::to_string(size_) + "\r\nConnection: close\r\n\r\n";
    // Without MSG_NOSIGNAL, sending to a connection the client has closed would raise SIGPIPE and
    // end the whole test process. With it, send returns an error and the loop below stops.
    bool open = send(client, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
    std::fill(std::begin(buffer), std::end(buffer), 'v');
    while (open && sent_ < size_ && Ready(client, POLLOUT)) {
      // Caps the last piece so that the body never grows past the announced Content-Length.
      const std::size_t want = std::size_t(std::min<std::int64_t>(sizeof buffer, size_ - sent_));
      const ssize_t n = send(client, buffer, want, MSG_NOSIGNAL);
      if (n <= 0) break;  // the client closed the connection
      // Counts what the kernel accepted, which includes bytes still waiting in socket buffers, so
      // a client that reads nothing can leave a count above zero.
      sent_ += n;
    }
    close(client);
  }

  std::int64_t size_;
  std::uint16_t port_ = 0;
  int fd_ = -1;
  std::int64_t sent_ = 0;
  std::thread thread_;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Only a 200 with a non-empty body replaces the target of GETHTM. An empty 200 succeeds but keeps
// the old value, and any other row gives -1 and keeps it too. The /302 row points at /200, so a
// followed redirect would show up as "page body".
TEST(OstrelleHttp, PageRequestStatusTable) {
  HttpServer server;
  DeadAddress dead;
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
      {dead.url(), -1, "stale", "\x0B"},  // no answer: a failure, and not alive
      {"file:///etc/hostname", -1, "stale", "\x0B"},  // only HTTP and HTTPS are spoken
  };
  // T starts as "stale" so that a kept target can be told from an overwritten one. ISURLALIVE
  // reports through its target alone: its run ends with 0 even when nothing answers.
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
  // The addresses lead to a server that really listens, so a client that tried one of these
  // schemes would get a connection.
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  for (const std::string& url : {"dict://" + hostPort + "/d:word", "gopher://" + hostPort + "/1x",
                                 "ftp://" + hostPort + "/x"}) {
    BagRun page({{"U", url}, {"T", "stale"}}, "VAR T = GETHTM(U)");
    EXPECT_EQ(page.result, -1) << url;
    // The second way to a request: assigning VIDURL hands the address to the media check instead
    // of the page request.
    Analysis a;
    Analyse(a, Script({"VAR U = " + Quoted(url), "VIDURL = U;"}), "http://test/");
  }
  // Connections are counted, not requests, because a client speaking dict or gopher would connect
  // without ever sending a valid HTTP request.
  EXPECT_EQ(server.connectionCount(), 0);
}

TEST(OstrelleHttp, RequestsCarryWhatTheScriptGives) {
  HttpServer server;
  // Echoes method, agent, body and cookie joined by bars, so one string comparison also proves
  // that a part was absent: "GET|Agent/1||" means no body and no cookie.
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
    // The GET, the full POST and the SETCOOKIE make three. The POST with two names must have sent
    // nothing, or this would be four.
    ASSERT_EQ(server.requestCount("/echo"), 3);
    EXPECT_EQ(server.requests("/echo").back().header("Cookie"), "sid=abc");
  }
  // Restarts the count, so the single request expected below can only come from ISURLALIVE.
  server.clearLog();
  {
    BagRun run({{"U", url}, {"USERAGENT", "Agent/3"}}, "VAR T = ISURLALIVE(U)");
    ASSERT_EQ(server.requestCount("/echo"), 1);
    // USERAGENT is in the bag, but unlike GETHTM and POST this statement does not send it.
    EXPECT_FALSE(server.requests("/echo")[0].hasHeader("User-Agent"));
  }
}

// The location is neither resolved nor followed: "/target?x=1" comes back relative, and no such
// route exists. Without a redirect or an answer the old value of T is lost, whereas a failed
// GETHTM keeps it.
TEST(OstrelleHttp, GetRedirectGivesTheLocationAsSent) {
  HttpServer server;
  DeadAddress dead;
  server.setRoute("/r", Route::redirect(302, "/target?x=1"));
  server.setRoute("/plain", Route::fixed("x"));
  struct {
    std::string url, expected;
  } cases[] = {
      {server.url("/r"), "/target?x=1"}, {server.url("/plain"), kNone}, {dead.url(), kNone}};
  for (const auto& c : cases) {
    BagRun run({{"U", c.url}, {"T", "old"}}, "VAR T = GETREDIRECT(U)");
    EXPECT_EQ(run.var("T"), c.expected) << c.url;
  }
}

// Names are lowercased, blanks around names and values are dropped, and the split is at the first
// colon, so " X-Multi :  a: b" becomes x-multi with the value "a: b". The status line and a last
// line without its line end give no entry.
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
    // The value is a heap string of the caller's own; for a name that was not found this frees a
    // null pointer, which does nothing.
    free(v);
  }
  // Five lines went in; the status line and the unterminated one were left out.
  EXPECT_EQ(ostrelle::ListLength(list), 3u);
  char* text = nullptr;
  ostrelle::GetDeserialHeader(&text, list);
  // Writing the list back keeps its order and puts no blank after the colon, so the text is the
  // normalised form and not the input.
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
      {"video/mpeg", "mpg"},      {"audio/mpeg", "mp3"},         {"video/quicktime", "mov"},
      {"video/x-mov", "mov"},     {"video/x-ms-asf", "asf"},     {"video/x-msvideo", "avi"},
      {"audio/aac", "mp3"},       {"application/mp3", "mp3"},    {"video/x-ms-wmv", "wmv"},
      {"video/3gpp", "3gp"},      {"text/html", nullptr},        {"video/webm", nullptr},
      // MPEG audio is an MP3; audio in an MP4 container stays an MP4.
      {"audio/mp4", "mp4"},       {"audio/x-mpeg", "mp3"},       {"audio/mpeg3", "mp3"},
      {"video/x-mpeg", "mpg"},    {"video/mpeg2", "mpg"},
      // As servers send them, with parameters after the type.
      {"audio/mpeg; charset=binary", "mp3"},            {"video/mpeg; charset=binary", "mpg"},
      {"video/mp4; charset=binary", "mp4"},             {"audio/mp4; codecs=\"mp4a.40.2\"", "mp4"},
      {"video/x-flv; charset=binary", "flv"},           {"application/octet-stream; charset=binary", "mp4"},
      {"text/html; charset=utf-8", nullptr},
  };
  HttpServer server;
  for (const auto& c : cases) {
    EXPECT_STREQ(ostrelle::FormatFromContentType(c.type), c.format) << c.type;
    // The same through the media check, with a length.
    server.setRoute("/m", Route::fixed("0123456789", c.type));
    Analysis a;
    // VIDFORMAT starts as "old" to show that an answer with an unknown type clears the format
    // instead of leaving it. The length does not depend on the type: all rows count the ten body
    // bytes.
    Analyse(a, Script({"VAR VIDFORMAT = \"old\"", "VAR U = " + Quoted(server.url("/m")), "VIDURL = U;"}),
            "http://test/");
    EXPECT_EQ(a.var("VIDFORMAT"), c.format ? c.format : kNone) << c.type;
    EXPECT_EQ(a.var("VIDLENGTH"), "10") << c.type;
    EXPECT_EQ(a.info->kind, 1) << c.type;
  }
}

// VIDFORMAT tells three outcomes apart: replaced by the format of an answer, cleared when the
// answer names no known type, or still "old" when no HTTP answer came.
TEST(OstrelleHttp, MediaCheckTable) {
  HttpServer server;
  DeadAddress dead;
  server.setRoute("/v.mp4", Route::fixed(std::string(1000, 'v'), "video/mp4"));
  server.setRoute("/rel", Route::redirect(302, "/v.mp4"));
  // Relative to /dir/rel2, "../v.mp4" means /v.mp4; joining it to the host without resolving the
  // dots would miss the route.
  server.setRoute("/dir/rel2", Route::redirect(301, "../v.mp4"));
  server.setRoute("/abs", Route::redirect(302, server.url("/v.mp4")));
  server.setRoute("/chain", Route::redirect(302, "/rel"));
  server.setRoute("/missing", Route::fixed("not here", "video/mp4", 404));
  // 3000000000 is above 2147483647, the largest signed 32-bit value, so a length kept in an int
  // would come out wrong.
  server.setPattern("/big.mp4", 1, 3000000000ULL);
  // Interim answers before the real one: an early hint, and a 100 before a redirect.
  Route hinted = Route::fixed(std::string(1000, 'v'), "video/mp4");
  hinted.faults = {testsupport::Fault::interim(103, {{"Link", "</v.css>; rel=preload"}})};
  server.setRoute("/hinted.mp4", hinted);
  testsupport::Fault continued = testsupport::Fault::redirect(302, "/v.mp4");
  // Puts a 100 in front of the 302, so the check must skip the interim head and still take the
  // location from the one after it.
  continued.interimStatus = 100;
  server.setRoute("/continued", Route::fixed({}));
  server.setFaults("/continued", {continued});
  struct Case {
    std::string url;
    std::string format, length;  // kNone: no value
    // Follows from the address alone: 1 for http, 2 for the rtmp family in either case, 0 without
    // a scheme. An unanswered or failed request does not change it.
    int kind;
  } cases[] = {
      {server.url("/v.mp4"), "mp4", "1000", 1},
      {server.url("/rel"), "mp4", "1000", 1},       // relative location resolved
      {server.url("/dir/rel2"), "mp4", "1000", 1},
      {server.url("/abs"), "mp4", "1000", 1},
      {server.url("/chain"), kNone, kNone, 1},      // one hop only: a 302 counts nothing
      {server.url("/missing"), "mp4", kNone, 1},    // an error answer's length is not counted
      {server.url("/big.mp4"), "mp4", "3000000000", 1},
      {server.url("/hinted.mp4"), "mp4", "1000", 1},  // the real answer after a 103
      {server.url("/continued"), "mp4", "1000", 1},   // a 100, then the redirect is followed
      {dead.url(), "old", kNone, 1},                 // no answer: nothing changes
      {"rtmpe://host/app/x", "old", kNone, 2},
      {"RTMP://host/app/x", "old", kNone, 2},
      {"host/no/scheme.mp4", "old", kNone, 0},
  };
  for (const Case& c : cases) {
    Analysis a;
    Analyse(a, Script({"VAR VIDFORMAT = \"old\"", "VAR U = " + Quoted(c.url), "VIDURL = U;"}),
            "http://test/");
    // A media check that fails does not fail the run, so even the dead address ends with 0.
    EXPECT_EQ(a.result, 0) << c.url;
    EXPECT_EQ(a.var("VIDFORMAT"), c.format) << c.url;
    EXPECT_EQ(a.var("VIDLENGTH"), c.length) << c.url;
    EXPECT_EQ(a.info->kind, c.kind) << c.url;
  }
}

TEST(OstrelleHttp, PlayListLengthsAreSummed) {
  HttpServer server;
  // The bodies are 100, 200 and 300 bytes long, so the sum of 600 can only come from counting all
  // three.
  for (int i = 0; i < 3; ++i)
    server.setRoute("/p" + std::to_string(i), Route::fixed(std::string(100 * (i + 1), 'x'), "video/x-flv"));
  const std::string ids = server.url("/p0") + "<" + server.url("/p1") + "<" + server.url("/p2");
  Analysis a;
  Analyse(a, Script({"VAR PLAYLISTIDS = " + Quoted(ids)}), "http://test/");
  EXPECT_EQ(a.var("VIDLENGTH"), "600");
  EXPECT_EQ(a.var("VIDFORMAT"), "flv");
  // After the run PLAYLISTIDS holds just the first entry; the full list lives on in
  // info->playList.
  EXPECT_EQ(a.var("PLAYLISTIDS"), server.url("/p0"));
  EXPECT_EQ(a.info->kind, 1);
  EXPECT_EQ(ostrelle::ListLength(a.info->playList), 3u);
  std::vector<std::string> order;
  for (const HttpRequest& r : server.requests()) order.push_back(r.path);
  // The first entry is requested last, after the rest of the list. Comparing the whole log also
  // proves that no address was asked for twice.
  EXPECT_EQ(order, (std::vector<std::string>{"/p1", "/p2", "/p0"}));
}

// Three times 3000000000 is 9000000000, beyond 32 bits. The second row starts from the largest
// signed 64-bit value, where adding a second one would overflow, so the sum has to stop there. The
// same address listed three times within one list counts three times.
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

// The media check belongs to the end of a script run, and here two runs end, sub and then main,
// with the same variables. Adding the lengths at both ends would give more than 1500.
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
  // The script set VIDURL itself, so the first list entry is not requested and its 100 bytes are
  // missing from the sum. In the play list test above, without VIDURL, it is.
  EXPECT_EQ(server.requestCount("/p0"), 0);
}

TEST(OstrelleHttp, MediaCheckReadsNoBody) {
  // 64 MiB is many times what the socket buffers of both ends can hold: a
  // client that read the body would take all of it.
  constexpr std::int64_t kSize = 64 << 20;
  CountingMediaServer server(kSize);
  Analysis a;
  Analyse(a, Script({"VAR U = " + Quoted(server.url()), "VIDURL = U;"}), "http://test/");
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.var("VIDFORMAT"), "mp4");
  EXPECT_EQ(a.var("VIDLENGTH"), std::to_string(kSize));
  // The call waits for the server thread, which stops once the client has closed. Half of 64 MiB
  // leaves ample room for bytes that were buffered but never read.
  EXPECT_LT(server.bodyBytesSent(), kSize / 2);
}
