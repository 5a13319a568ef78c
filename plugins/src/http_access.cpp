// HTTP access through libcurl: page, header and cookie requests and the media
// check that fills the format and the length.
#include <curl/curl.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "internal.h"

namespace ostrelle {

namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct Collected {
  std::string text;
  bool overflow = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  const size_t n = size * count;
  if (out->text.size() + n > ValueSizeLimit()) {
    out->overflow = true;
    return 0;
  }
  out->text.append(data, n);
  return n;
}

size_t DropBody(char*, size_t size, size_t count, void*) { return size * count; }

struct HeaderCollector {
  std::string text;
  bool interim = false;  // the block being read belongs to a 1xx answer
};

// Keeps every header line and ends the transfer once the headers of the
// final answer are complete: the body is never read.
size_t CollectHeaders(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<HeaderCollector*>(user);
  const size_t n = size * count;
  if (out->text.size() + n > ValueSizeLimit()) return 0;
  std::string line(data, n);
  out->text += line;
  if (line.compare(0, 5, "HTTP/") == 0) {
    const std::size_t blank = line.find(' ');
    out->interim = blank != std::string::npos && blank + 1 < line.size() && line[blank + 1] == '1';
  } else if (line == "\r\n" || line == "\n") {
    if (!out->interim) return 0;
  }
  return n;
}

CurlHandle NewHandle(const char* url, long timeoutSeconds, const char* userAgent) {
  EnsureCurlGlobal();
  CurlHandle handle(curl_easy_init());
  if (!handle) return handle;
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, timeoutSeconds);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Addresses come from web pages: never let one read local files or speak
  // other protocols.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (userAgent) curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent);
  return handle;
}

long ResponseCode(CURL* handle) {
  long code = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return -1;
  return code;
}

std::string ResolveAgainst(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url) return location;
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return location;
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return location;
  char* full = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK || !full) return location;
  std::string resolved = full;
  curl_free(full);
  return resolved;
}

}  // namespace

void EnsureCurlGlobal() {
  // libcurl's process-wide set-up happens once; it is never torn down while
  // another thread may still use it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

int GetSync(const char* url, const char* method, const char* postData, const char* userAgent,
            char** body) {
  if (!url || NetworkDisabled()) return -1;
  CurlHandle handle = NewHandle(url, 40, userAgent);
  if (!handle) return -1;
  CURL* h = handle.get();
  Collected collected;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &collected);
  if (method && strcmp(method, "POST") == 0) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, postData ? postData : "");
  }
  const CURLcode rc = curl_easy_perform(h);
  const long code = ResponseCode(h);
  // No answer (code 0), an unreadable code, a transfer cut short and every
  // code above 200 are failures.
  if (rc != CURLE_OK || collected.overflow || code <= 0 || code > 200) return -1;
  if (body && !collected.text.empty()) *body = DupStr(collected.text);
  return 0;
}

int GetPost(const char* url, const char* postData, const char* headers, const char* userAgent,
            char** body) {
  // The header list is built as it always was; the request does not carry it.
  tagSiteInfo* list = nullptr;
  AppendNode(&list, Dup("Accept-Encoding"), Dup("gzip,deflate"));
  if (headers) DeserialHeaders(&list, headers);
  char* serial = nullptr;
  GetDeserialHeader(&serial, list);
  free(serial);
  FreeSiteList(&list);
  return GetSync(url, "POST", postData, userAgent, body);
}

HeaderReply GetHeaderAction(const char* url, const char* userAgent) {
  HeaderReply reply;
  if (!url || NetworkDisabled()) return reply;
  CurlHandle handle = NewHandle(url, 10, userAgent);
  if (!handle) return reply;
  CURL* h = handle.get();
  HeaderCollector headers;
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, CollectHeaders);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DropBody);
  curl_easy_perform(h);  // ends early on purpose once the headers are in
  const long code = ResponseCode(h);
  reply.status = code < 0 ? 0 : code;
  reply.text = headers.text;
  tagSiteInfo* list = nullptr;
  DeserialHeaders(&list, reply.text.c_str());
  if (char* location = GetRecvHeaderValue(list, "location")) {
    reply.redirectUrl = ResolveAgainst(url, location);
    free(location);
  }
  FreeSiteList(&list);
  return reply;
}

int SetCookie(const char* url, const char* name, const char* value) {
  if (!url || NetworkDisabled()) return 0;
  CurlHandle handle = NewHandle(url, 20, nullptr);
  if (!handle) return 0;
  const std::string cookie = std::string(name ? name : "") + "=" + (value ? value : "");
  curl_easy_setopt(handle.get(), CURLOPT_COOKIE, cookie.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, DropBody);
  curl_easy_perform(handle.get());
  return 0;
}

