#pragma once
// The sub-commands of brenvo-cmd. Each takes the arguments after its name and gives a JSON
// answer or an error text; main prints either one the same way for all of them.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "shared/error.hpp"
#include "shared/json.hpp"

namespace brenvo::tools {

struct SubCommand {
  std::string_view name;
  std::string_view arguments;  // for the usage text
  std::size_t min_args;
  std::size_t max_args;
  shared::Result<shared::Json> (*run)(std::span<const std::string> args);
};

// agent METHOD [PARAMS-JSON]: one request to the local agent.
shared::Result<shared::Json> run_agent(std::span<const std::string> args);

// invoke COMMAND [ARGS-JSON]: one host command through the dispatcher, with the real
// platform services and no tray.
shared::Result<shared::Json> run_invoke(std::span<const std::string> args);

}  // namespace brenvo::tools
