#pragma once
// A real HTTP server on 127.0.0.1 at a free port, for the lookups' tests: it
// serves the answers the test gives it by path (404 for any other) and
// records each request's path and user-agent. One request per connection.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fixture {

class LocalHttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
  };
  struct Request {
    std::string path;  // with the query
    std::string userAgent;
  };

  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  void Serve(const std::string& path, Reply reply);
  // Answers `path` with `status` (301, 302, 307...) and Location: `target`.
  void Redirect(const std::string& path, int status, const std::string& target);
  // "http://127.0.0.1:PORT"
  std::string BaseUrl() const;
  std::vector<Request> Requests() const;

  // An address where nothing listens: a server that is not there.
  static std::string UnreachableUrl();

 private:
  void Loop();
  void Answer(int connection);

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, std::string> locations_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace fixture
