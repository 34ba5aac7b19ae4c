#pragma once
// A real HTTPS (or plain HTTP) server on 127.0.0.1 for the updater tests, serving bytes that
// the test sets per path, in turn when several answers are queued, and counting requests.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace brenvo::updater::testing {

struct Answer {
  int status = 200;
  std::string body;
  std::string location;  // a redirect's target when set
};

class TestServer {
 public:
  enum class Kind { kHttps, kHttp };
  // HTTPS uses the test certificate issued for 127.0.0.1 by the test CA.
  explicit TestServer(Kind kind = Kind::kHttps);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" + path (or http for a plain server).
  std::string url(const std::string& path) const;

  // Every request of the path gets this answer.
  void serve(const std::string& path, Answer answer);
  // The requests of the path get these answers in turn; the last one repeats.
  void serve_in_turn(const std::string& path, std::vector<Answer> answers);
  int hits(const std::string& path) const;
  int total_hits() const;

 private:
  struct Route {
    std::vector<Answer> answers;
    std::size_t next = 0;
  };
  Answer answer_for(const std::string& path);

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::string scheme_;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
  std::unique_ptr<std::thread> thread_;
};

// A port on 127.0.0.1 where nothing listens (bound and released again).
int closed_port();

}  // namespace brenvo::updater::testing
