#include "https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace brenvo::updater::testing {

TestServer::TestServer(Kind kind) {
  if (kind == Kind::kHttps) {
    server_ = std::make_unique<httplib::SSLServer>(BRENVO_TEST_SERVER_CERT, BRENVO_TEST_SERVER_KEY);
    scheme_ = "https";
  } else {
    server_ = std::make_unique<httplib::Server>();
    scheme_ = "http";
  }
  if (!server_->is_valid()) throw std::runtime_error("the test server cannot start");
  // One request at a time: the library is not built for ThreadSanitizer, which then takes
  // its workers' shared TLS state for a race. The clients still run at the same time.
  server_->new_task_queue = [] { return new httplib::ThreadPool(1); };
  // ".*" matches every path; a non-empty location becomes a Location header, for the redirect
  // tests.
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    const Answer answer = answer_for(request.path);
    response.status = answer.status;
    if (!answer.location.empty()) response.set_header("Location", answer.location);
    response.set_content(answer.body, "application/octet-stream");
  });
  // Binding before listening gives the port number at once, so url works as soon as the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server cannot bind");
  thread_ = std::make_unique<std::thread>([this] { server_->listen_after_bind(); });
  while (!server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  server_->stop();
  thread_->join();
}

std::string TestServer::url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

void TestServer::serve(const std::string& path, Answer answer) {
  serve_in_turn(path, {std::move(answer)});
}

void TestServer::serve_in_turn(const std::string& path, std::vector<Answer> answers) {
  std::lock_guard lock(mutex_);
  // Setting a route again starts its queue over from the first answer.
  routes_[path] = Route{std::move(answers), 0};
}

int TestServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

int TestServer::total_hits() const {
  std::lock_guard lock(mutex_);
  int total = 0;
  for (const auto& [path, n] : hits_)
    total += n;
  return total;
}

Answer TestServer::answer_for(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Every request is counted, even one to a path without a route.
  ++hits_[path];
  const auto it = routes_.find(path);
  if (it == routes_.end() || it->second.answers.empty()) return Answer{404, "not found", ""};
  Route& route = it->second;
  // next is clamped to the last answer: with answers A and B, the third and later requests all get
  // B while next keeps growing.
  const Answer answer = route.answers[std::min(route.next, route.answers.size() - 1)];
  ++route.next;
  return answer;
}

int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back before the socket is
  // closed.
  address.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace brenvo::updater::testing
