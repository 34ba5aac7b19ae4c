/*
 * Runs one host command through the dispatcher and waits for its answer. Optional JSON arguments
 * default to an empty object, and the services are built with no tray. The command answers through
 * a responder that fulfils a promise, and this function blocks on the matching future. A name the
 * dispatcher does not handle fails at once with the dispatcher's own unknown-command text.
 */
#include <cstdio>
#include <cstdlib>
#include <future>

#include "commands/bridge_texts.hpp"
#include "commands/dispatcher.hpp"
#include "sub_commands.hpp"

namespace brenvo::tools {

shared::Result<shared::Json> run_invoke(std::span<const std::string> args) {
  shared::Json call_args = shared::Json::object();
  if (args.size() > 1) {
    auto parsed = shared::parse_json(args[1]);
    if (!parsed) return parsed.error();
    call_args = std::move(parsed.value());
  }
  // No tray here; an installed update ends this process as it would end the program.
  commands::HostServices services = commands::make_host_services(
      {}, [] {},
      [](int code) {
        // std::_Exit skips the stream flushing that exit performs, so buffered output is flushed
        // here first or it would be lost.
        std::fflush(nullptr);
        std::_Exit(code);
      });
  std::promise<commands::Answer> answered;
  auto answer = answered.get_future();
  commands::CommandCall call{
      args[0], std::move(call_args),
      commands::Responder([&answered](commands::Answer a) { answered.set_value(std::move(a)); })};
  if (!commands::handle_invoke(std::move(call), services)) {
    return shared::fail(commands::unknown_command_text(args[0]));
  }
  // Blocks until the responder passed in the call has set the promise; `answered` lives on this
  // frame until then.
  return answer.get();
}

}  // namespace brenvo::tools
