#pragma once
// A folder that is both the agent's data folder and the runtime folder, a token file in
// it, and requests run to completion on the shared runtime.
#include <gtest/gtest.h>

#include <string>

#include "core_client/agent_request.hpp"
#include "platform/paths.hpp"
#include "runtime/runtime.hpp"
#include "support/test_support.hpp"

namespace brenvo::core_client::testing {

using brenvo::testing::EnvScope;
using brenvo::testing::FakeAgent;
using brenvo::testing::Reply;
using brenvo::testing::TempFolder;

inline constexpr const char* kNotRunning = "The Brenvo Compute agent is not running";
inline constexpr const char* kClosed = "The Brenvo Compute agent closed the connection";
inline constexpr const char* kAgentError = "The Brenvo Compute agent reported an error";
inline constexpr const char* kOtherAnswer = "The Brenvo Compute agent answered another request";

class CoreClientTest : public ::testing::Test {
 protected:
  CoreClientTest() {
    env_.set("QUOR_DATA_DIR", dir_.path());
    env_.set("XDG_RUNTIME_DIR", dir_.path());
    env_.set("USERNAME", "tester");
  }

  void write_token(const std::string& content) const { dir_.write("control.token", content); }

  static std::string socket_path() { return platform::agent_socket_path(); }

  static shared::Result<Json> request(std::string method, Json params = nullptr,
                                      RequestLimits limits = {}) {
    return runtime::run_blocking(send_agent_request(std::move(method), std::move(params), limits));
  }

  TempFolder dir_;
  EnvScope env_;
};

// The error text, or "<ok>" for a success, so a failed check shows what came back.
inline std::string error_of(const shared::Result<Json>& r) {
  return r.ok() ? "<ok " + r.value().dump() + ">" : r.error().text;
}

}  // namespace brenvo::core_client::testing
