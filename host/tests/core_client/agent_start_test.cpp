// The agent start against agents that misbehave. This program is built into a folder of its
// own beside a stand-in "quor-core" that only records, in the file named by
// BRENVO_TEST_AGENT_STARTS, that it was started.
#include "core_client/agent_start.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "client_fixture.hpp"
#include "shared/agent_socket.hpp"

namespace brenvo::core_client::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDidNotStart = "The Brenvo Compute agent did not start";

class AgentStartTest : public CoreClientTest {
 protected:
  AgentStartTest() { env_.set("BRENVO_TEST_AGENT_STARTS", dir_.file("starts")); }

  // What the stand-in recorded; it runs detached, so a start may still be on its way.
  std::string starts(bool wait_for_one = true) const {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      std::ifstream in(dir_.file("starts"));
      std::string text{std::istreambuf_iterator<char>(in), {}};
      if (!wait_for_one || text.ends_with('\n') || std::chrono::steady_clock::now() > give_up) {
        return text;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
};

// Starts a run on the shared runtime; the promise lives as long as the task.
std::future<shared::Result<void>> start_run(AgentStartOptions options) {
  auto done = std::make_shared<std::promise<shared::Result<void>>>();
  auto future = done->get_future();
  runtime::spawn_detached(
      [](AgentStartOptions o,
         std::shared_ptr<std::promise<shared::Result<void>>> p) -> asio::awaitable<void> {
        p->set_value(co_await ensure_agent_running(o));
      }(options, done));
  return future;
}

std::string outcome(std::future<shared::Result<void>>& run) {
  // Far longer than a run against a hung agent needs, far shorter than the client's own
  // bound on each of its probes.
  if (run.wait_for(45s) != std::future_status::ready) return "<still running>";
  const auto result = run.get();
  return result ? "<ok>" : result.error().text;
}

TEST_F(AgentStartTest, AHungAgentEndsTheRunWithItsTextAndFreesTheLock) {
  write_token("t");
  // Accepts, reads the request and never answers.
  auto hung = std::make_unique<FakeAgent>(socket_path(), [](const std::string&) {
    return Reply{"", true};
  });
  AgentStartOptions options;  // the probes keep their own bound
  options.attempts = 2;
  options.wait_ms = 10;
  auto run = start_run(options);
  EXPECT_EQ(outcome(run), kDidNotStart);
  EXPECT_EQ(hung->requests().size(), 3U) << "one probe before the start, two after";
  EXPECT_EQ(starts(), "started\n");

  // The lock is free again: the next run finds an answering agent at its first probe.
  hung.reset();
  FakeAgent answering(socket_path(), FakeAgent::always("{\"ok\":true}\n"));
  auto next = start_run(options);
  EXPECT_EQ(outcome(next), "<ok>");
  EXPECT_EQ(answering.requests().size(), 1U);
  EXPECT_EQ(starts(), "started\n");
}

TEST_F(AgentStartTest, AProbeWithinItsBoundStillCounts) {
  write_token("t");
  // Answers after a pause well inside the probe's bound.
  FakeAgent slow(socket_path(), [](const std::string&) {
    std::this_thread::sleep_for(100ms);
    return Reply{"{\"ok\":true}\n"};
  });
  auto run = start_run(AgentStartOptions{});
  EXPECT_EQ(outcome(run), "<ok>");
  EXPECT_EQ(starts(false), "") << "an answering agent is not started again";
}

// The reason a failed agent leaves ends the run with it, escaped, as soon as it is there; a
// reason from an earlier start, or one that is no file of this user, is never taken.
TEST_F(AgentStartTest, TheReasonTheAgentLeftEndsTheRunWithIt) {
  const std::string reason_file = dir_.file(shared::agent_reason_file_name("tester"));
  env_.set("BRENVO_TEST_AGENT_REASON_FILE", reason_file);
  AgentStartOptions options;
  options.wait_ms = 10;
  {
    dir_.write(shared::agent_reason_file_name("tester"), "left by an earlier start");
    auto run = start_run(options);
    EXPECT_EQ(outcome(run), kDidNotStart) << "the stand-in left none this time";
  }
  env_.set("BRENVO_TEST_AGENT_REASON",
           "cannot use the data folder /x: Not a directory (os error 20)\n\x1b[2J");
  {
    auto run = start_run(options);
    EXPECT_EQ(outcome(run),
              std::string(kDidNotStart) +
                  ": cannot use the data folder /x: Not a directory (os error 20)\\x0a\\x1b[2J");
  }
  {
    // A link in the reason's place is not followed.
    dir_.write("elsewhere", "not the agent's");
    env_.set("BRENVO_TEST_AGENT_REASON", "");
    ASSERT_EQ(::unlink(reason_file.c_str()), 0);
    ASSERT_EQ(::symlink(dir_.file("elsewhere").c_str(), reason_file.c_str()), 0);
    auto run = start_run(options);
    EXPECT_EQ(outcome(run), kDidNotStart);
  }
  {
    // Without a runtime folder the reason is in the temporary folder.
    dir_.write("not-a-folder", "");
    const std::string temp = dir_.file("tmp");
    ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
    env_.set("XDG_RUNTIME_DIR", dir_.file("not-a-folder"));
    env_.set("TMPDIR", temp);
    env_.set("BRENVO_TEST_AGENT_REASON", "cannot use the runtime folder");
    env_.set("BRENVO_TEST_AGENT_REASON_FILE",
             temp + "/" + shared::agent_reason_file_name("tester"));
    auto run = start_run(options);
    EXPECT_EQ(outcome(run), std::string(kDidNotStart) + ": cannot use the runtime folder");
  }
}

}  // namespace
}  // namespace brenvo::core_client::testing
