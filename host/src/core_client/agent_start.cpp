#include "core_client/agent_start.hpp"

#include <chrono>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core_client/agent_request.hpp"
#include "i18n/messages.hpp"
#include "platform/agent_reason.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"

namespace brenvo::core_client {
namespace {

// Guards no data: it only keeps two runs from starting the agent side by side.
runtime::AsyncMutex& agent_start_lock() {
  static auto* lock = new runtime::AsyncMutex();  // never destroyed: tasks may outlive main
  return *lock;
}

asio::awaitable<bool> probe(const AgentStartOptions& options) {
  RequestLimits limits;
  limits.timeout = options.probe_timeout;
  auto answer = co_await send_agent_request("status", nullptr, limits);
  co_return answer.ok();
}

}  // namespace

asio::awaitable<shared::Result<void>> ensure_agent_running(AgentStartOptions options) {
  auto guard = co_await agent_start_lock().lock();
  if (co_await probe(options)) co_return shared::Result<void>{};

  auto own = platform::own_executable_path();
  if (!own) co_return own.error();
  const std::string& exe = own.value();
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos) co_return shared::fail(i18n::t("error.noAppFolder"));
  const std::string folder = slash == 0 ? "/" : exe.substr(0, slash);
  const std::string agent = platform::join_path(folder, "quor-core");

  // What the agent leaves from here on is this start's reason; an older one is not.
  platform::clear_agent_reason();
  if (auto started = platform::start_detached(agent, {}); !started) {
    co_return shared::fail(
        i18n::tv("error.agentStartFailed", {{"path", agent}, {"detail", started.error().text}}));
  }

  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (int attempt = 0; attempt < options.attempts; ++attempt) {
    timer.expires_after(std::chrono::milliseconds(options.wait_ms));
    co_await timer.async_wait(asio::use_awaitable);
    if (co_await probe(options)) co_return shared::Result<void>{};
    // An agent that has said why it does not serve will not answer: no need to wait further.
    if (auto reason = platform::read_agent_reason()) {
      co_return shared::fail(i18n::tv("error.agentDidNotStartBecause", {{"detail", *reason}}));
    }
  }
  co_return shared::fail(i18n::t("error.agentDidNotStart"));
}

}  // namespace brenvo::core_client
