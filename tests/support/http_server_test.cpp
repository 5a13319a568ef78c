// The loopback test server, checked with real clients: the curl program,
// QNetworkAccessManager and, where a client must hold a stalled connection
// in a known state, a plain socket.
#include "http_server.h"

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>
#include <unordered_set>

#include "ffprobe_json.h"

using namespace testsupport;

namespace {

// The outcome of one curl run. headers can hold several blocks, for example a 302 and the 200 it
// led to, so header() looks in the last block while has() searches them all.
struct CurlResult {
  int exitCode = -1;
  int status = 0;        // of the last answer
  std::string headers;   // every header block curl saw, redirects included
  std::string body;

  // Value of a header in the last header block, "" when absent.
  std::string header(const std::string& name) const {
    // Each block opens with its status line, so the last "HTTP/" marks the start of the final
    // answer. With no headers at all the block is empty, the loop does not run and the result is
    // "".
    const auto lastBlock = headers.rfind("HTTP/");
    const std::string block = headers.substr(lastBlock == std::string::npos ? 0 : lastBlock);
    HttpHeaders parsed;
    std::size_t start = 0;
    while (start < block.size()) {
      const auto end = block.find("\r\n", start);
      // On the final stretch end is npos, and substr cuts the oversized length down to what is
      // left.
      const std::string line = block.substr(start, end - start);
      const auto colon = line.find(':');
      // The status line "HTTP/1.1 200 OK" and the closing blank line have no colon and drop out
      // here.
      if (colon != std::string::npos) {
        // Starting after the first colon keeps later colons in the value, as in a Location with a
        // port. A blank value gives npos, which must not reach substr because it would throw, so
        // it becomes "".
        const auto valueStart = line.find_first_not_of(' ', colon + 1);
        parsed.emplace_back(line.substr(0, colon),
                            valueStart == std::string::npos ? "" : line.substr(valueStart));
      }
      if (end == std::string::npos) break;
      start = end + 2;
    }
    return headerValue(parsed, name);
  }
  // Tells an absent header from an empty one, which header() cannot. The leading line break and
  // trailing colon stop a match inside a value or on the tail of a longer name. The match is
  // case-sensitive, so the name must be spelled as the server sends it.
  bool has(const std::string& name) const {
    return headers.find("\r\n" + name + ":") != std::string::npos;
  }
};

// Runs curl on `urls` with `args`; the last answer's body and every header block are kept.
CurlResult curl(const QStringList& args, const std::vector<std::string>& urls) {
  // The directory and both files vanish when this function returns, so their contents are read
  // into the result first.
  QTemporaryDir dir;
  const QString headerFile = dir.filePath("headers");
  const QString bodyFile = dir.filePath("body");
  // --noproxy "*" keeps a proxy set in the environment from catching loopback requests. -sS hides
  // the progress meter but still reports errors, and -w prints the status code on standard output
  // once a transfer ends.
  QStringList all{"-sS", "--noproxy", "*", "-D", headerFile, "-o", bodyFile, "-w", "%{http_code}"};
  all << args;
  for (const auto& url : urls) all << QString::fromStdString(url);
  QByteArray out;
  CurlResult result;
  result.exitCode = runProgram("curl", all, &out, nullptr);
  // A single -o covers just the first URL; with several, curl writes the later bodies to standard
  // output, between the status codes. The code is printed after its body, so the last three
  // characters are the status of the final transfer.
  result.status = out.right(3).toInt();
  QFile headers(headerFile);
  // If either file cannot be opened its field stays empty, and exitCode and status still tell what
  // happened.
  if (headers.open(QIODevice::ReadOnly)) result.headers = headers.readAll().toStdString();
  QFile body(bodyFile);
  if (body.open(QIODevice::ReadOnly)) result.body = body.readAll().toStdString();
  return result;
}

CurlResult curl(const QStringList& args, const std::string& url) {
  // Naming the vector type makes this call reach the overload above instead of itself.
  return curl(args, std::vector<std::string>{url});
}

// A plain socket client, for states no library client lets a test hold.
class RawClient {
 public:
  // Connects at once and blocks until that succeeds or fails. A failure does not throw; it shows
  // in connected(), or as a false result from send().
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // A server that never answers fails the read after a minute instead of
    // holding the test until the runner kills it.
    const timeval limit{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  // Closing the socket is also how a test plays a client that gives up: it lets the object go out
  // of scope.
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  // Makes one send call and treats a partial write as failure, which suits the short requests used
  // here. MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would
  // otherwise kill the whole test program.
  bool send(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Reads until `count` bytes arrived in total or the server closed.
  const std::string& readAtLeast(std::size_t count) {
    char buffer[4096];
    // The count is a total since the connection was made, not per call. After 500 bytes have
    // arrived, readAtLeast(1) returns at once and readAtLeast(501) waits for more.
    while (received_.size() < count) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // The receive timeout shows up as EAGAIN. The test is marked as failed, and the branch below
      // then ends the loop.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        ADD_FAILURE() << "the server sent nothing for a minute";
      if (n <= 0) {
        // Set on a receive error or a timeout as well as on an orderly close, so a true
        // closedByServer() means that no more data will be read.
        closed_ = true;
        break;
      }
      // Whatever arrived is kept whole, so the total may pass the requested count.
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    // The reference is to the member that later reads extend. A caller that wants to compare
    // before and after must take a copy.
    return received_;
  }
  // npos is the largest size_t, so the count is never reached and only a close, an error or the
  // timeout ends the loop. On a connection the server keeps alive this waits out the full minute,
  // which is why requests read this way ask for "Connection: close" or expect the server to hang
  // up.
  const std::string& readToEnd() { return readAtLeast(std::string::npos); }
  bool closedByServer() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

// Cuts at the first blank line and returns "" while the head is incomplete. The body is returned
// as sent, with no decoding of chunks, and an interim answer in front must be removed by the
// caller first.
std::string bodyOf(const std::string& response) {
  const auto end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

constexpr std::uint64_t kSeed = 42;
// Several expectations spell this size out as text, such as "bytes 10-109/100000", so a new value
// here means changing those strings too.
constexpr std::uint64_t kSize = 100000;

}  // namespace

// ---------------------------------------------------------------- pattern

TEST(BytePattern, AnySliceEqualsTheSameBytesOfTheWholeStream) {
  const std::string whole = patternBytes(kSeed, 0, 4096);
  // The slices start and end both on and off multiples of 8, lie inside one group of eight (7+1)
  // or cross several (3+29), and include the last byte (4095+1) and an empty slice.
  const struct {
    std::uint64_t offset;
    std::size_t length;
  } slices[] = {{0, 1}, {0, 8}, {1, 7}, {3, 29}, {7, 1}, {8, 8}, {13, 1000}, {4095, 1}, {1000, 0}};
  for (const auto& s : slices) {
    SCOPED_TRACE(std::to_string(s.offset) + "+" + std::to_string(s.length));
    EXPECT_EQ(patternBytes(kSeed, s.offset, s.length), whole.substr(s.offset, s.length));
  }
  for (std::uint64_t offset : {0ull, 5ull, 8ull, 4095ull}) {
    // The cast gives both sides the same type, so byte values above 127 compare equal whether or
    // not char is signed.
    EXPECT_EQ(static_cast<char>(patternByte(kSeed, offset)), whole[offset]);
  }
  // Far offsets are as cheap and as consistent as near ones.
  const std::uint64_t far = 300ull << 30;
  // Offset far+3 lies beyond 32 bits. Dropping 5 of the 20 bytes moves the start to far+8 and
  // leaves 15, so two requests with different starts must agree on the same bytes.
  EXPECT_EQ(patternBytes(kSeed, far + 3, 20).substr(5), patternBytes(kSeed, far + 8, 15));
}

TEST(BytePattern, HasNoPeriodAndSeedsDiffer) {
  const std::size_t n = 1 << 20;
  const std::string bytes = patternBytes(kSeed, 0, n);
  // No shift p makes the stream repeat itself over the first MiB.
  for (std::size_t p = 1; p <= n / 2; ++p) {
    // i advances while the stream equals itself shifted by p. Only a true period carries i + p to
    // n; otherwise the walk stops at the first difference, which normally comes after a few bytes
    // and keeps half a million shifts affordable.
    std::size_t i = 0;
    while (i + p < n && bytes[i] == bytes[i + p]) ++i;
    ASSERT_LT(i + p, n) << "period " << p;
  }
  // No 8-byte word occurs twice, so no slice of a download can be mistaken for another.
  std::unordered_set<std::string> words;
  // insert().second is false for a word already in the set. The step of 8 checks the 131072
  // aligned words of the first MiB.
  for (std::size_t i = 0; i < n; i += 8) ASSERT_TRUE(words.insert(bytes.substr(i, 8)).second) << i;
  EXPECT_NE(patternBytes(1, 0, 64), patternBytes(2, 0, 64));
}

TEST(BytePattern, FileComparisonFindsSizeAndFirstBadByte) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("f").toStdString();
  std::string bytes = patternBytes(kSeed, 0, 3 << 20);
  // Captures bytes by reference, so each call replaces the file with the current contents. The
  // temporary stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is compared.
  const auto write = [&] { std::ofstream(path, std::ios::binary) << bytes; };
  write();
  std::string why;
  EXPECT_TRUE(fileMatchesPattern(path, kSeed, bytes.size(), &why)) << why;
  // -1 stands for no mismatch, and a result of zero or more is the offset of the first wrong byte.
  EXPECT_EQ(firstPatternMismatch(path, kSeed), -1);
  EXPECT_FALSE(fileMatchesPattern(path, kSeed, bytes.size() + 1, &why));
  EXPECT_NE(why.find("size"), std::string::npos);
  EXPECT_FALSE(fileMatchesPattern(path, kSeed + 1, bytes.size()));

  // Flips a single bit at offset 2097157 of a 3 MiB file. The mismatch must be reported at exactly
  // that offset, also in the text of the reason.
  bytes[(2 << 20) + 5] ^= 1;
  write();
  EXPECT_EQ(firstPatternMismatch(path, kSeed), (2 << 20) + 5);
  EXPECT_FALSE(fileMatchesPattern(path, kSeed, bytes.size(), &why));
  EXPECT_NE(why.find(std::to_string((2 << 20) + 5)), std::string::npos);

  // A file holding a later slice of the stream.
  bytes = patternBytes(kSeed, 777, 1000);
  write();
  // The third argument is the stream offset of the file's first byte, so the file is compared with
  // bytes 777 to 1776.
  EXPECT_EQ(firstPatternMismatch(path, kSeed, 777), -1);
  // An unreadable file gives -2, so it cannot be taken for a match.
  EXPECT_EQ(firstPatternMismatch(dir.filePath("missing").toStdString(), kSeed), -2);
}

// ---------------------------------------------------------------- ranges

TEST(HttpServer, AnswersRangesOfPatternAndFixedBodies) {
  HttpServer server;
  server.setPattern("/p", kSeed, 1000);
  const std::string text = "0123456789abcdefghij";
  server.setBody("/t", text, "text/plain");
  // With 1000 bytes, "-100" means the last hundred, 900-999. An end past the body is cut, so
  // 990-5000 gives 10 bytes, and a suffix longer than the body gives all of it, still as 206. A
  // start at or past the end gives 416. Rows with 416 leave first and length unused.
  const struct {
    const char* path;
    const char* range;  // "" = no Range header
    int status;
    const char* contentRange;  // "" = none expected
    std::uint64_t first;       // of the body, when 200/206
    std::uint64_t length;
  } cases[] = {
      {"/p", "", 200, "", 0, 1000},
      {"/p", "bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
      {"/p", "bytes=123-123", 206, "bytes 123-123/1000", 123, 1},
      {"/p", "bytes=900-", 206, "bytes 900-999/1000", 900, 100},
      {"/p", "bytes=-100", 206, "bytes 900-999/1000", 900, 100},
      {"/p", "bytes=990-5000", 206, "bytes 990-999/1000", 990, 10},
      {"/p", "bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"/p", "bytes=1000-", 416, "bytes */1000", 0, 0},
      {"/p", "bytes=5000-6000", 416, "bytes */1000", 0, 0},
      {"/p", "bytes=-0", 416, "bytes */1000", 0, 0},
      {"/p", "bytes=50-10", 200, "", 0, 1000},       // invalid: ignored
      {"/p", "bytes=0-1,5-6", 200, "", 0, 1000},     // several ranges: whole body
      {"/p", "items=0-5", 200, "", 0, 1000},
      {"/t", "bytes=10-", 206, "bytes 10-19/20", 10, 10},
      {"/t", "bytes=-3", 206, "bytes 17-19/20", 17, 3},
      {"/t", "bytes=20-", 416, "bytes */20", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.range);
    QStringList args;
    // The header is passed as raw text because curl's -r adds "bytes=" itself, and rows such as
    // "items=0-5" must reach the server exactly as written.
    if (*c.range) args << "-H" << QString("Range: ") + c.range;
    const CurlResult r = curl(args, server.url(c.path));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.status, c.status);
    // header() returns "" for an absent header, so rows with "" check that no Content-Range was
    // sent.
    EXPECT_EQ(r.header("Content-Range"), c.contentRange);
    if (c.status == 416) continue;
    // Wrapping the path in std::string compares the text; two const char pointers would compare by
    // address.
    const std::string expected = std::string(c.path) == "/p"
                                     ? patternBytes(kSeed, c.first, c.length)
                                     : text.substr(c.first, c.length);
    EXPECT_EQ(r.body, expected);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(c.length));
    EXPECT_EQ(r.header("Accept-Ranges"), "bytes");
  }
}

TEST(HttpServer, HeadSendsTheFullLengthAndNoBody) {
  HttpServer server;
  server.setPattern("/p", kSeed, kSize);
  const CurlResult r = curl({"-I"}, server.url("/p"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Length"), std::to_string(kSize));
  EXPECT_EQ(r.header("Accept-Ranges"), "bytes");
  EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r.body, r.headers);  // curl -I writes the head as its output

  // No body follows the head: the next answer on the connection starts right after it.
  RawClient client(server.port());
  // Both requests go out in one write, so the second is already waiting when the HEAD is answered.
  // Its "Connection: close" is what lets readToEnd() finish.
  ASSERT_TRUE(client.send("HEAD /p HTTP/1.1\r\nHost: x\r\n\r\n"
                          "GET /p HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9\r\n"
                          "Connection: close\r\n\r\n"));
  const std::string received = client.readToEnd();
  // The first blank line ends the HEAD answer. Any stray body byte would push the next status line
  // away from this position and fail the check below.
  const std::size_t second = received.find("\r\n\r\n") + 4;
  EXPECT_EQ(received.substr(second, 12), "HTTP/1.1 206");
  EXPECT_EQ(bodyOf(received.substr(second)), patternBytes(kSeed, 0, 10));
  const std::vector<HttpRequest> log = server.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "HEAD");
  // Entry 0 is curl's own HEAD; entries 1 and 2 are the two requests sent over the plain socket.
  EXPECT_EQ(log[1].connectionId, log[2].connectionId);
}

// A fixed body is sent from the route itself, not from a copy per answer:
// an answer under way keeps the body it started with when the route is
// replaced, and a HEAD of it tells its length.
TEST(HttpServer, AnAnswerKeepsTheFixedBodyItStartedWith) {
  HttpServer server;
  const std::string first(300000, 'a');
  Route route = Route::fixed(first, "application/octet-stream");
  // At 600000 bytes per second the 300000 bytes take about half a second, which leaves time to
  // replace the route while the answer is being sent.
  route.faults = {Fault::throttle(600000)};
  server.setRoute("/f", route);
  QProcess client;
  // The curl() helper returns only after the program ends, so the process is started directly and
  // the test can act during the transfer.
  client.start("curl", {"-sS", "--noproxy", "*", "-o", "-", QString::fromStdString(server.url("/f"))});
  ASSERT_TRUE(client.waitForStarted());
  // Waiting for the logged request makes the replacements below come after the server has received
  // it.
  ASSERT_TRUE(server.waitForRequests("/f", 1));
  // The new bodies have the same length but another fill, so a switch in mid-answer would show in
  // the bytes even though the size still fits.
  for (char fill : {'b', 'c', 'd'}) server.setBody("/f", std::string(300000, fill));
  ASSERT_TRUE(client.waitForFinished(120000));
  EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
  // Comparing inside EXPECT_TRUE keeps a failure from printing 300000 characters twice.
  EXPECT_TRUE(client.readAllStandardOutput().toStdString() == first);

  const CurlResult head = curl({"-I"}, server.url("/f"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "300000");
  EXPECT_EQ(head.body, head.headers);
}

TEST(HttpServer, HugePatternIsGeneratedOnTheFly) {
  HttpServer server;
  const std::uint64_t size = 200ull << 30;  // never held in memory
  server.setPattern("/huge", kSeed, size);
  // Asks for the last 4096 bytes, at offsets that do not fit in 32 bits.
  const CurlResult r = curl({"-r", "-4096"}, server.url("/huge"));
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.header("Content-Range"), "bytes " + std::to_string(size - 4096) + "-" +
                                           std::to_string(size - 1) + "/" + std::to_string(size));
  EXPECT_EQ(r.body, patternBytes(kSeed, size - 4096, 4096));
}

TEST(HttpServer, LargeDownloadToFileMatchesPattern) {
  HttpServer server;
  const std::uint64_t size = 24ull << 20;
  server.setPattern("/big.bin", 9, size);
  QTemporaryDir dir;
  const QString file = dir.filePath("big.bin");
  ASSERT_EQ(runProgram("curl", {"-sS", "-o", file, QString::fromStdString(server.url("/big.bin"))}), 0);
  std::string why;
  EXPECT_TRUE(fileMatchesPattern(file.toStdString(), 9, size, &why)) << why;
}

// ---------------------------------------------------------------- connections and log

TEST(HttpServer, KeepsConnectionsAliveUnlessAskedToClose) {
  HttpServer server;
  server.setPattern("/a", kSeed, 5000);
  server.setBody("/b", "bee");
  // One curl process fetches all three URLs and reuses its connection when the server leaves it
  // open. The query string does not take part in finding the route.
  CurlResult r = curl({}, {server.url("/a"), server.url("/b?x=1"), server.url("/a")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.body, patternBytes(kSeed, 0, 5000));  // curl appends every answer to -o
  std::vector<HttpRequest> log = server.requests();
  ASSERT_EQ(log.size(), 3u);
  for (const auto& request : log) EXPECT_EQ(request.connectionId, log[0].connectionId);
  EXPECT_EQ(server.connectionCount(), 1);

  // Clearing the log does not reset the connection count: the one connection so far and two more
  // below make 3.
  server.clearLog();
  r = curl({"-H", "Connection: close"}, {server.url("/b"), server.url("/b")});
  EXPECT_EQ(r.header("Connection"), "close");
  log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].connectionId, log[1].connectionId);
  EXPECT_EQ(server.connectionCount(), 3);
}

TEST(HttpServer, CountsTheBodyBytesItSends) {
  HttpServer server;
  server.setPattern("/p", kSeed, 5000);
  server.setBody("/b", "bee");
  struct {
    std::vector<std::string> args;
    std::string path;
    std::uint64_t sent;
  } cases[] = {
      {{}, "/p", 5000},
      {{"-r", "1000-1999"}, "/p", 1000},
      {{"-r", "4990-"}, "/p", 10},
      {{"-I"}, "/p", 0},
      {{}, "/b", 3},
  };
  for (const auto& c : cases) {
    QStringList args;
    for (const auto& a : c.args) args << QString::fromStdString(a);
    // The counter runs on for the life of the server, so each case looks at the difference.
    const std::uint64_t before = server.bodyBytesSent();
    EXPECT_EQ(curl(args, {server.url(c.path)}).exitCode, 0);
    EXPECT_EQ(server.bodyBytesSent() - before, c.sent) << c.path << " " << args.join(' ').toStdString();
  }
}

TEST(HttpServer, LogsMethodTargetHeadersAndBody) {
  HttpServer server;
  server.setBody("/form", "ok");
  const std::string big(3000, 'z');  // large enough for curl to send "Expect: 100-continue"
  QTemporaryDir dir;
  { std::ofstream(dir.filePath("post").toStdString(), std::ios::binary) << big; }
  curl({"-H", "X-Custom-Thing: Some Value", "--data-binary", "user=a&pass=b"},
       server.url("/form?next=%2Fhome&x=1"));
  // A leading "@" makes curl read the body from the file.
  curl({"--data-binary", "@" + dir.filePath("post")}, server.url("/form"));
  // A request without a route is answered with 404 but still logged.
  curl({}, server.url("/missing"));

  const std::vector<HttpRequest> log = server.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].number, 1);
  EXPECT_EQ(log[2].number, 3);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].target, "/form?next=%2Fhome&x=1");
  EXPECT_EQ(log[0].path, "/form");
  EXPECT_EQ(log[0].query, "next=%2Fhome&x=1");
  EXPECT_EQ(log[0].version, "HTTP/1.1");
  EXPECT_EQ(log[0].body, "user=a&pass=b");
  // The header names are written here in another case than curl sends them, which checks that
  // lookup ignores case.
  EXPECT_EQ(log[0].header("x-custom-thing"), "Some Value");
  EXPECT_EQ(log[0].header("CONTENT-TYPE"), "application/x-www-form-urlencoded");
  EXPECT_TRUE(log[0].hasHeader("user-agent"));
  EXPECT_FALSE(log[0].hasHeader("Cookie"));
  EXPECT_EQ(log[1].body, big);
  EXPECT_EQ(log[2].path, "/missing");

  EXPECT_EQ(server.requestCount(), 3);
  EXPECT_EQ(server.requestCount("/form"), 2);
  EXPECT_EQ(server.requests("/form").size(), 2u);
  EXPECT_EQ(server.requestCount("/missing"), 1);
  server.clearLog();
  EXPECT_EQ(server.requestCount(), 0);
  curl({}, server.url("/form"));
  EXPECT_EQ(server.requests().at(0).number, 4);  // numbering goes on
}

