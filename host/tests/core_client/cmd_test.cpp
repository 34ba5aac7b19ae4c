// brenvo-cmd run as its own process against a fake agent in this one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client_fixture.hpp"
#include "shared/json.hpp"

// posix_spawn takes the environment as an array; environ is declared here because the standard
// headers need not declare it.
extern char** environ;

namespace brenvo::core_client::testing {
namespace {

// The outcome of one run. exit_code stays -1 when a pipe or the spawn failed, or when the child
// did not exit normally, as after the kill on timeout.
struct CmdRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs brenvo-cmd with `args` in this process's environment and collects both streams.
CmdRun run_cmd(const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  // On a pipe failure the default CmdRun comes back, with exit code -1 and both streams empty.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipes are close-on-exec, so in the child only the copies on 1 and 2 survive exec. Because
  // the parent closes its write ends right after, each read end reaches end of file once the
  // child's stream closes.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // argv[0] is the program path itself, followed by the test's arguments.
  std::vector<std::string> all = {BRENVO_CMD_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  // The pointers point into the strings of all, which must outlive the spawn; the list ends with
  // the null pointer that posix_spawn expects.
  for (auto& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Passing environ gives the child this process's current environment, so it looks for the token
  // and socket where the fixture put them.
  const int spawned = ::posix_spawn(&pid, BRENVO_CMD_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  CmdRun run;
  // Both streams at once, so a full pipe on one cannot stall the other.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_streams = 2;
  // A run that hangs is killed, so that the test fails instead of hanging with it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Skipped when the spawn failed; otherwise it ends once both streams have reached end of file.
  while (spawned == 0 && open_streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    // Waits at most the time left before the 30 s limit, clamped at 0 so a late pass polls without
    // waiting; 30 000 ms fits in an int.
    const int ready = ::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    // No ready descriptor means the limit has passed. The child is killed and the note goes to err
    // so a failed check shows why; waitpid below then reaps it, with exit_code left at -1.
    if (ready == 0) {
      ::kill(pid, SIGKILL);
      run.err += "(killed: still running after 30 s)";
      break;
    }
    if (ready < 0) {
      // A poll interrupted by a signal is retried; any other poll failure stops reading.
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Closed streams are set to -1 and skipped. A hang-up also sets revents, and read then
      // returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  // The exit code is taken only from a normal exit.
  if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  return run;
}

using CoreClientCmdTest = CoreClientTest;

// The agent's result has spaces and its keys out of order. The command prints it compact, keys
// sorted, with one newline, and sends its params as the same JSON value.
TEST_F(CoreClientCmdTest, PrintsTheAnswerCompactOnOneLine) {
  write_token("t");
  FakeAgent agent(
      socket_path(),
      FakeAgent::always("{\"ok\":true,\"result\":{ \"b\" : 1, \"a\" : [1, \"\xc3\xa9\"] }}\n"));
  const CmdRun run = run_cmd({"agent", "settings.set", R"( {"y": 2, "x": [true]} )"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "{\"a\":[1,\"\xc3\xa9\"],\"b\":1}\n");
  EXPECT_EQ(run.err, "");
  // The first line the agent received. The check is by value, so the key order and spacing of the
  // sent params are not compared.
  const auto sent = shared::parse_json(agent.requests().at(0));
  EXPECT_EQ(sent.value()["method"], "settings.set");
  EXPECT_EQ(sent.value()["params"], Json::parse(R"({"x":[true],"y":2})"));
}

// Without a params argument the request carries null params, and an answer with no result prints
// as null.
TEST_F(CoreClientCmdTest, ParamsDefaultToNull) {
  write_token("t");
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true}\n"));
  const CmdRun run = run_cmd({"agent", "status"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "null\n");
  EXPECT_TRUE(shared::parse_json(agent.requests().at(0)).value()["params"].is_null());
}

// The agent's error text reaches stderr unchanged, double space and trailing space included, with
// exit code 1 and nothing on stdout.
TEST_F(CoreClientCmdTest, ErrorsGoToStandardErrorExactly) {
  write_token("t");
  {
    FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":false,\"error\":\"no  way \"}\n"));
    const CmdRun run = run_cmd({"agent", "status"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "no  way \n");
  }
  // The agent of the block above is gone here, so nothing serves the socket and the run reports
  // kNotRunning.
  const CmdRun no_agent = run_cmd({"agent", "status"});
  EXPECT_EQ(no_agent.exit_code, 1);
  EXPECT_EQ(no_agent.out, "");
  EXPECT_EQ(no_agent.err, std::string(kNotRunning) + "\n");
}

// What the agent writes reaches the terminal with its control characters shown escaped: an
// error text as \xNN, a result as JSON escapes. Nothing else of the text changes.
TEST_F(CoreClientCmdTest, ControlCharactersOfTheAgentAreShownEscaped) {
  // In an error text the control bytes, 0x7f and both bytes of the \xc2\x9b pair become \xNN. The
  // \xc3\xa9 pair and the backslash pass through as they are.
  write_token("t");
  {
    FakeAgent agent(socket_path(),
                    FakeAgent::always("{\"ok\":false,\"error\":\"x\\u001b]0;TITLE\\u0007"
                                      "\\u001b[2Jy\\n\\u007f\xc2\x9b\xc3\xa9\\\\\"}\n"));
    const CmdRun run = run_cmd({"agent", "status"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "x\\x1b]0;TITLE\\x07\\x1b[2Jy\\x0a\\x7f\\xc2\\x9b\xc3\xa9\\\n");
  }
  FakeAgent agent(socket_path(),
                  FakeAgent::always("{\"ok\":true,\"result\":{\"t\":\"\\u001b[2J\\u007f\xc2\x9b"
                                    "\xc2\xa0\xc3\xa9\"}}\n"));
  const CmdRun run = run_cmd({"agent", "status"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "{\"t\":\"\\u001b[2J\\u007f\\u009b\xc2\xa0\xc3\xa9\"}\n");
  // Parsing the printed line gives back the agent's exact bytes, so the escaping loses nothing.
  EXPECT_EQ(shared::parse_json(run.out).value()["t"], "\x1b[2J\x7f\xc2\x9b\xc2\xa0\xc3\xa9");
}

// A token file that is no file to read (a FIFO no one writes, a link to an endless device, a
// sparse file of 3 GB) ends the run at once as when there is no token, and sends nothing.
TEST_F(CoreClientCmdTest, TokenFileThatIsNoFileEndsTheRunAtOnce) {
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true}\n"));
  const std::string token = dir_.file("control.token");
  // off_t{3} << 30 is 3 221 225 472 bytes; ftruncate makes the file that long without writing any
  // content.
  const auto sparse = [&] {
    const int fd = ::open(token.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool made = fd >= 0 && ::ftruncate(fd, off_t{3} << 30) == 0;
    ::close(fd);
    return made;
  };
  const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
      {"a FIFO", [&] { return ::mkfifo(token.c_str(), 0600) == 0; }},
      {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", token.c_str()) == 0; }},
      {"a sparse file of 3 GB", sparse},
  };
  // Each case first removes what the last one made, so mkfifo and symlink find the name free.
  for (const auto& [name, make] : cases) {
    ::unlink(token.c_str());
    ASSERT_TRUE(make()) << name;
    const CmdRun run = run_cmd({"agent", "status"});
    EXPECT_EQ(run.exit_code, 1) << name;
    EXPECT_EQ(run.err, std::string(kNotRunning) + "\n") << name;
  }
  // No case reached the agent: each bad token file is refused before anything is sent.
  EXPECT_TRUE(agent.requests().empty());
}

// Unparsable params give exactly shared::parse_json's own text for the same input, and nothing is
// sent.
TEST_F(CoreClientCmdTest, BadParamsAreRefusedWithTheJsonReadersText) {
  write_token("t");
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true}\n"));
  const CmdRun run = run_cmd({"agent", "status", "{\"a\":"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, shared::parse_json("{\"a\":").error().text + "\n");
  EXPECT_TRUE(agent.requests().empty());
}

// Four argument lists: none, a misspelled command, no method, and one argument too many. Each must
// exit 2 with a usage line, not the 1 of a failed request.
TEST_F(CoreClientCmdTest, UsageErrorsExitWithTwo) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"agnet", "status"}, {"agent"}, {"agent", "status", "null", "extra"}}) {
    const CmdRun run = run_cmd(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage:"), std::string::npos);
  }
}

}  // namespace
}  // namespace brenvo::core_client::testing