void DeserialHeaders(tagSiteInfo** list, const char* text) {
  if (!text) return;
  const char* p = text;
  while (p && *p) {
    char* line = nullptr;
    const char* next = GetStringByString(p, &line, "\r\n");
    if (!next) {  // only lines followed by CR LF count
      free(line);
      break;
    }
    p = next;
    if (const char* colon = strchr(line, ':')) {
      char* name = DupN(line, std::size_t(colon - line));
      // Trim the name at both ends.
      char* start = name;
      while (*start && IsBlank(*start)) ++start;
      std::size_t n = strlen(start);
      while (n > 0 && IsBlank(start[n - 1])) --n;
      char* trimmed = DupN(start, n);
      free(name);
      const char* value = colon + 1;
      while (*value == ' ' || *value == '\t') ++value;  // optional white space after ':'
      AppendNode(list, trimmed, Dup(value));
    }
    free(line);
  }
}

char* GetRecvHeaderValue(tagSiteInfo* list, const char* name) {
  for (tagSiteInfo* node = list; node; node = node->next) {
    UpToLower(&node->name, int(strlen(node->name)));
    if (strcmp(node->name, name) == 0) return Dup(node->value);
  }
  return nullptr;
}

void GetDeserialHeader(char** text, tagSiteInfo* list) {
  std::string out = *text ? *text : "";
  for (tagSiteInfo* node = list; node; node = node->next) {
    out += node->name ? node->name : "";
    out += ":";
    out += node->value ? node->value : "";
    out += "\r\n";
  }
  free(*text);
  *text = DupStr(out);
}

const char* FormatFromContentType(const char* type) {
  if (!type) return nullptr;
  struct Row {
    const char* needles[3];
    const char* format;
  };
  // Audio stands before "mpeg": MPEG audio (audio/mpeg) is an MP3, not an
  // MPEG programme stream. audio/mp4 still meets the mp4 row first.
  static const Row kRows[] = {
      {{"flv", "video/f4f"}, "flv"},
      {{"mp4", "m4v", "application/octet-stream"}, "mp4"},
      {{"audio", "mp3"}, "mp3"},
      {{"mpeg"}, "mpg"},
      {{"quicktime"}, "mov"},
      {{"mov"}, "mov"},
      {{"asf"}, "asf"},
      {{"msvideo"}, "avi"},
      {{"wmv"}, "wmv"},
      {{"3gp"}, "3gp"},
  };
  for (const Row& row : kRows)
    for (const char* needle : row.needles)
      if (needle && strstr(type, needle)) return row.format;
  return nullptr;
}

int AddressKind(const char* url) {
  const char* sep = url ? strstr(url, "://") : nullptr;
  if (!sep) return 0;
  std::string scheme(url, sep);
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return (scheme == "rtmp" || scheme == "rtmpe") ? 2 : 1;
}

void DownloadVideo(RunContext* run, tagSiteInfo** bag, const char* url, int32_t* kind) {
  const int addressKind = AddressKind(url);
  if (addressKind == 0) return;  // no "://": nothing changes
  if (addressKind == 1) DownloadByHttp(run, bag, url);
  *kind = addressKind;
}

void DownloadByHttp(RunContext* /*run*/, tagSiteInfo** bag, const char* url) {
  const std::string address = url ? url : "";
  const char* userAgent = GetContent(*bag, "USERAGENT");
  HeaderReply reply = GetHeaderAction(address.c_str(), userAgent);
  if (reply.text.empty()) return;
  if (!reply.redirectUrl.empty()) {
    // One hop, to the location resolved against the address.
    HeaderReply hop = GetHeaderAction(reply.redirectUrl.c_str(), userAgent);
    if (!hop.text.empty()) reply = hop;
  }
  tagSiteInfo* headers = nullptr;
  DeserialHeaders(&headers, reply.text.c_str());
  char* type = GetRecvHeaderValue(headers, "content-type");
  SetVar(bag, "VIDFORMAT", FormatFromContentType(type));
  free(type);
  if (reply.status >= 200 && reply.status <= 299) {
    // Only a successful answer describes the media; an error page's length is not counted.
    char* length = GetRecvHeaderValue(headers, "content-length");
    long long add = ToInteger(length);
    free(length);
    if (add < 0) add = 0;  // not a length
    const long long current = ToInteger(GetContent(*bag, "VIDLENGTH"));
    // A sum of server-given numbers must not overflow.
    const long long sum = current > LLONG_MAX - add ? LLONG_MAX : current + add;
    SetVar(bag, "VIDLENGTH", std::to_string(sum).c_str());
  }
  FreeSiteList(&headers);
}

}  // namespace ostrelle
