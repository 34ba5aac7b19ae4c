// The commands against real processes: the real agent program, a copy of the program with
// or without the agent beside it, and the desktop's real link opener.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "invoke_fixture.hpp"
#include "platform/process.hpp"

namespace brenvo::commands::testing {
namespace {

namespace fs = std::filesystem;
using shared::Json;

struct ProcessRun {
  int code = -1;
  std::string out, err;
};

// Runs a program to its end with the test's environment and returns what it printed.
ProcessRun run(const std::vector<std::string>& argv) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ProcessRun r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, 60000) <= 0) break;
    for (auto& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      char buf[4096];
      const auto n = ::read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(p.fd);
        p.fd = -1;
        --open;
        continue;
      }
      (p.fd == out[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The processes whose parent is this one (without those that ended and wait to be reaped,
// when `running_only`). With the test process as the subreaper of what it starts, that
// includes the agents: they start detached, and their first parent ends at once.
std::vector<pid_t> children_of_this_process(bool running_only = false) {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == ::getpid() && (!running_only || state != 'Z')) {
      pids.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return pids;
}

// Ends and reaps every process this test left behind; whatever their children were, they
// come to this process in turn.
void end_children_of_this_process() {
  for (auto pids = children_of_this_process(); !pids.empty(); pids = children_of_this_process()) {
    for (pid_t pid : pids)
      ::kill(pid, SIGKILL);
    for (pid_t pid : pids)
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
  }
}

void copy_executable(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all);
}

void write_script(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

// Every agent a test starts ends with the test, also when the test fails.
class RealProcessTest : public InvokeTest {
 protected:
  RealProcessTest() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    fs::create_directories(app_);
  }
  ~RealProcessTest() override { end_children_of_this_process(); }
  const std::string app_ = dir_.file("app");
};

TEST_F(RealProcessTest, CoreReachesTheRealAgent) {
  ASSERT_TRUE(platform::start_detached(BRENVO_AGENT_PATH, {}).ok());
  // Until the agent answers or ends; the bound only keeps a hung agent from hanging the test.
  ProcessRun status;
  const auto hang_guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    status = run({BRENVO_CMD_PATH, "invoke", "core", R"({"method":"status"})"});
    if (status.code == 0 || children_of_this_process(true).empty() ||
        std::chrono::steady_clock::now() >= hang_guard) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(status.code, 0) << status.err;
  auto snapshot = shared::parse_json(status.out);
  ASSERT_TRUE(snapshot.ok()) << status.out;
  EXPECT_EQ(status.out, shared::to_compact_json(snapshot.value()) + "\n");
  EXPECT_TRUE(snapshot.value()["links"].is_object());
  EXPECT_EQ(snapshot.value()["environment"], "pilot");

  const ProcessRun refused = run({BRENVO_CMD_PATH, "invoke", "core", R"({"method":"Status"})"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "This request is not allowed: Status\n");
  EXPECT_EQ(refused.out, "");
  const ProcessRun unknown = run({BRENVO_CMD_PATH, "invoke", "open-link", R"({"kind":"x"})"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.err, "Unknown command: open-link\n");

  // The agent's refusal quotes the method it was sent; what reaches the terminal shows the
  // control characters escaped, and nothing a terminal would act on.
  const ProcessRun escapes = run({BRENVO_CMD_PATH, "agent", "x\x1b]0;TITLE\a\x1b[2Jy"});
  EXPECT_EQ(escapes.code, 1);
  EXPECT_NE(escapes.err.find("x\\x1b]0;TITLE\\x07\\x1b[2Jy"), std::string::npos) << escapes.err;
  EXPECT_EQ(escapes.err.find_first_of("\x1b\a"), std::string::npos) << escapes.err;
  EXPECT_EQ(escapes.err.find('\n'), escapes.err.size() - 1) << "one line: " << escapes.err;
}

TEST_F(RealProcessTest, EnsureCoreStartsTheAgentBesideTheProgram) {
  copy_executable(BRENVO_CMD_PATH, app_ + "/brenvo-cmd");
  copy_executable(BRENVO_AGENT_PATH, app_ + "/quor-core");
  EXPECT_EQ(run({app_ + "/brenvo-cmd", "invoke", "core", R"({"method":"status"})"}).err,
            "The Brenvo Compute agent is not running\n");
  const ProcessRun ensured = run({app_ + "/brenvo-cmd", "invoke", "ensure_core"});
  EXPECT_EQ(ensured.code, 0) << ensured.err;
  EXPECT_EQ(ensured.out, "null\n");
  EXPECT_EQ(run({app_ + "/brenvo-cmd", "agent", "status"}).code, 0);
  const auto agents = children_of_this_process();
  ASSERT_EQ(agents.size(), 1u) << "the agent, and nothing else, is left running";
  // Started detached: its own session, not a child of the program.
  EXPECT_EQ(::getsid(agents[0]), agents[0]);
}

TEST_F(RealProcessTest, EnsureCoreWithoutTheAgentProgramNamesItsPath) {
  copy_executable(BRENVO_CMD_PATH, app_ + "/brenvo-cmd");
  const ProcessRun r = run({app_ + "/brenvo-cmd", "invoke", "ensure_core"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Could not start the Brenvo Compute agent (" + app_ +
                       "/quor-core): No such file or directory (os error 2)\n");
}

TEST_F(RealProcessTest, EnsureCoreGivesUpOnAnAgentThatAnswersAnError) {
  copy_executable(BRENVO_CMD_PATH, app_ + "/brenvo-cmd");
  // Stands in for the agent program: it only records that it was started.
  write_script(app_ + "/quor-core", "echo started >> \"" + dir_.file("starts") + "\"\n");
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":false,\"error\":\"busy\"}\n"));
  const ProcessRun r = run({app_ + "/brenvo-cmd", "invoke", "ensure_core"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "The Brenvo Compute agent did not start\n");
  EXPECT_EQ(agent.requests().size(), 51u) << "one probe before the start, fifty after";
  std::ifstream starts(dir_.file("starts"));
  std::string all((std::istreambuf_iterator<char>(starts)), {});
  EXPECT_EQ(all, "started\n");
}

// Run by TwoEnsureCoreRunsStartOneAgent inside a copy of this test program, so that the
// agent program it starts is the recording stand-in beside that copy. The copy ends the
// agent itself, as every test here does.
TEST_F(RealProcessTest, ChildTwoEnsureCoreRunsAtOnce) {
  if (std::getenv("BRENVO_ENSURE_CHILD") == nullptr) GTEST_SKIP() << "run by the parent test only";
  std::promise<Answer> first, second;
  handle_invoke({"ensure_core", Json::object(), Responder([&](Answer a) { first.set_value(a); })},
                services_);
  handle_invoke({"ensure_core", Json::object(), Responder([&](Answer a) { second.set_value(a); })},
                services_);
  EXPECT_EQ(outcome(first.get_future().get()), "null");
  EXPECT_EQ(outcome(second.get_future().get()), "null");
}

TEST_F(RealProcessTest, TwoEnsureCoreRunsStartOneAgent) {
  const std::string self = fs::read_symlink("/proc/self/exe");
  copy_executable(self, app_ + "/commands_agent_tests");
  write_script(app_ + "/quor-core", "echo started >> \"" + dir_.file("starts") + "\"\nexec \"" +
                                        std::string(BRENVO_AGENT_PATH) + "\"\n");
  EnvScope child;
  child.set("BRENVO_ENSURE_CHILD", "1");
  const ProcessRun r = run({app_ + "/commands_agent_tests",
                            "--gtest_filter=RealProcessTest.ChildTwoEnsureCoreRunsAtOnce"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  std::ifstream starts(dir_.file("starts"));
  std::string all((std::istreambuf_iterator<char>(starts)), {});
  EXPECT_EQ(all, "started\n");
  EXPECT_EQ(children_of_this_process(), std::vector<pid_t>{})
      << "the copy left the agent it started running";
}

TEST_F(RealProcessTest, OpenLinkHandsTheAddressToTheDesktopHandler) {
  // A browser of our own, registered for https in private XDG folders, adds its argument to a
  // list, a line per address it was handed.
  const std::string data = dir_.file("data"), config = dir_.file("xdgconfig");
  fs::create_directories(data + "/applications");
  fs::create_directories(config);
  fs::create_directories(dir_.file("empty"));
  write_script(dir_.file("capture.sh"),
               "printf '%s\\n' \"$1\" >> \"" + dir_.file("opened") + "\"\n");
  std::ofstream(data + "/applications/capture.desktop")
      << "[Desktop Entry]\nType=Application\nName=Capture\nExec=" << dir_.file("capture.sh")
      << " %u\nMimeType=x-scheme-handler/https;\n";
  std::ofstream(config + "/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=capture.desktop\n";
  EnvScope xdg;
  xdg.set("XDG_DATA_HOME", data);
  xdg.set("XDG_CONFIG_HOME", config);
  xdg.set("XDG_DATA_DIRS", dir_.file("empty"));
  xdg.set("XDG_CONFIG_DIRS", dir_.file("empty"));

  FakeAgent agent(
      socket_path(),
      FakeAgent::always(
          R"({"ok":true,"result":{"links":{"dashboard":"  HTTPS://Pilot.Brenvo.EXAMPLE:443  ","wallet":"http://w.example/"}}})"
          "\n"));
  auto open_dashboard = [&] {
    const ProcessRun opened =
        run({BRENVO_CMD_PATH, "invoke", "open_link", R"({"kind":"dashboard"})"});
    EXPECT_EQ(opened.code, 0) << opened.err;
    EXPECT_EQ(opened.out, "null\n");
  };
  // The list once it holds `lines` addresses (or what it holds when none come any more).
  auto opened_once_it_holds = [&](std::size_t lines) {
    std::string seen;
    for (int i = 0; i < 1200; ++i) {
      std::ifstream in(dir_.file("opened"));
      seen.assign((std::istreambuf_iterator<char>(in)), {});
      if (static_cast<std::size_t>(std::count(seen.begin(), seen.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return seen;
  };
  open_dashboard();
  EXPECT_EQ(opened_once_it_holds(1), "https://pilot.brenvo.example/\n");

  const ProcessRun refused = run({BRENVO_CMD_PATH, "invoke", "open_link", R"({"kind":"wallet"})"});
  EXPECT_EQ(refused.err, "Refusing a non-https link\n");
  // The link opened after the refused one comes next in the list: had the refused address
  // been handed on, it would stand before it.
  open_dashboard();
  EXPECT_EQ(opened_once_it_holds(2),
            "https://pilot.brenvo.example/\nhttps://pilot.brenvo.example/\n")
      << "a refused address was opened";
}

}  // namespace
}  // namespace brenvo::commands::testing
