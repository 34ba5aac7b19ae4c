/*
 * Runs the agent-facing and link commands as detached tasks. Each `start_` function moves the
 * arguments into a body closure and hands it, with the responder, to `spawn_command`. That answers
 * with the body's result, or with the text of any `std::exception` the body throws. `core` passes
 * only allow-listed methods on to the agent. `open_link` maps a fixed link kind to an address from
 * the agent, checks that address and hands it to the injected opener.
 */
#include "commands/task_commands.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include "commands/arguments.hpp"
#include "commands/link_address.hpp"
#include "core_client/agent_request.hpp"
#include "core_client/agent_start.hpp"
#include "i18n/messages.hpp"
#include "runtime/runtime.hpp"

namespace brenvo::commands {
namespace {

// Compared whole against the method name, so a prefix or a case variant of an entry is refused.
constexpr std::array<std::string_view, 22> kAgentMethodAllowList = {
    "status",         "pause",          "resume",         "device",         "enroll",
    "signout",        "wallets",        "estimate",       "earnings",       "reconnect",
    "settings.get",   "settings.set",   "signin.start",   "signin.reset",   "benchmark.now",
    "signin.status",  "enroll.cancel",  "hw_consent.get", "hw_consent.set", "device.control",
    "recovery.prove", "identity.repair"};

// The kinds that `open_link` accepts; any other kind is refused before the agent is asked
// anything.
constexpr std::array<std::string_view, 10> kLinkKinds = {
    "earn",    "trust",   "signin",    "wallet",         "verify",
    "devices", "recover", "dashboard", "acceptable_use", "contributor_agreement"};

// Runs one command's body as a task; whatever goes wrong inside, the call gets an answer.
void spawn_command(Responder responder, std::function<asio::awaitable<Answer>()> body) {
  runtime::spawn_detached(
      [](Responder r, std::function<asio::awaitable<Answer>()> b) -> asio::awaitable<void> {
        try {
          // A throw from the body, including from the awaited agent calls, lands in the catch
          // below and still yields an answer; a second answer would be dropped by `Responder`.
          r.answer(co_await b());
        } catch (const std::exception& e) {
          r.answer(shared::fail(e.what()));
        }
      }(std::move(responder), std::move(body)));
}

asio::awaitable<Answer> core_body(Json args) {
  auto method = read_string(args, "core", "method");
  if (!method) co_return method.error();
  // A missing `params` member is sent as null; `params` is read before the allow-list check but is
  // passed on only for an allowed method.
  Json params = read_optional(args, "params");
  if (!agent_method_allowed(method.value())) {
    co_return shared::fail(i18n::tv("error.methodNotAllowed", {{"method", method.value()}}));
  }
  co_return co_await core_client::send_agent_request(method.value(), std::move(params));
}

asio::awaitable<Answer> ensure_core_body() {
  auto started = co_await core_client::ensure_agent_running();
  if (!started) co_return started.error();
  co_return Json(nullptr);
}

// The address of a link kind, from the agent's current answers.
asio::awaitable<shared::Result<std::string>> link_address(const std::string& kind) {
  // `signin` takes its address from `signin.status`'s `verification_uri_complete`, not from the
  // links in `status`.
  if (kind == "signin") {
    auto status = co_await core_client::send_agent_request("signin.status", nullptr);
    if (!status) co_return status.error();
    const Json& v = status.value();
    if (v.is_object()) {
      const auto it = v.find("verification_uri_complete");
      if (it != v.end() && it->is_string()) co_return it->get<std::string>();
    }
    co_return shared::fail(i18n::t("error.noSignin"));
  }
  auto status = co_await core_client::send_agent_request("status", nullptr);
  if (!status) co_return status.error();
  // For example, kind `earn` looks up `/links/earn` in the status answer; the kind was already
  // matched against `kLinkKinds`, so no `/` or `~` inside it can change the pointer.
  const Json::json_pointer pointer("/links/" + kind);
  const Json& v = status.value();
  if (v.contains(pointer) && v.at(pointer).is_string()) {
    co_return v.at(pointer).get<std::string>();
  }
  co_return shared::fail(i18n::t("error.linkUnavailable"));
}

asio::awaitable<Answer> open_link_body(
    Json args, std::function<shared::Result<void>(const std::string&)> open_uri) {
  auto kind = read_string(args, "open_link", "kind");
  if (!kind) co_return kind.error();
  if (std::find(kLinkKinds.begin(), kLinkKinds.end(), kind.value()) == kLinkKinds.end()) {
    co_return shared::fail(i18n::t("error.unknownLink"));
  }
  auto address = co_await link_address(kind.value());
  if (!address) co_return address.error();
  // The agent's address is checked before opening, and the opener gets the normalised href, not
  // the agent's raw text.
  auto checked = check_link_address(address.value());
  if (!checked) co_return checked.error();
  auto opened = open_uri(checked.value());
  if (!opened) co_return opened.error();
  co_return Json(nullptr);
}

}  // namespace

std::span<const std::string_view> agent_method_allow_list() {
  return kAgentMethodAllowList;
}

bool agent_method_allowed(std::string_view method) {
  return std::find(kAgentMethodAllowList.begin(), kAgentMethodAllowList.end(), method) !=
         kAgentMethodAllowList.end();
}

void start_core(CommandCall call) {
  // `args` is moved into the closure, so the task owns its own copy after the dispatcher has
  // returned.
  spawn_command(std::move(call.responder),
                [args = std::move(call.args)]() { return core_body(args); });
}

void start_ensure_core(CommandCall call) {
  spawn_command(std::move(call.responder), []() { return ensure_core_body(); });
}

void start_open_link(CommandCall call,
                     std::function<shared::Result<void>(const std::string&)> open_uri) {
  spawn_command(std::move(call.responder),
                [args = std::move(call.args), open = std::move(open_uri)]() {
                  // The opener is captured by value, so it stays usable for the whole life of the
                  // task.
                  return open_link_body(args, open);
                });
}

}  // namespace brenvo::commands
