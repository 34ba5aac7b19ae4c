// Many requests at once, each on its own connection, each getting its own answer.
#include <atomic>
#include <chrono>
#include <latch>
#include <optional>
#include <set>
#include <vector>

#include "client_fixture.hpp"
#include "shared/json.hpp"

namespace brenvo::core_client::testing {
namespace {

asio::awaitable<void> one_request(int n, shared::Result<Json>& slot, std::latch& done) {
  Json params = {{"n", n}};
  slot = co_await send_agent_request(std::string("echo"), std::move(params));
  done.count_down();
}

TEST_F(CoreClientTest, ConcurrentRequestsEachGetTheirOwnAnswer) {
  constexpr int kRequests = 100;
  write_token("t");
  // Echoes the request's params and id back as the result.
  FakeAgent agent(socket_path(), [](const std::string& line) {
    auto request = shared::parse_json(line);
    if (!request) return Reply{"{\"ok\":false,\"error\":\"bad request\"}\n"};
    const Json answer = {
        {"ok", true},
        {"result", {{"params", request.value()["params"]}, {"id", request.value()["id"]}}}};
    return Reply{answer.dump() + "\n"};
  });
  const std::uint64_t before = next_request_id_value();

  std::vector<shared::Result<Json>> results(kRequests, shared::fail("not run"));
  std::latch done(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    runtime::spawn_detached(one_request(i, results[static_cast<std::size_t>(i)], done));
  }
  done.wait();

  std::set<std::uint64_t> ids;
  for (int i = 0; i < kRequests; ++i) {
    const auto& r = results[static_cast<std::size_t>(i)];
    ASSERT_TRUE(r.ok()) << i << ": " << r.error().text;
    EXPECT_EQ(r.value()["params"]["n"], i);
    ids.insert(r.value()["id"].get<std::uint64_t>());
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kRequests)) << "two requests shared an id";
  EXPECT_EQ(*ids.begin(), before);
  EXPECT_EQ(*ids.rbegin(), before + kRequests - 1);
  EXPECT_EQ(next_request_id_value(), before + kRequests);
  EXPECT_EQ(agent.requests().size(), static_cast<std::size_t>(kRequests));
}

asio::awaitable<void> bounded_request(int n, std::chrono::milliseconds bound,
                                      shared::Result<Json>& slot, std::latch& done) {
  RequestLimits limits;
  limits.timeout = bound;
  Json params = {{"n", n}};
  slot = co_await send_agent_request(std::string("echo"), std::move(params), limits);
  done.count_down();
}

// All bounds are kept by one shared timer: a short bound that comes after a long one still
// ends its own request, and ends no other.
TEST_F(CoreClientTest, EachRequestKeepsItsOwnBound) {
  constexpr int kRequests = 40;
  write_token("t");
  // Odd requests are answered; even ones are held open without an answer.
  std::optional<FakeAgent> agent;
  agent.emplace(socket_path(), [](const std::string& line) {
    auto request = shared::parse_json(line);
    const int n = request ? request.value()["params"]["n"].get<int>() : 0;
    if (n % 2 == 0) return Reply{"", true};
    return Reply{"{\"ok\":true,\"result\":" + std::to_string(n) + "}\n"};
  });

  // A held request with a long bound goes first.
  shared::Result<Json> long_one = shared::fail("not run");
  std::latch long_done(1);
  runtime::spawn_detached(bounded_request(0, std::chrono::minutes(5), long_one, long_done));

  std::vector<shared::Result<Json>> results(kRequests, shared::fail("not run"));
  std::latch done(kRequests);
  for (int i = 1; i <= kRequests; ++i) {
    const auto bound = i % 2 == 0 ? std::chrono::milliseconds(100) : std::chrono::minutes(5);
    runtime::spawn_detached(
        bounded_request(i, bound, results[static_cast<std::size_t>(i - 1)], done));
  }
  done.wait();
  for (int i = 1; i <= kRequests; ++i) {
    const auto& r = results[static_cast<std::size_t>(i - 1)];
    if (i % 2 == 0) {
      ASSERT_FALSE(r.ok()) << i;
      EXPECT_EQ(r.error().text, "Connection timed out (os error 110)") << i;
    } else {
      ASSERT_TRUE(r.ok()) << i << ": " << r.error().text;
      EXPECT_EQ(r.value(), i);
    }
  }
  // The long one is still waiting for its answer: the short bounds did not end it.
  EXPECT_FALSE(long_done.try_wait());
  agent.reset();  // closes the held connection, which ends the long one
  long_done.wait();
  EXPECT_FALSE(long_one.ok());
}

}  // namespace
}  // namespace brenvo::core_client::testing
