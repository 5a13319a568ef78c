// Resolves 1,000 pages through the shipped HTML5 page script against the
// loopback server and compares the time with plain libcurl making the same
// requests: for each page the engine fetches the page and checks the media
// address with a request that ends after the headers, so the baseline does
// exactly that pair (one easy handle per request, as the engine does). The
// server's request log shows that both sides asked for the same. The engine
// also reads and parses the script file for every page; that is its own cost.
// A page-only fetch is printed for scale; it is not the comparison.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "http_server.h"
#include "internal.h"

namespace {

// The user agent the shipped HTML5 page script sends.
constexpr const char* kUserAgent = "Mozilla/5.0 (X11; Linux x86_64) Reelwarden";

size_t Keep(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t Drop(char*, size_t size, size_t count, void*) { return size * count; }

// Ends the transfer at the blank line after the final answer's headers, as
// the engine's media check does.
size_t HeadersOnly(char* data, size_t size, size_t count, void*) {
  const size_t n = size * count;
  if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n')) return 0;
  return n;
}

CURL* NewHandle(const std::string& url, long timeoutSeconds) {
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, timeoutSeconds);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  return h;
}

bool PlainFetch(const std::string& url, bool alsoMediaHeaders, const std::string& media) {
  CURL* h = NewHandle(url, 40);
  std::string body;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Keep);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  long code = 0;
  const bool ok = curl_easy_perform(h) == CURLE_OK &&
                  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code == 200 &&
                  !body.empty();
  curl_easy_cleanup(h);
  if (!alsoMediaHeaders) return ok;
  CURL* m = NewHandle(media, 10);
  curl_easy_setopt(m, CURLOPT_HEADERFUNCTION, HeadersOnly);
  curl_easy_setopt(m, CURLOPT_WRITEFUNCTION, Drop);
  curl_easy_perform(m);  // ends early on purpose once the headers are in
  code = 0;
  curl_easy_getinfo(m, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(m);
  return ok && code == 200;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main() {
  constexpr int kPages = 1000;
  ostrelle::SetExecutableDirOverride(REELWARDEN_RUNTIME_DIR);
  ostrelle::EnsureCurlGlobal();
  testsupport::HttpServer server;
  std::string page = "<html><head><title>Bench page</title></head><body>";
  page += std::string(20000, ' ');  // a page of ordinary size
  page += "<video controls src=\"/media/clip.mp4\"></video></body></html>";
  server.setPrefixRoute("/page/", testsupport::Route::fixed(page));
  server.setRoute("/media/clip.mp4", testsupport::Route::fixed(std::string(100000, 'v'), "video/mp4"));
  const std::string media = server.url("/media/clip.mp4");

  auto url = [&](int i) { return server.url("/page/" + std::to_string(i)); };
  // Warm-up.
  for (int i = 0; i < 20; ++i) PlainFetch(url(i), true, media);

  // The three ways run in alternating rounds of 100 pages, so that drift in
  // the machine's load falls on all of them alike.
  int failures = 0;
  int engineRequests = 0, plainPairRequests = 0;
  double engine = 0, plain = 0, plainPair = 0;
  using Clock = std::chrono::steady_clock;
  for (int round = 0; round < kPages / 100; ++round) {
    const int first = round * 100;
    int before = server.requestCount();
    auto start = Clock::now();
    for (int i = first; i < first + 100; ++i) {
      tagVideoInfo* info = nullptr;
      const std::string u = url(i);
      if (InternetGetVideoUrl(nullptr, const_cast<char*>(u.c_str()), &info, nullptr) != 0 || !info ||
          !info->url || media != info->url || info->length != 100000)
        ++failures;
      FreeVideoInfo(&info);
    }
    engine += Seconds(Clock::now() - start);
    engineRequests += server.requestCount() - before;
    start = Clock::now();
    for (int i = first; i < first + 100; ++i) failures += PlainFetch(url(i), false, media) ? 0 : 1;
    plain += Seconds(Clock::now() - start);
    before = server.requestCount();
    start = Clock::now();
    for (int i = first; i < first + 100; ++i) failures += PlainFetch(url(i), true, media) ? 0 : 1;
    plainPair += Seconds(Clock::now() - start);
    plainPairRequests += server.requestCount() - before;
  }
  // Both sides must have asked the server for the same.
  if (engineRequests != plainPairRequests) ++failures;

  printf("pages: %d, failures: %d\n", kPages, failures);
  printf("requests per page: engine %.2f, plain libcurl %.2f\n", double(engineRequests) / kPages,
         double(plainPairRequests) / kPages);
  printf("engine (script file + page + media check): %.3f s (%.3f ms/page)\n", engine,
         engine * 1000 / kPages);
  printf("plain libcurl, page + media headers:       %.3f s (%.3f ms/page)\n", plainPair,
         plainPair * 1000 / kPages);
  printf("plain libcurl, page only (for scale):      %.3f s (%.3f ms/page)\n", plain,
         plain * 1000 / kPages);
  printf("ratio engine / plain same requests:        %.2f (goal <= 1.1)\n", engine / plainPair);
  return failures == 0 ? 0 : 1;
}