TEST(HttpServer, RoutesExactBeforeLongestPrefixAndUnknownIs404) {
  HttpServer server;
  server.setPrefixRoute("/v/", Route::fixed("short prefix"));
  // "/v/hd/other" matches both prefixes and must get the longer one, although the shorter was
  // registered first.
  server.setPrefixRoute("/v/hd/", Route::fixed("long prefix"));
  server.setBody("/v/hd/exact", "exact");
  const struct {
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {"/v/hd/exact", 200, "exact"},   {"/v/hd/exact?q=1", 200, "exact"},
      {"/v/hd/other", 200, "long prefix"}, {"/v/x", 200, "short prefix"},
      {"/w", 404, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const CurlResult r = curl({}, server.url(c.path));
    EXPECT_EQ(r.status, c.status);
    if (c.body) {
      EXPECT_EQ(r.body, c.body);
    }
  }
  // Without the longer prefix the same path falls back to "/v/".
  server.removeRoute("/v/hd/");
  EXPECT_EQ(curl({}, server.url("/v/hd/other")).body, "short prefix");
  server.clearRoutes();
  EXPECT_EQ(curl({}, server.url("/v/x")).status, 404);
}

TEST(HttpServer, RejectsRequestsItCannotRead) {
  HttpServer server;
  server.setBody("/x", "ok");
  // The first row shows that a blank line before the request line is skipped. The three rejected
  // requests do not ask for a close, so readToEnd() relies on the server closing the connection
  // after its 400.
  const struct {
    const char* sent;
    const char* statusLine;
  } cases[] = {
      {"\r\nGET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"POST /x HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    RawClient client(server.port());
    ASSERT_TRUE(client.send(c.sent));
    const std::string received = client.readToEnd();
    EXPECT_EQ(received.substr(0, received.find("\r\n")), c.statusLine);
  }
}

// ---------------------------------------------------------------- faults

TEST(HttpServer, FaultsShapeTheAnswer) {
  const auto withHeaders = [] {
    Fault f;
    f.extraHeaders = {{"Set-Cookie", "sid=abc; Path=/"}, {"Content-Type", "video/mp4"}};
    return f;
  };
  // Builds a Fault in a single expression, so that cases setting individual fields can stand
  // inside the table.
  const auto make = [](auto setter) {
    Fault f;
    setter(f);
    return f;
  };
  // Exit code 18 is curl's report of a partial transfer: fewer bytes than Content-Length, or
  // chunks without the final one. A body delimited by the close ends with 0, since nothing
  // announced a length. Shifting moves the range and keeps its length: 0-99 by 10 becomes 10-109,
  // and 20-29 by -50 stops at 0-9.
  const struct {
    const char* name;
    Fault fault;
    const char* range;
    int curlExit;
    int status;
    std::uint64_t first;   // expected body: pattern bytes [first, first + length)
    std::uint64_t length;
    HttpHeaders expectHeaders;  // value "" = must be absent
  } cases[] = {
      {"ignore range", make([](Fault& f) { f.ignoreRange = true; }), "bytes=0-99", 0, 200, 0, kSize,
       {{"Accept-Ranges", ""}, {"Content-Range", ""}}},
      {"shifted range", make([](Fault& f) { f.shiftRange = 10; }), "bytes=0-99", 0, 206, 10, 100,
       {{"Content-Range", "bytes 10-109/100000"}}},
      {"shift clamped", make([](Fault& f) { f.shiftRange = -50; }), "bytes=20-29", 0, 206, 0, 10,
       {{"Content-Range", "bytes 0-9/100000"}}},
      {"416", Fault::serverError(416), "bytes=0-99", 0, 416, 0, 0,
       {{"Content-Range", "bytes */100000"}}},
      {"503 retry-after", Fault::serverError(503, "7"), "", 0, 503, 0, 0,
       {{"Retry-After", "7"}, {"Content-Type", "text/html; charset=utf-8"}}},
      {"chunked", make([](Fault& f) { f.chunked = true; }), "", 0, 200, 0, kSize,
       {{"Transfer-Encoding", "chunked"}, {"Content-Length", ""}}},
      {"chunked range", make([](Fault& f) { f.chunked = true; }), "bytes=500-", 0, 206, 500,
       kSize - 500, {{"Transfer-Encoding", "chunked"}}},
      {"close-delimited", make([](Fault& f) { f.noContentLength = true; }), "", 0, 200, 0, kSize,
       {{"Content-Length", ""}, {"Connection", "close"}}},
      {"close after 300", Fault::closeAfter(300), "", 18, 200, 0, 300,
       {{"Content-Length", std::to_string(kSize)}}},
      {"close after 300 of a range", Fault::closeAfter(300), "bytes=1000-1999", 18, 206, 1000, 300,
       {}},
      {"chunked cut", make([](Fault& f) { f.chunked = true; f.closeAfterBytes = 70000; }), "", 18,
       200, 0, 70000, {}},
      {"throttled", Fault::throttle(400000), "bytes=0-39999", 0, 206, 0, 40000, {}},
      {"throttled chunked", make([](Fault& f) { f.throttleBytesPerSecond = 200000; f.chunked = true; }),
       "bytes=-10000", 0, 206, kSize - 10000, 10000, {}},
      {"lying Content-Range", make([](Fault& f) { f.contentRange = "bytes 0-99/100000"; }),
       "bytes=100-199", 0, 206, 100, 100, {{"Content-Range", "bytes 0-99/100000"}}},
      {"extra headers", withHeaders(), "", 0, 200, 0, kSize,
       {{"Set-Cookie", "sid=abc; Path=/"}}},
  };
  HttpServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new route for each case keeps the previous case's fault out of this one.
    Route route = Route::pattern(kSeed, kSize);
    route.faults = {c.fault};
    server.setRoute("/f", route);
    QStringList args;
    if (*c.range) args << "-H" << QString("Range: ") + c.range;
    const CurlResult r = curl(args, server.url("/f"));
    EXPECT_EQ(r.exitCode, c.curlExit);
    EXPECT_EQ(r.status, c.status);
    // Error answers carry an HTML page instead of pattern bytes, so first and length do not apply.
    if (c.status == 416 || c.status >= 500) {
      EXPECT_NE(r.body.find("<html>"), std::string::npos);
    } else {
      EXPECT_EQ(r.body.size(), c.length);
      EXPECT_TRUE(r.body == patternBytes(kSeed, c.first, c.length));
    }
    for (const auto& [name, value] : c.expectHeaders) {
      if (value.empty()) {
        EXPECT_FALSE(r.has(name)) << name;
      } else {
        EXPECT_EQ(r.header(name), value) << name;
      }
    }
  }
}

// An interim answer goes out, whole and on its own, before the real status
// line and headers; the real answer is unchanged by it.
TEST(HttpServer, SendsAnInterimAnswerBeforeTheRealOne) {
  HttpServer server;
  Route route = Route::pattern(kSeed, kSize, "video/mp4");
  // The window covers request 1 only; the HEAD sent next over a new connection is request 2 and
  // gets a plain answer.
  route.faults = {Fault::interim(103, {{"Link", "</style.css>; rel=preload"}}).onlyRequest(1)};
  server.setRoute("/f", route);
  const std::string interim = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
  {
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("GET /f HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const std::string text = client.readToEnd();
    // A prefix check: compare returns 0 only if the text starts with the complete interim answer,
    // including its blank line.
    ASSERT_EQ(text.compare(0, interim.size(), interim), 0) << text.substr(0, 200);
    // The interim part has to go before bodyOf() is used, which would otherwise cut at its blank
    // line and return the real head as body.
    const std::string rest = text.substr(interim.size());
    EXPECT_EQ(rest.compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0) << rest.substr(0, 200);
    EXPECT_NE(rest.find("\r\nContent-Length: " + std::to_string(kSize) + "\r\n"), std::string::npos);
    EXPECT_TRUE(bodyOf(rest) == patternBytes(kSeed, 0, kSize));
  }
  {  // outside the fault's window: no interim answer
    RawClient client(server.port());
    ASSERT_TRUE(client.send("HEAD /f HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(client.readToEnd().compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0);
  }
  // A real client reads past it: curl sees both blocks and the range answer's headers.
  server.setFaults("/f", {Fault::interim()});
  const CurlResult r = curl({"-H", "Range: bytes=100-199"}, server.url("/f"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.status, 206);
  const std::string bare = "HTTP/1.1 103 Early Hints\r\n\r\n";
  EXPECT_EQ(r.headers.compare(0, bare.size(), bare), 0) << r.headers;
  // header() reads the last block, so these values come from the real answer and not from the
  // interim one.
  EXPECT_EQ(r.header("Content-Range"), "bytes 100-199/100000");
  // The content type was given to the route, and changing the faults left it in place.
  EXPECT_EQ(r.header("Content-Type"), "video/mp4");
  EXPECT_TRUE(r.body == patternBytes(kSeed, 100, 100));
  EXPECT_EQ(server.requestCount("/f"), 3);
}

TEST(HttpServer, FaultWindowsCountRequestsPerRoute) {
  const struct {
    const char* name;
    Fault fault;
    std::vector<int> statuses;  // of GET 1, 2, 3, 4
  } cases[] = {
      {"5xx first two times", Fault::serverError(503).firstTimes(2), {503, 503, 200, 200}},
      {"only the third", Fault::serverError(500).onlyRequest(3), {200, 200, 500, 200}},
      {"from the second", Fault::serverError(502).fromRequest(2), {200, 502, 502, 502}},
      {"always", Fault::serverError(504), {504, 504, 504, 504}},
  };
  HttpServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting the route again for each case starts the request count over, so the window begins at
    // GET 1.
    server.setRoute("/r", Route::pattern(kSeed, 100));
    ASSERT_TRUE(server.setFaults("/r", {c.fault}));
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) statuses.push_back(curl({}, server.url("/r")).status);
    EXPECT_EQ(statuses, c.statuses);
  }
  // False tells the caller that there is no such route to attach faults to.
  EXPECT_FALSE(server.setFaults("/nowhere", {}));

  // A method filter leaves other methods out of the count; several faults
  // are numbered independently and the first matching one wins.
  Route route = Route::pattern(kSeed, 100);
  // The second fault also counts requests that the first one answers. The HEAD is its request 1,
  // the GET answered with 503 is its request 2, and the next GET is its request 3 and gets 500.
  // The last GET is outside both windows and gets 200.
  route.faults = {Fault::serverError(503).firstTimes(1).forMethod("GET"),
                  Fault::serverError(500).onlyRequest(3)};
  server.setRoute("/m", route);
  std::vector<int> statuses;
  statuses.push_back(curl({"-I"}, server.url("/m")).status);  // HEAD: request 1 of the 2nd fault
  statuses.push_back(curl({}, server.url("/m")).status);      // GET 1: 503
  statuses.push_back(curl({}, server.url("/m")).status);      // request 3: 500
  statuses.push_back(curl({}, server.url("/m")).status);
  EXPECT_EQ(statuses, (std::vector<int>{200, 503, 500, 200}));
}

TEST(HttpServer, FaultsChangeBetweenRuns) {
  HttpServer server;
  server.setPattern("/v", kSeed, kSize);
  EXPECT_EQ(curl({"-r", "0-9"}, server.url("/v")).status, 206);
  Fault ignore;
  ignore.ignoreRange = true;
  // Replaces the route's fault list from the next request on, and the empty list further down
  // removes the faults again. The pattern itself stays.
  server.setFaults("/v", {ignore});
  EXPECT_EQ(curl({"-r", "0-9"}, server.url("/v")).status, 200);
  server.setFaults("/v", {});
  EXPECT_EQ(curl({"-r", "0-9"}, server.url("/v")).status, 206);
}

TEST(HttpServer, RedirectsRelativeAndAbsolute) {
  HttpServer server;
  server.setPattern("/target.bin", kSeed, 1000);
  server.setRoute("/rel", Route::redirect(302, "/target.bin"));
  server.setRoute("/abs", Route::redirect(301, server.url("/target.bin")));
  server.setRoute("/twice", Route::redirect(302, "/rel"));
  // A null location stands for the absolute URL, which contains the port and is known only at run
  // time. hops counts the redirects: /twice leads to /rel and then to /target.bin, so 2 hops make
  // 3 requests.
  const struct {
    const char* path;
    int status;
    const char* location;
    int hops;
  } cases[] = {{"/rel", 302, "/target.bin", 1},
               {"/abs", 301, nullptr, 1},
               {"/twice", 302, "/rel", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string location = c.location ? c.location : server.url("/target.bin");
    CurlResult r = curl({}, server.url(c.path));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Location"), location);
    EXPECT_NE(r.body.find("href=\"" + location + "\""), std::string::npos);

    // Drops the request made without -L, so the counts below cover just the followed chain.
    server.clearLog();
    r = curl({"-L"}, server.url(c.path));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, patternBytes(kSeed, 0, 1000));
    EXPECT_EQ(server.requestCount(), c.hops + 1);
    EXPECT_EQ(server.requestCount("/target.bin"), 1);
  }
  // As a fault: only the first request is sent elsewhere.
  server.setFaults("/target.bin", {Fault::redirect(307, "/rel").firstTimes(1)});
  // /rel used to redirect to /target.bin and now serves 10 bytes itself. Getting those 10 instead
  // of the 1000 of /target.bin proves that the fault sent the request elsewhere.
  server.setPattern("/rel", kSeed, 10);
  EXPECT_EQ(curl({"-L"}, server.url("/target.bin")).body, patternBytes(kSeed, 0, 10));
}

TEST(HttpServer, HandlerAnswersDependOnTheRequest) {
  HttpServer server;
  server.setHandler("/login", [](const HttpRequest& request) {
    if (request.method == "POST" && request.body == "user=ann&pass=secret") {
      return HttpResponse{302, {{"Set-Cookie", "session=s1; Path=/"}, {"Location", "/private"}}, ""};
    }
    return HttpResponse{200, {{"Content-Type", "text/html"}}, "<form>login</form>"};
  });
  server.setHandler("/private", [](const HttpRequest& request) {
    // Without a cookie the header reads as "", the search finds nothing and the answer is 403.
    if (request.header("cookie").find("session=s1") == std::string::npos) {
      return HttpResponse{403, {}, "denied"};
    }
    return HttpResponse{200, {{"Content-Type", "text/plain"}}, "secret page"};
  });
  QTemporaryDir dir;
  const QString jar = dir.filePath("cookies");
  EXPECT_EQ(curl({}, server.url("/login")).body, "<form>login</form>");
  // The wrong password falls through to the form with status 200 and sets no session cookie.
  EXPECT_EQ(curl({"-b", jar, "-c", jar, "-d", "user=ann&pass=wrong"}, server.url("/login")).status, 200);
  EXPECT_EQ(curl({}, server.url("/private")).status, 403);
  // curl keeps the cookie from the 302 in memory and sends it with the redirected request. It also
  // writes it to the jar, which the separate curl run below reads back.
  const CurlResult r =
      curl({"-L", "-b", jar, "-c", jar, "-d", "user=ann&pass=secret"}, server.url("/login"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "secret page");
  EXPECT_EQ(server.requests("/private").back().method, "GET");  // curl turns a 302 POST into GET
  EXPECT_EQ(curl({"-b", jar}, server.url("/private")).body, "secret page");

  // An exception thrown by a handler must come back to the client as a 500 whose page contains the
  // exception's text.
  server.setHandler("/broken", [](const HttpRequest&) -> HttpResponse {
    throw std::runtime_error("no page");
  });
  const CurlResult broken = curl({}, server.url("/broken"));
  EXPECT_EQ(broken.status, 500);
  EXPECT_NE(broken.body.find("no page"), std::string::npos);
}

TEST(HttpServer, RoutesChangeWhileParallelTransfersRun) {
  HttpServer server;
  server.setPattern("/c", kSeed, kSize);
  // -Z runs the transfers in parallel, up to eight at a time, and -w prints one line with status
  // and size for each.
  QStringList args{"-sS", "--noproxy", "*", "-Z", "--parallel-max", "8", "-r", "1000-1999",
                   "-o", "/dev/null", "-w", "%{http_code} %{size_download}\n"};
  const int transfers = 60;
  for (int i = 0; i < transfers; ++i) {
    args << QString::fromStdString(server.url("/c?i=" + std::to_string(i)));
    // Each URL needs an -o of its own, or its body would mix with the -w lines on standard output.
    // The first is already in the list, so none is added after the last URL.
    if (i + 1 < transfers) args << "-o" << "/dev/null";
  }
  QProcess client;
  client.start("curl", args);
  ASSERT_TRUE(client.waitForStarted());
  Fault ignore;
  ignore.ignoreRange = true;
  // waitForFinished(1) returns false after about a millisecond while curl still runs, so it both
  // paces the changes and ends the loop.
  for (int round = 0; !client.waitForFinished(1); ++round) {
    if (round % 2 == 0) {
      server.setFaults("/c", {ignore});
    } else {
      // Setting the pattern again also drops the fault, so ranges are honoured until the next even
      // round.
      server.setPattern("/c", kSeed, kSize);
    }
    // The result is dropped; the call is there to read the log while the transfers are adding to
    // it.
    server.requests("/c");
  }
  EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
  const QList<QByteArray> lines = client.readAllStandardOutput().trimmed().split('\n');
  EXPECT_EQ(lines.size(), transfers);
  for (const QByteArray& line : lines) {
    // Each answer is whole and consistent with the route it started with.
    EXPECT_TRUE(line == "206 1000" || line == "200 " + QByteArray::number(qulonglong(kSize)))
        << line.toStdString();
  }
  // The log is kept by path and survives the route being replaced many times.
  EXPECT_EQ(server.requestCount("/c"), transfers);
}

// ---------------------------------------------------------------- stopping

TEST(HttpServer, StopsWhileClientsAreStalledOrThrottled) {
  const auto silent = [] {
    Fault f;
    f.stallBeforeHead = true;
    return f;
  };
  const struct {
    const char* name;
    Fault fault;
    bool head;                        // whether the answer's head arrives
    std::size_t bodyBytesBeforeStop;  // waited for before stopping
  } cases[] = {
      {"no answer at all", silent(), false, 0},
      {"stalled after the head", Fault::stallAfter(0), true, 0},
      {"stalled mid-body", Fault::stallAfter(1234), true, 1234},
      {"throttled", Fault::throttle(100), true, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Held by pointer so that the server can be destroyed in the middle of the case while both
    // clients are still connected.
    auto server = std::make_unique<HttpServer>();
    Route route = Route::pattern(kSeed, kSize);
    route.faults = {c.fault};
    server->setRoute("/s", route);
    RawClient idle(server->port());  // a keep-alive connection waiting for its next request
    RawClient client(server->port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("GET /s HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(server->waitForRequests("/s", 1));
    // With the fault that sends no head there is nothing to read yet, and a read would block until
    // the timeout.
    if (c.head) {
      std::string received = client.readAtLeast(1);
      while (received.find("\r\n\r\n") == std::string::npos ||
             bodyOf(received).size() < c.bodyBytesBeforeStop) {
        // Asks for one byte more than it has, so each round waits for new data. The copy in
        // received keeps the size from changing underneath.
        received = client.readAtLeast(received.size() + 1);
        // Without this check an early close would loop forever, because a read on a closed
        // connection returns at once with nothing added.
        ASSERT_FALSE(client.closedByServer());
      }
    }
    server.reset();  // must not hang
    const std::string& received = client.readToEnd();
    EXPECT_TRUE(client.closedByServer());
    EXPECT_EQ(received.find("HTTP/1.1 200") == 0, c.head);
    const std::string body = bodyOf(received);
    // Fewer bytes than the full body show that the stop cut the answer short, and the checks after
    // it show that what did arrive is an exact start of the pattern.
    EXPECT_LT(body.size(), kSize);
    EXPECT_GE(body.size(), c.bodyBytesBeforeStop);
    EXPECT_EQ(body, patternBytes(kSeed, 0, body.size()));
    // The connection that never sent a request must be closed without receiving a single byte.
    EXPECT_TRUE(idle.readToEnd().empty());
  }
}

TEST(HttpServer, StalledConnectionEndsWhenTheClientGivesUp) {
  HttpServer server;
  Route route = Route::pattern(kSeed, kSize);
  // The stall applies to request 1 only, so the curl request after it can complete.
  route.faults = {Fault::stallAfter(500).onlyRequest(1)};
  server.setRoute("/s", route);
  {
    RawClient client(server.port());
    ASSERT_TRUE(client.send("GET /s HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string& received = client.readAtLeast(1);
    EXPECT_EQ(received.substr(0, 12), "HTTP/1.1 200");
  }
  // The next request is answered in full, on a new connection.
  const CurlResult r = curl({}, server.url("/s"));
  EXPECT_EQ(r.body.size(), kSize);
  EXPECT_EQ(server.connectionCount(), 2);
}

// ---------------------------------------------------------------- Qt client

TEST(HttpServer, ServesParallelRangesToQNetworkAccessManager) {
  HttpServer server;
  // Not divisible by 5 on purpose of the check: step is 600000, and the last part runs from
  // 2400000 to 3000000, which is 600001 bytes.
  const std::uint64_t size = 3'000'001;
  server.setPattern("/movie.flv", 5, size);
  QNetworkAccessManager manager;
  const int parts = 5;
  std::vector<QNetworkReply*> replies;
  const std::uint64_t step = size / parts;
  int finished = 0;
  QEventLoop loop;
  for (int i = 0; i < parts; ++i) {
    const std::uint64_t first = i * step;
    const std::uint64_t last = i == parts - 1 ? size - 1 : first + step - 1;
    QNetworkRequest request(QUrl(QString::fromStdString(server.url("/movie.flv"))));
    request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(qulonglong(first)) +
                                      "-" + QByteArray::number(qulonglong(last)));
    QNetworkReply* reply = manager.get(request);
    // The handlers run from the event loop, so no reply can finish unnoticed before exec() starts.
    // The last of the five ends the loop.
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
      if (++finished == parts) loop.quit();
    });
    replies.push_back(reply);
  }
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a safety net, not a measurement
  loop.exec();
  // If the timer ended the loop, some replies are incomplete and the checks below would mean
  // nothing, so the test stops here.
  ASSERT_EQ(finished, parts);
  for (int i = 0; i < parts; ++i) {
    SCOPED_TRACE(i);
    QNetworkReply* reply = replies[i];
    const std::uint64_t first = i * step;
    const std::uint64_t last = i == parts - 1 ? size - 1 : first + step - 1;
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
    EXPECT_EQ(reply->rawHeader("Content-Range").toStdString(),
              "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                  std::to_string(size));
    EXPECT_TRUE(reply->readAll().toStdString() == patternBytes(5, first, last - first + 1));
    reply->deleteLater();
  }
  EXPECT_EQ(server.requestCount("/movie.flv"), parts);
}

// ---------------------------------------------------------------- standalone program

TEST(HttpServerProgram, ServesPatternUntilStdinClosesOrSignal) {
  // The program is expected in the same directory as this test's own executable.
  const QString program = QCoreApplication::applicationDirPath() + "/reelwarden_test_http_server";
  // The first row gives only a size, so seed 1 and /file.bin are the program's defaults, and 3M is
  // 3145728 bytes. In the second, 4M allows 4194304 bytes per second, so 200000 bytes take a small
  // fraction of a second.
  const struct {
    const char* name;
    QStringList args;
    std::uint64_t size;
    std::uint64_t seed;
    const char* path;
    bool bySignal;
  } cases[] = {
      {"defaults but size, stdin EOF", {"--size", "3M"}, 3u << 20, 1, "/file.bin", false},
      {"all options, SIGTERM",
       {"--size", "200000", "--seed", "77", "--path", "/v.flv", "--throttle", "4M", "--no-stdin"},
       200000, 77, "/v.flv", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess server;
    server.start(program, c.args);
    ASSERT_TRUE(server.waitForStarted());
    while (!server.canReadLine()) ASSERT_TRUE(server.waitForReadyRead(60000));
    // The port is the first line the program prints, and it is printed after the route is set, so
    // requests can start at once.
    const int port = server.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + c.path;

    QTemporaryDir dir;
    const QString file = dir.filePath("download");
    ASSERT_EQ(runProgram("curl", {"-sS", "--noproxy", "*", "-o", file, QString::fromStdString(url)}), 0);
    std::string why;
    EXPECT_TRUE(fileMatchesPattern(file.toStdString(), c.seed, c.size, &why)) << why;
    const CurlResult r = curl({"-r", "-100"}, url);
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.body, patternBytes(c.seed, c.size - 100, 100));

    if (c.bySignal) {
      ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    } else {
      // The pipe stays open until here, which keeps the program running. Closing it gives the
      // program end of file, and its poll loop ends.
      server.closeWriteChannel();
    }
    ASSERT_TRUE(server.waitForFinished(60000));
    // The program blocks SIGTERM and reads it through signalfd, so even the signal case must end
    // as a normal exit with code 0.
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
  }
  // "lots" has no leading digits, so the size is rejected before a server is created and the
  // program returns its usage code 2.
  EXPECT_EQ(runProgram(program, {"--size", "lots"}), 2);
}
