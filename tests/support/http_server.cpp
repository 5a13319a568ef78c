/*
 * Serves scripted HTTP answers on a loopback port, so that tests can make a transfer redirect,
 * fail, stall, slow down or end early on demand. One thread accepts connections and gives each its
 * own thread, which loops over reading a request, admitting it, planning the answer and sending
 * it. Admitting logs the request and picks its route and fault under one mutex, which the
 * test-side methods also take to change routes or read the log. Planning and sending work on a
 * route kept alive by a shared pointer. Stopping wakes sleepers and pollers, then joins the accept
 * thread before the connection threads.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
  // The sizes must match first, because this form of std::equal reads as many characters from b as
  // a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values other than EOF, so a plain char above
           // 127 has to go through unsigned char.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  // A text of blanks only ends here; the subtraction below needs a real first position.
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // A code without an entry still gets a well-formed status line, for example "HTTP/1.1 418
    // Status".
    default: return "Status";
  }
}

// The extra text goes in as raw HTML after the heading; plan() uses it for the link of a redirect
// page.
std::string htmlPage(int status, const std::string& extra = {}) {
  const std::string title = std::to_string(status) + " " + reasonPhrase(status);
  return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>" + extra +
         "</body></html>\n";
}

// A byte range [first, last] of a body of known length.
struct ByteRange {
  // Both ends are inclusive, so the length is last - first + 1: 0 to 99 is 100 bytes.
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// Whole leads to the ordinary answer, Partial to a 206 and Unsatisfiable to a 416. The caller's
// range is filled in for Partial only.
enum class RangeAnswer { Whole, Partial, Unsatisfiable };

// Understands one "bytes=a-b", "bytes=a-" or "bytes=-n"; anything else
// (several ranges, other units, bad syntax) is ignored and the whole body served.
RangeAnswer parseRange(const std::string& header, std::uint64_t length, ByteRange* range) {
  const std::string value = trim(header);
  if (value.compare(0, 6, "bytes=") != 0) return RangeAnswer::Whole;
  const std::string rangeText = trim(value.substr(6));
  if (rangeText.find(',') != std::string::npos) return RangeAnswer::Whole;
  const auto dash = rangeText.find('-');
  if (dash == std::string::npos) return RangeAnswer::Whole;
  const std::string a = trim(rangeText.substr(0, dash));
  const std::string b = trim(rangeText.substr(dash + 1));
  const auto isNumber = [](const std::string& s) {
    // At most 19 digits are accepted, which always fit in 64 bits, so std::stoull cannot throw on
    // a number that passes.
    return !s.empty() && s.size() < 20 && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (a.empty()) {
    if (!isNumber(b)) return RangeAnswer::Whole;
    const std::uint64_t n = std::stoull(b);
    if (n == 0 || length == 0) return RangeAnswer::Unsatisfiable;
    // A suffix counts from the end: for a length of 1000, "bytes=-200" gives 800 to 999, and
    // "bytes=-2000" is cut to the whole body, 0 to 999, still answered as Partial.
    range->first = n >= length ? 0 : length - n;
    range->last = length - 1;
    return RangeAnswer::Partial;
  }
  if (!isNumber(a) || (!b.empty() && !isNumber(b))) return RangeAnswer::Whole;
  const std::uint64_t first = std::stoull(a);
  // An open end becomes the largest number and is cut to the last byte below: "bytes=500-" of 800
  // bytes gives 500 to 799, and so does "bytes=500-999".
  std::uint64_t last = b.empty() ? std::numeric_limits<std::uint64_t>::max() : std::stoull(b);
  // A reversed range such as "bytes=9-5" counts as bad syntax, not as unsatisfiable.
  if (last < first) return RangeAnswer::Whole;
  // This also catches an empty body, where first >= 0 always holds, so length - 1 below cannot
  // wrap around.
  if (first >= length) return RangeAnswer::Unsatisfiable;
  range->first = first;
  range->last = std::min(last, length - 1);
  return RangeAnswer::Partial;
}

// What the route tables point to. Setters put a new state in place instead of changing the route
// inside an old one, so a request being answered can read its route without the lock; only the
// counters change, under the mutex.
struct RouteState {
  Route route;
  // Runs parallel to route.faults and must have the same size, because admit() uses one index for
  // both.
  std::vector<int> faultCounters;  // requests seen per fault (of its method)
};

}  // namespace

// Returns the first match when a name occurs several times. A missing header and an empty one both
// give an empty string; use hasHeader() to tell them apart.
std::string headerValue(const HttpHeaders& headers, const std::string& name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) return value;
  }
  return {};
}

bool hasHeader(const HttpHeaders& headers, const std::string& name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return equalsIgnoreCase(header.first, name); });
}

// Like the factories after it, this starts from a default Fault and sets only the fields of one
// misbehaviour, so a caller can combine it with others by setting more fields.
Fault Fault::serverError(int status, std::string retryAfter) {
  Fault f;
  f.status = status;
  f.retryAfter = std::move(retryAfter);
  return f;
}

Fault Fault::redirect(int status, std::string location) {
  Fault f;
  f.redirectStatus = status;
  f.location = std::move(location);
  return f;
}

Fault Fault::throttle(std::int64_t bytesPerSecond) {
  Fault f;
  f.throttleBytesPerSecond = bytesPerSecond;
  return f;
}

// Counts body bytes, not the head or the chunk framing. With 0 the client gets the head and then a
// closed connection; a count at or past the end of the body changes nothing.
Fault Fault::closeAfter(std::int64_t bytes) {
  Fault f;
  f.closeAfterBytes = bytes;
  return f;
}

// Counts body bytes too. A count equal to the body length still stalls, after the last byte, while
// a larger one has no effect.
Fault Fault::stallAfter(std::int64_t bytes) {
  Fault f;
  f.stallAfterBytes = bytes;
  return f;
}

Fault Fault::delayAnswer(int milliseconds) {
  Fault f;
  f.delayBeforeHeadMs = milliseconds;
  return f;
}

Fault Fault::interim(int status, HttpHeaders headers) {
  Fault f;
  f.interimStatus = status;
  f.interimHeaders = std::move(headers);
  return f;
}

Route Route::fixed(std::string body, std::string contentType, int status) {
  Route r;
  r.kind = Kind::Fixed;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  r.status = status;
  return r;
}

// No body is stored: respond() generates the bytes slice by slice from seed and offset, so a very
// large size costs no memory.
Route Route::pattern(std::uint64_t seed, std::uint64_t size, std::string contentType) {
  Route r;
  r.kind = Kind::Pattern;
  r.patternSeed = seed;
  r.patternSize = size;
  r.contentType = std::move(contentType);
  return r;
}

// The handler runs on the thread of the connection that asked, so requests on different
// connections can call it at the same time. It must guard any state it shares.
Route Route::handled(HttpHandler handler) {
  Route r;
  r.kind = Kind::Handler;
  r.handler = std::move(handler);
  return r;
}

Route Route::redirect(int status, std::string location) {
  // A redirect is an empty fixed route whose fault does the work. Calling setFaults() on its path
  // replaces that fault, and the redirect with it.
  Route r = fixed({});
  r.faults.push_back(Fault::redirect(status, std::move(location)));
  return r;
}

struct HttpServer::Impl {
  struct Connection {
    // Becomes -1 under the mutex once the socket is closed, which is how openConnectionCount()
    // tells open connections from finished ones awaiting their join.
    int fd = -1;
    int id = 0;
    std::thread thread;
    // Set as the last act of serve(), so joining a thread whose flag is true takes hardly any
    // time.
    std::atomic<bool> done{false};
  };

  // What one answer sends: head fields, where the body comes from, how it travels.
  struct Answer {
    int status = 200;
    HttpHeaders headers;
    std::string body;                  // used unless `pattern` or `fixed`
    // A fixed route's body, read in place: copying a large body for every
    // request (a HEAD included) made the server, not the client, the slow
    // side of a download benchmark. The route outlives the answer.
    const std::string* fixed = nullptr;
    bool pattern = false;
    std::uint64_t patternSeed = 0;
    std::uint64_t bodyOffset = 0;      // first byte of the body slice sent
    // The maximum stands for "to the end". plan() puts in the real length before respond() uses it
    // for Content-Length.
    std::uint64_t bodyLength = std::numeric_limits<std::uint64_t>::max();  // bytes it carries
    Fault fault;
  };

  int listenFd = -1;
  int wakeRead = -1;   // readable once stopping: every poll() watches it
  int wakeWrite = -1;
  // Atomic because waitFor() reads it without the mutex. It is still set under the mutex, so that
  // a thread about to wait on the condition variable cannot miss the change.
  std::atomic<bool> stopping{false};
  std::thread acceptThread;

  mutable std::mutex mutex;  // routes, log, connections
  mutable std::condition_variable changed;  // log grew, or stopping
  std::map<std::string, std::shared_ptr<RouteState>> exact;
  std::map<std::string, std::shared_ptr<RouteState>> prefixes;
  std::vector<HttpRequest> log;
  // Goes on counting after clearLog(), so request numbers stay unique for the life of the server.
  int nextRequestNumber = 1;
  int connectionsAccepted = 0;
  // Atomic because connection threads add to it in respond() without taking the mutex.
  std::atomic<std::uint64_t> bodyBytes{0};
  // Held by pointer because serve() keeps a raw pointer to its connection while the owner may be
  // moved to another list for joining.
  std::list<std::unique_ptr<Connection>> connections;

  // The descriptors are closed only here, after stop() has joined the threads that poll them;
  // closing earlier could let a reused number be polled by mistake.
  ~Impl() {
    if (listenFd >= 0) ::close(listenFd);
    if (wakeRead >= 0) ::close(wakeRead);
    if (wakeWrite >= 0) ::close(wakeWrite);
  }

  // Waits until `fd` is ready for `events`; false once the server stops or on error.
  bool waitFor(int fd, short events, int timeoutMs = -1) {
    // Each wait watches the wake pipe next to the socket. Its byte is never read, so the pipe
    // stays readable and one write wakes every thread, including those that start polling later.
    pollfd fds[2] = {{fd, events, 0}, {wakeRead, POLLIN, 0}};
    for (;;) {
      const int n = ::poll(fds, 2, timeoutMs);
      if (n < 0 && errno == EINTR) continue;
      // Zero means the timeout ran out, which callers see as false, just like a stop or an error.
      if (n <= 0 || stopping || (fds[1].revents & POLLIN)) return false;
      // A hang-up or socket error counts as ready, so that the following recv() or send() runs and
      // reports what happened.
      return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
  }

  bool sendAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
      if (!waitFor(fd, POLLOUT)) return false;
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
      // end the process. MSG_DONTWAIT keeps a full socket buffer from blocking here, where the
      // wake pipe could not interrupt it.
      const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return false;
      }
      // send() may take only part of the data, so the loop goes on with the rest.
      data += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool sendAll(int fd, const std::string& s) { return sendAll(fd, s.data(), s.size()); }

  // Appends received bytes to `buffer`; false on EOF, error or stop.
  bool receiveMore(int fd, std::string* buffer) {
    char chunk[16384];
    for (;;) {
      if (!waitFor(fd, POLLIN)) return false;
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      // Readiness can be gone again by the time of the read, so these errors lead back to the poll
      // and do not end the connection.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) return false;
      buffer->append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  // Sleeps until `until` or until the server stops; false when stopping.
  bool sleepUntil(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex);
    // wait_until() returns the predicate, so reaching the deadline gives true here and a stop
    // gives false. The same condition variable is notified for each logged request; the predicate
    // sends such wake-ups back to sleep.
    return !changed.wait_until(lock, until, [this] { return stopping.load(); });
  }

  // Reads one request from `buffer`/`fd`. false when the connection is done.
  bool readRequest(int fd, std::string* buffer, HttpRequest* request, bool* malformed) {
    // The buffer belongs to the connection and outlives the call: bytes past this request stay in
    // it and start the next one, so pipelined requests work. A false result with malformed unset
    // means the peer left or the server is stopping, and no answer is due.
    std::size_t end;
    for (;;) {
      // Empty lines before a request line are tolerated, as clients may send them.
      const std::size_t start = buffer->find_first_not_of("\r\n");
      buffer->erase(0, start == std::string::npos ? buffer->size() : start);
      if ((end = buffer->find("\r\n\r\n")) != std::string::npos) break;
      // Limits a head that never ends. The check comes after the search, so it applies only while
      // the closing empty line is still missing.
      if (buffer->size() > 65536) {
        *malformed = true;
        return false;
      }
      if (!receiveMore(fd, buffer)) return false;
    }
    const std::string head = buffer->substr(0, end);
    buffer->erase(0, end + 4);

    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.rfind(' ');
    // Equal positions mean a single space, so the version is missing. "GET /a?x=1 HTTP/1.1" splits
    // at its first and last space into method, target and version.
    if (sp1 == std::string::npos || sp2 == sp1) {
      *malformed = true;
      return false;
    }
    request->method = requestLine.substr(0, sp1);
    request->target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    request->version = requestLine.substr(sp2 + 1);
    const auto question = request->target.find('?');
    // Without a question mark the position is npos and substr() returns the whole target. Routes
    // and the log are matched on this path, so the query plays no part in them.
    request->path = request->target.substr(0, question);
    request->query = question == std::string::npos ? "" : request->target.substr(question + 1);

    while (lineEnd != std::string::npos) {
      const std::size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos
                                                                               : lineEnd - start);
      const auto colon = line.find(':');
      // A line without a colon is skipped and does not make the request malformed.
      if (colon == std::string::npos) continue;
      request->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }

    // A client that asks for this may hold back its body until it is told to go on, so the interim
    // answer must go out before the body is awaited below.
    if (lower(request->header("Expect")) == "100-continue") {
      if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return false;
    }
    if (request->hasHeader("Transfer-Encoding")) {  // chunked request bodies are not understood
      *malformed = true;
      return false;
    }
    const std::string lengthText = request->header("Content-Length");
    if (!lengthText.empty()) {
      // Digits only and at most 12 of them, so the conversion below cannot throw.
      if (lengthText.find_first_not_of("0123456789") != std::string::npos ||
          lengthText.size() > 12) {
        *malformed = true;
        return false;
      }
      const std::size_t length = std::stoull(lengthText);
      while (buffer->size() < length) {
        if (!receiveMore(fd, buffer)) return false;
      }
      request->body = buffer->substr(0, length);
      buffer->erase(0, length);
    }
    return true;
  }

  // Must be called with the mutex held. An exact path wins over any prefix, and among prefixes the
  // longest wins: "/a/b/c" takes "/a/b/" before "/a/".
  std::shared_ptr<RouteState> findRoute(const std::string& path) {
    if (auto it = exact.find(path); it != exact.end()) return it->second;
    std::shared_ptr<RouteState> best;
    std::size_t bestLength = 0;
    for (const auto& [prefix, state] : prefixes) {
      // The test for an unset best lets an empty prefix match, whose length of 0 is not greater
      // than the starting value.
      if (path.compare(0, prefix.size(), prefix) == 0 && (!best || prefix.size() > bestLength)) {
        best = state;
        bestLength = prefix.size();
      }
    }
    return best;
  }

  // Logs the request and picks its route and fault, under the lock.
  std::shared_ptr<const Route> admit(HttpRequest* request, Fault* fault) {
    std::lock_guard<std::mutex> lock(mutex);
    request->number = nextRequestNumber++;
    // The log gets its copy before the answer is planned, so waitForRequests() can return while
    // the client is still waiting for its head.
    log.push_back(*request);
    changed.notify_all();
    std::shared_ptr<RouteState> state = findRoute(request->path);
    if (!state) return nullptr;
    bool chosen = false;
    for (std::size_t i = 0; i < state->route.faults.size(); ++i) {
      const Fault& f = state->route.faults[i];
      if (!f.method.empty() && f.method != request->method) continue;
      // Every fault that applies to the method counts the request, even when an earlier one was
      // already chosen. With windows 1-1 and 1-3, request 1 takes the first fault, requests 2 and
      // 3 the second, and request 4 none.
      const int n = ++state->faultCounters[i];
      if (!chosen && n >= f.firstRequest && n <= f.lastRequest) {
        *fault = f;
        chosen = true;
      }
    }
    // The route stays alive with the state even if it is replaced meanwhile.
    return std::shared_ptr<const Route>(state, &state->route);
  }

  // Runs without the mutex, so a handler called from here may itself use the server, for example
  // to read the log or set a route. Precedence is missing route, redirect fault, status fault,
  // handler, then stored or generated body.
  Answer plan(const HttpRequest& request, const Route* route, const Fault& fault) {
    Answer a;
    a.fault = fault;
    if (!route) {
      a.status = 404;
      a.body = htmlPage(404);
      a.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
      a.bodyLength = a.body.size();
      return a;
    }
    const std::uint64_t contentLength =
        route->kind == Route::Kind::Pattern ? route->patternSize : route->body.size();
    if (fault.redirectStatus != 0) {
      a.status = fault.redirectStatus;
      a.headers.emplace_back("Location", fault.location);
      a.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
      a.body = htmlPage(a.status, "<p>Moved <a href=\"" + fault.location + "\">here</a>.</p>");
    } else if (fault.status != 0) {
      a.status = fault.status;
      a.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
      if (fault.status == 416) {
        a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(contentLength));
      }
      a.body = htmlPage(a.status);
    } else if (route->kind == Route::Kind::Handler) {
      HttpResponse response;
      try {
        response = route->handler(request);
      } catch (const std::exception& error) {
        response = {500, {{"Content-Type", "text/plain"}}, std::string("handler threw: ") + error.what()};
      }
      a.status = response.status;
      for (auto& header : response.headers) {
        // respond() writes its own Content-Length from the body, and a second one from the handler
        // could contradict it.
        if (!equalsIgnoreCase(header.first, "Content-Length")) a.headers.push_back(std::move(header));
      }
      a.body = std::move(response.body);
    } else {
      a.status = route->status;
      a.pattern = route->kind == Route::Kind::Pattern;
      if (!a.pattern) a.fixed = &route->body;
      a.patternSeed = route->patternSeed;
      a.bodyLength = contentLength;
      if (!fault.ignoreRange) a.headers.emplace_back("Accept-Ranges", "bytes");
      a.headers.emplace_back("Content-Type", route->contentType);
      ByteRange range;
      const RangeAnswer kind =
          (fault.ignoreRange || route->status != 200 || !request.hasHeader("Range"))
              ? RangeAnswer::Whole
              : parseRange(request.header("Range"), contentLength, &range);
      if (kind == RangeAnswer::Unsatisfiable) {
        a.status = 416;
        a.pattern = false;
        a.fixed = nullptr;
        a.body.clear();
        a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(contentLength));
      } else if (kind == RangeAnswer::Partial) {
        if (fault.shiftRange != 0) {
          // The shift moves the range but keeps its length where it can. For 1000 bytes and a
          // request for 100-199, a shift of 50 serves 150-249, and a shift of 850 serves 950-999,
          // cut at the end.
          const auto span = static_cast<std::int64_t>(range.last - range.first);
          const auto maxFirst = static_cast<std::int64_t>(contentLength - 1);
          std::int64_t first = static_cast<std::int64_t>(range.first) + fault.shiftRange;
          first = std::clamp<std::int64_t>(first, 0, maxFirst);
          range.first = static_cast<std::uint64_t>(first);
          range.last = static_cast<std::uint64_t>(std::min(first + span, maxFirst));
        }
        a.status = 206;
        a.bodyOffset = range.first;
        a.bodyLength = range.last - range.first + 1;
        // A contentRange fault changes only this header; the bytes sent are still those of the
        // computed range.
        a.headers.emplace_back("Content-Range",
                               !fault.contentRange.empty()
                                   ? fault.contentRange
                                   : "bytes " + std::to_string(range.first) + "-" +
                                         std::to_string(range.last) + "/" +
                                         std::to_string(contentLength));
      }
    }
    // Three body sources meet here: a fixed body is limited in place, a pattern already has its
    // length, and an own body is cut down so that its offset becomes 0.
    if (a.fixed) {
      a.bodyOffset = std::min<std::uint64_t>(a.bodyOffset, a.fixed->size());
      a.bodyLength = std::min<std::uint64_t>(a.bodyLength, a.fixed->size() - a.bodyOffset);
    } else if (!a.pattern) {
      a.body = a.body.substr(std::min<std::size_t>(a.bodyOffset, a.body.size()), a.bodyLength);
      a.bodyOffset = 0;
      a.bodyLength = a.body.size();
    }
    // Added to error and redirect pages as well. Nothing is replaced, so a name already set above
    // goes out twice.
    for (const auto& header : route->headers) a.headers.push_back(header);
    for (const auto& header : fault.extraHeaders) a.headers.push_back(header);
    if (!fault.retryAfter.empty()) a.headers.emplace_back("Retry-After", fault.retryAfter);
    return a;
  }

  // Sends one answer; false when the connection must close afterwards.
  bool respond(int fd, const HttpRequest& request, Answer& a, bool keepAlive) {
    const Fault& f = a.fault;
    // The stall and the delay come before any byte is sent, so the client sees an accepted
    // connection without an answer.
    if (f.stallBeforeHead) {
      waitUntilPeerCloses(fd);
      return false;
    }
    if (f.delayBeforeHeadMs > 0 &&
        !sleepUntil(Clock::now() + std::chrono::milliseconds(f.delayBeforeHeadMs)))
      return false;
    if (f.interimStatus != 0) {
      // Sent on its own, as a server does while it prepares the real answer.
      std::string interim = "HTTP/1.1 " + std::to_string(f.interimStatus) + " " +
                            reasonPhrase(f.interimStatus) + "\r\n";
      for (const auto& [name, value] : f.interimHeaders) interim += name + ": " + value + "\r\n";
      interim += "\r\n";
      if (!sendAll(fd, interim)) return false;
    }
    const bool head = request.method == "HEAD";
    // These statuses carry no body by definition, so neither a length nor chunked framing is
    // announced for them.
    const bool bodyAllowed = a.status != 204 && a.status != 304 && a.status >= 200;
    // Without a length the client knows the end of the body only by the close.
    if (f.noContentLength) keepAlive = false;

    std::string text = "HTTP/1.1 " + std::to_string(a.status) + " " + reasonPhrase(a.status) + "\r\n";
    for (const auto& [name, value] : a.headers) text += name + ": " + value + "\r\n";
    if (bodyAllowed) {
      if (f.chunked) {
        text += "Transfer-Encoding: chunked\r\n";
      } else if (!f.noContentLength) {
        text += "Content-Length: " + std::to_string(a.bodyLength) + "\r\n";
      }
    }
    if (!keepAlive) {
      text += "Connection: close\r\n";
    } else if (request.version == "HTTP/1.0") {
      // HTTP/1.0 closes by default, so keeping the connection has to be stated; HTTP/1.1 keeps it
      // without a word.
      text += "Connection: keep-alive\r\n";
    }
    text += "\r\n";
    if (!sendAll(fd, text)) return false;
    // A HEAD gets the same head as a GET, Content-Length included, and adds nothing to the body
    // byte count.
    if (head || !bodyAllowed) return keepAlive;

    // Where the body stops early, and why.
    std::uint64_t limit = a.bodyLength;
    bool stall = false;
    bool cut = false;
    if (f.closeAfterBytes >= 0 && static_cast<std::uint64_t>(f.closeAfterBytes) < limit) {
      limit = static_cast<std::uint64_t>(f.closeAfterBytes);
      cut = true;
    }
    // The earlier stop wins, and on a tie the close does. With a close at 100, a stall at 50
    // stalls after 50 bytes, while a stall at 100 or 200 leaves the close in force.
    if (f.stallAfterBytes >= 0 && static_cast<std::uint64_t>(f.stallAfterBytes) <= limit &&
        !(cut && static_cast<std::uint64_t>(f.stallAfterBytes) == limit)) {
      limit = static_cast<std::uint64_t>(f.stallAfterBytes);
      stall = true;
      cut = false;
    }

    const std::int64_t rate = f.throttleBytesPerSecond;
    // Throttled bodies go out in slices of about 1/20 s each.
    const std::size_t sliceSize =
        rate > 0 ? static_cast<std::size_t>(std::clamp<std::int64_t>(rate / 20, 1, 65536)) : 65536;
    std::string slice(sliceSize, '\0');
    const Clock::time_point start = Clock::now();
    std::uint64_t sent = 0;
    while (sent < limit) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sliceSize, limit - sent));
      if (rate > 0) {
        // Deadlines are computed from the start of the body and not from the last slice, so delays
        // in sending do not add up. At 100000 bytes per second the slice that begins at byte 5000
        // is due after 50 ms.
        const auto due = start + std::chrono::microseconds(static_cast<std::int64_t>(
                                     sent * 1000000.0 / static_cast<double>(rate)));
        if (!sleepUntil(due)) return false;
      }
      if (a.pattern) {
        fillPattern(a.patternSeed, a.bodyOffset + sent, slice.data(), n);
      } else {
        const std::string& source = a.fixed ? *a.fixed : a.body;
        // The final slice may be shorter than the buffer, so exactly n bytes are copied and sent.
        slice.assign(source, static_cast<std::size_t>(a.bodyOffset + sent), n);
      }
      if (f.chunked) {
        char size[32];
        // A chunk starts with its size in hexadecimal: 5000 bytes are announced as "1388".
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        if (!sendAll(fd, size) || !sendAll(fd, slice.data(), n) || !sendAll(fd, "\r\n"))
          return false;
      } else if (!sendAll(fd, slice.data(), n)) {
        return false;
      }
      sent += n;
      // Counts payload only, without chunk framing, and only after the whole slice went to the
      // socket.
      bodyBytes += n;
    }
    if (stall) {
      waitUntilPeerCloses(fd);
      return false;
    }
    // A cut returns before the closing zero chunk, so a chunked client can also tell that the body
    // is incomplete.
    if (cut) return false;
    if (f.chunked && !sendAll(fd, "0\r\n\r\n")) return false;
    return keepAlive;
  }

  // Keeps a stalled connection open, reading and dropping whatever arrives,
  // until the client closes it or the server stops.
  void waitUntilPeerCloses(int fd) {
    char sink[4096];
    while (waitFor(fd, POLLIN)) {
      const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
      // Dropping the data matters: unread bytes would keep poll() ready and turn the wait into a
      // busy loop.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
    }
  }

  void serve(Connection* connection) {
    const int fd = connection->fd;
    std::string buffer;
    for (;;) {
      HttpRequest request;
      request.connectionId = connection->id;
      bool malformed = false;
      if (!readRequest(fd, &buffer, &request, &malformed)) {
        if (malformed) sendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        break;
      }
      const std::string connectionHeader = lower(request.header("Connection"));
      // HTTP/1.1 stays open unless told to close, and other versions close unless told to keep
      // alive.
      const bool keepAlive = request.version == "HTTP/1.1"
                                 ? connectionHeader.find("close") == std::string::npos
                                 : connectionHeader.find("keep-alive") != std::string::npos;
      Fault fault;
      // Held until the answer is sent, because a fixed answer points straight into the body of
      // this route.
      const std::shared_ptr<const Route> route = admit(&request, &fault);
      Answer answer = plan(request, route.get(), fault);
      if (!respond(fd, request, answer, keepAlive)) break;
    }
    {
      // Closing and clearing the descriptor under one lock means openConnectionCount() never
      // counts a socket that is already closed.
      std::lock_guard<std::mutex> lock(mutex);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
      connection->fd = -1;
    }
    connection->done = true;
  }

  // Called from the accept thread only, which also assigns the thread member, so a connection
  // found here has a thread to join. The joins happen after the lock is released.
  void reapFinished() {
    std::list<std::unique_ptr<Connection>> finished;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (auto it = connections.begin(); it != connections.end();) {
        if ((*it)->done) {
          finished.push_back(std::move(*it));
          it = connections.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& connection : finished) connection->thread.join();
  }

  void acceptLoop() {
    while (waitFor(listenFd, POLLIN)) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Finished threads are collected when the next connection arrives, so they do not pile up
      // over a long test.
      reapFinished();
      auto connection = std::make_unique<Connection>();
      connection->fd = fd;
      Connection* raw = connection.get();
      {
        std::lock_guard<std::mutex> lock(mutex);
        connection->id = ++connectionsAccepted;
        connections.push_back(std::move(connection));
      }
      // The connection is listed before its thread starts. stop() joins the accept thread first,
      // so it cannot meet a listed connection whose thread is not yet assigned.
      raw->thread = std::thread([this, raw] { serve(raw); });
    }
  }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
  impl_->wakeRead = pipeFds[0];
  impl_->wakeWrite = pipeFds[1];

  impl_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl_->listenFd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, so servers running side by side do not collide;
  // getsockname() then tells which one it was.
  address.sin_port = 0;
  if (::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listenFd, 128) != 0) {
    throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
  }
  socklen_t size = sizeof address;
  ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  // Started last: a throw above leaves no running thread behind, and the descriptors are closed as
  // impl_ is destroyed.
  impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::stop() {
  // A second call returns here, so a test may stop the server itself and the destructor can still
  // call this.
  if (!impl_->acceptThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
    impl_->changed.notify_all();
  }
  const char byte = 1;
  // The flag and the condition variable reach sleeping threads only; this byte wakes the ones
  // blocked in poll().
  [[maybe_unused]] const ssize_t ignored = ::write(impl_->wakeWrite, &byte, 1);
  impl_->acceptThread.join();
  std::list<std::unique_ptr<Impl::Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    connections.swap(impl_->connections);
  }
  // Joined without the mutex, because each serve() needs it to close its socket before it can
  // finish.
  for (auto& connection : connections) connection->thread.join();
}

std::string HttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpServer::setRoute(const std::string& path, Route route) {
  auto state = std::make_shared<RouteState>();
  // The size must be read before the route is moved from. Setting a path again starts its fault
  // counters at zero.
  state->faultCounters.assign(route.faults.size(), 0);
  state->route = std::move(route);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->exact[path] = std::move(state);
}

void HttpServer::setPrefixRoute(const std::string& prefix, Route route) {
  auto state = std::make_shared<RouteState>();
  state->faultCounters.assign(route.faults.size(), 0);
  state->route = std::move(route);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->prefixes[prefix] = std::move(state);
}

// Removes the path from both tables. Answers already under way keep their own hold on the route.
void HttpServer::removeRoute(const std::string& path) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->exact.erase(path);
  impl_->prefixes.erase(path);
}

void HttpServer::clearRoutes() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->exact.clear();
  impl_->prefixes.clear();
}

void HttpServer::setBody(const std::string& path, std::string body, std::string contentType) {
  setRoute(path, Route::fixed(std::move(body), std::move(contentType)));
}

void HttpServer::setPattern(const std::string& path, std::uint64_t seed, std::uint64_t size) {
  setRoute(path, Route::pattern(seed, size));
}

void HttpServer::setHandler(const std::string& path, HttpHandler handler) {
  setRoute(path, Route::handled(std::move(handler)));
}

bool HttpServer::setFaults(const std::string& path, std::vector<Fault> faults) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // The exact table is searched first and only the first match is changed, so the faults are moved
  // from at most once. A path set in both tables keeps its prefix faults.
  for (auto* table : {&impl_->exact, &impl_->prefixes}) {
    auto it = table->find(path);
    if (it == table->end()) continue;
    // A fresh state, so an answer in flight keeps the faults it started with.
    auto state = std::make_shared<RouteState>();
    state->route = it->second->route;
    state->route.faults = std::move(faults);
    state->faultCounters.assign(state->route.faults.size(), 0);
    it->second = std::move(state);
    return true;
  }
  return false;
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->log;
}

// Returns copies, so the result stays valid while connection threads go on adding to the log.
std::vector<HttpRequest> HttpServer::requests(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<HttpRequest> matching;
  for (const auto& request : impl_->log) {
    if (request.path == path) matching.push_back(request);
  }
  return matching;
}

int HttpServer::requestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<int>(impl_->log.size());
}

int HttpServer::requestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<int>(std::count_if(impl_->log.begin(), impl_->log.end(),
                                        [&](const HttpRequest& r) { return r.path == path; }));
}

// Counts every connection accepted so far, closed ones included; neither clearLog() nor stop()
// resets it.
int HttpServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->connectionsAccepted;
}

int HttpServer::openConnectionCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<int>(std::count_if(impl_->connections.begin(), impl_->connections.end(),
                                        [](const auto& c) { return c->fd >= 0; }));
}

std::uint64_t HttpServer::bodyBytesSent() const { return impl_->bodyBytes; }

// Empties the log alone. Fault counters, request numbers, connection count and body byte count
// carry on.
void HttpServer::clearLog() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->log.clear();
}

// Counts the entries now in the log, so requests from before the call count too unless clearLog()
// removed them. An empty path counts all requests. The result is false when the timeout passes
// first.
bool HttpServer::waitForRequests(const std::string& path, int count,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] {
    const auto n = path.empty() ? impl_->log.size()
                                : static_cast<std::size_t>(std::count_if(
                                      impl_->log.begin(), impl_->log.end(),
                                      [&](const HttpRequest& r) { return r.path == path; }));
    return n >= static_cast<std::size_t>(count);
  });
}

}  // namespace testsupport
