#pragma once
// One HTTP GET with libcurl: a user-agent that names the program, time-outs,
// and a limit on the answer's size. Errors come back as values.

#include <cstddef>
#include <string>
#include <vector>

struct HttpRequest {
  std::string url;
  std::string userAgent;
  long connectTimeoutSeconds = 5;
  long timeoutSeconds = 15;
  std::size_t maxBytes = 1 << 20;  // a larger answer is an error
  long maxRedirects = 3;           // followed over http and https only
};

struct HttpAnswer {
  // Empty when the server answered (whatever its status); otherwise why not:
  // no connection, a time-out, too large an answer.
  std::string error;
  long status = 0;  // 200, 404, ...
  std::vector<uint8_t> body;

  bool Answered() const { return error.empty(); }
};

HttpAnswer HttpGet(const HttpRequest& request);

// "Zentavo/1.2.3 ( https://... )": what the program says it is to web services.
std::string ZentavoUserAgent();
