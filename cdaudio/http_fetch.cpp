#include "cdaudio/http_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

constexpr const char* kContactUrl = "https://github.com/zentavo/zentavo";

struct CurlCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

struct Sink {
  std::vector<uint8_t>* body;
  std::size_t maxBytes;
  bool tooLarge = false;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (sink->body->size() + bytes > sink->maxBytes) {
    sink->tooLarge = true;
    return 0;  // stops the transfer
  }
  sink->body->insert(sink->body->end(), data, data + bytes);
  return bytes;
}

}  // namespace

std::string ZentavoUserAgent() { return std::string("Zentavo/") + ZENTAVO_VERSION + " ( " + kContactUrl + " )"; }

HttpAnswer HttpGet(const HttpRequest& request) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  HttpAnswer answer;
  const CurlHandle curl(curl_easy_init());
  if (!curl) {
    answer.error = "cannot start an HTTP request";
    return answer;
  }
  Sink sink{&answer.body, request.maxBytes};
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, request.userAgent.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, request.timeoutSeconds);
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, request.maxRedirects);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);  // several lanes may ask at once
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, message);

  const CURLcode result = curl_easy_perform(curl.get());
  if (sink.tooLarge) {
    answer.error = "the answer from " + request.url + " is larger than " + std::to_string(request.maxBytes) + " bytes";
  } else if (result == CURLE_TOO_MANY_REDIRECTS) {
    answer.error = request.url + " sends the request on more than " + std::to_string(request.maxRedirects) +
                   " times (a redirect loop)";
  } else if (result == CURLE_UNSUPPORTED_PROTOCOL) {
    // A redirect to file://, ftp:// and the like is never followed.
    const bool web = request.url.starts_with("http://") || request.url.starts_with("https://");
    answer.error = request.url + (web ? " sends the request on to an address that is not http or https"
                                      : " is not an http or https address");
  } else if (result != CURLE_OK) {
    answer.error = request.url + ": " + (message[0] != '\0' ? message : curl_easy_strerror(result));
  } else {
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  }
  if (!answer.Answered()) answer.body.clear();
  return answer;
}
