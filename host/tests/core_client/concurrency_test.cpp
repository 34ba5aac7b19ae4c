// Many requests at once, each on its own connection, each getting its own answer.
#include <latch>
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

}  // namespace
}  // namespace brenvo::core_client::testing
