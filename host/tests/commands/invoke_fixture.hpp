/*
 * Sets up each command test with its data, runtime and config folders inside a fresh temporary
 * folder, a control token file, and host services whose link opener only records addresses in
 * opened_. invoke sends one named command through handle_invoke and waits for the responder's
 * first answer. It then turns that answer into text with outcome, so tests compare plain strings.
 */
#pragma once
// Calls through the dispatcher as the window shell will, waiting for the one answer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "commands/bridge_texts.hpp"
#include "commands/dispatcher.hpp"
#include "i18n/locales.hpp"
#include "platform/paths.hpp"
#include "support/test_support.hpp"

namespace brenvo::commands::testing {

using brenvo::testing::EnvScope;
using brenvo::testing::FakeAgent;
using brenvo::testing::Reply;
using brenvo::testing::TempFolder;

// The answer's JSON text, or "error: <text>"; "unhandled" when the dispatcher refused it.
inline std::string outcome(const Answer& a) {
  return a.ok() ? shared::to_compact_json(a.value()) : "error: " + a.error().text;
}

class InvokeTest : public ::testing::Test {
 protected:
  InvokeTest() {
    env_.set("QUOR_DATA_DIR", dir_.path());
    env_.set("XDG_RUNTIME_DIR", dir_.path());
    env_.set("XDG_CONFIG_HOME", dir_.file("config"));
    env_.set("USERNAME", "tester");
    dir_.write("control.token", "secret\n");
    services_ = make_host_services(
        {}, [] {}, [](int) {});
    opened_ = std::make_shared<std::vector<std::string>>();
    // The lambda holds its own copy of the shared pointer, so the recorded list stays alive
    // whichever copy of services_ calls it, and tests read the same list through opened_.
    services_.open_uri = [opened = opened_](const std::string& uri) -> shared::Result<void> {
      opened->push_back(uri);
      return {};
    };
  }
  // Puts the locale back to index 0, so a test that switches language does not carry it into the
  // next test.
  ~InvokeTest() override { i18n::set_current_locale(0); }

  std::string invoke(const std::string& name, const shared::Json& args = shared::Json::object()) {
    std::promise<Answer> answered;
    auto future = answered.get_future();
    auto count = std::make_shared<std::atomic<int>>(0);
    CommandCall call{name, args, Responder([&answered, count](Answer a) {
                       // Only the first answer fulfils the promise; calling set_value a second
                       // time on the same promise would throw.
                       if (count->fetch_add(1) == 0) answered.set_value(std::move(a));
                     })};
    if (!handle_invoke(std::move(call), services_)) return "unhandled";
    // Gives up after 30 seconds and reports "no answer" instead of blocking the test run.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "no answer";
    return outcome(future.get());
  }

  static std::string socket_path() { return platform::agent_socket_path(); }

  TempFolder dir_;
  EnvScope env_;
  HostServices services_;
  std::shared_ptr<std::vector<std::string>> opened_;
};

}  // namespace brenvo::commands::testing
