/*
 * Runs the agent sub-command: args[0] names the method, and an optional args[1] is parsed as JSON
 * params (null otherwise). The call then blocks until the agent answers.
 */
#include "core_client/agent_request.hpp"
#include "runtime/runtime.hpp"
#include "sub_commands.hpp"

namespace brenvo::tools {

shared::Result<shared::Json> run_agent(std::span<const std::string> args) {
  shared::Json params = nullptr;
  if (args.size() > 1) {
    auto parsed = shared::parse_json(args[1]);
    if (!parsed) return parsed.error();
    params = std::move(parsed.value());
  }
  return runtime::run_blocking(core_client::send_agent_request(args[0], std::move(params)));
}

}  // namespace brenvo::tools
