#pragma once
// Helpers shared by the host's tests: a small local agent (a real Unix-socket server in the
// test process that reads each request line and answers by script), environment changes
// undone afterwards, and a fresh temporary folder.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace brenvo::testing {

// What the agent does with one connection after reading its request line.
struct Reply {
  std::string bytes;  // written as they are; may hold anything, no line feed included
  bool hang = false;  // keep the connection open afterwards until the client closes it
};

class FakeAgent {
 public:
  using Handler = std::function<Reply(const std::string& request_line)>;

  // Listens on `path` at once; every connection is served on its own thread.
  FakeAgent(std::string path, Handler handler);
  ~FakeAgent();
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  // The request lines received, line feed included, in the order they arrived.
  std::vector<std::string> requests() const;

  // Always answers `bytes` and closes.
  static Handler always(std::string bytes);

 private:
  void accept_loop();
  void serve(int fd);

  std::string path_;
  Handler handler_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// Sets or clears environment variables for one test and puts them back afterwards.
class EnvScope {
 public:
  EnvScope() = default;
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;
  ~EnvScope();
  void set(const char* name, const std::string& value);
  void unset(const char* name);

 private:
  void remember(const char* name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder under the temporary folder, removed with everything in it afterwards.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

}  // namespace brenvo::testing
