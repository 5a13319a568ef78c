// Resolves 1,000 pages through the shipped HTML5 page script against the
// loopback server and compares the time with fetching the same pages with
// plain libcurl (one easy handle per page, as the engine does). The engine
// also reads and parses the script file for every page and checks the media
// address with a header request; the second ratio compares with plain
// libcurl doing that same pair of requests.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "http_server.h"
#include "internal.h"

namespace {

size_t Keep(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t StopAfterHeaders(char*, size_t, size_t, void*) { return 0; }

bool PlainFetch(const std::string& url, bool alsoMediaHeaders, const std::string& media) {
  CURL* h = curl_easy_init();
  std::string body;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 40L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Keep);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  const bool ok = curl_easy_perform(h) == CURLE_OK && !body.empty();
  curl_easy_cleanup(h);
  if (!alsoMediaHeaders) return ok;
  CURL* m = curl_easy_init();
  curl_easy_setopt(m, CURLOPT_URL, media.c_str());
  curl_easy_setopt(m, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(m, CURLOPT_WRITEFUNCTION, StopAfterHeaders);
  curl_easy_perform(m);
  curl_easy_cleanup(m);
  return ok;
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
  for (int i = 0; i < 20; ++i) PlainFetch(url(i), false, media);

  // The three ways run in alternating rounds of 100 pages, so that drift in
  // the machine's load falls on all of them alike.
  int failures = 0;
  double engine = 0, plain = 0, plainPair = 0;
  using Clock = std::chrono::steady_clock;
  for (int round = 0; round < kPages / 100; ++round) {
    const int first = round * 100;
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
    start = Clock::now();
    for (int i = first; i < first + 100; ++i) failures += PlainFetch(url(i), false, media) ? 0 : 1;
    plain += Seconds(Clock::now() - start);
    start = Clock::now();
    for (int i = first; i < first + 100; ++i) failures += PlainFetch(url(i), true, media) ? 0 : 1;
    plainPair += Seconds(Clock::now() - start);
  }

  printf("pages: %d, failures: %d\n", kPages, failures);
  printf("engine (script + page + media check): %.3f s (%.3f ms/page)\n", engine, engine * 1000 / kPages);
  printf("plain libcurl, page only:             %.3f s (%.3f ms/page)\n", plain, plain * 1000 / kPages);
  printf("plain libcurl, page + media headers:  %.3f s (%.3f ms/page)\n", plainPair,
         plainPair * 1000 / kPages);
  printf("ratio engine / plain page fetch:       %.2f (goal <= 1.1)\n", engine / plain);
  printf("ratio engine / plain same requests:    %.2f\n", engine / plainPair);
  return failures == 0 ? 0 : 1;
}
