/*
 * Builds the real `HostServices`: an autostart entry that starts this executable with
 * `--background`, the desktop link opener, and update commands that share one read-only
 * `UpdateContext`. Each update command copies that context into its own detached task together
 * with the responder. This way the task can keep running, and answer, after the dispatcher's call
 * has returned.
 */
#include "commands/host_services.hpp"

#include <cstdlib>

#include "commands/build_info.hpp"
#include "config/app_package_info.hpp"
#include "platform/link_opener.hpp"
#include "platform/paths.hpp"
#include "runtime/runtime.hpp"
#include "shared/build_identity.hpp"
#include "updater/install_failure.hpp"
#include "updater/update_commands.hpp"

namespace brenvo::commands {
namespace {

updater::UpdateContext update_context(std::vector<std::string> program_args,
                                      std::function<void()> cleanup,
                                      std::function<void(int)> exit_program) {
  updater::UpdateContext context;
  context.running_version = std::string(config::app_package_info().version_text);
  const Json info = build_info_value();
  // The channel is taken only when the build description holds a string there; otherwise the
  // context keeps its default channel.
  if (info.contains("channel") && info["channel"].is_string()) {
    context.channel = info["channel"].get<std::string>();
  }
  context.install_kind = updater::installed_kind();
  context.program_arguments = std::move(program_args);
  context.cleanup = std::move(cleanup);
  context.exit_program = std::move(exit_program);
  return context;
}

}  // namespace

HostServices make_host_services(std::vector<std::string> program_args,
                                std::function<void()> cleanup,
                                std::function<void(int)> exit_program) {
  HostServices services;
  auto own = platform::own_executable_path();
  services.autostart = std::make_shared<platform::AutostartService>(
      std::string(shared::kAppId), std::string(shared::kProductName),
      own ? own.value() : std::string(), "--background");
  services.open_uri = &platform::open_uri;

  // Made once and shared by the three update lambdas; the `shared_ptr` keeps it alive for as long
  // as any of them exists.
  auto context = std::make_shared<const updater::UpdateContext>(
      update_context(std::move(program_args), std::move(cleanup), std::move(exit_program)));
  services.check_update = [context](Responder responder) {
    runtime::spawn_detached([](Responder r, updater::UpdateContext c) -> asio::awaitable<void> {
      r.answer(co_await updater::check_update(std::move(c)));
    }(std::move(responder), *context));
  };
  services.install_update = [context](Responder responder) {
    runtime::spawn_detached([](Responder r, updater::UpdateContext c) -> asio::awaitable<void> {
      // Success means the installer runs and the program is ending: no answer then.
      auto installed = co_await updater::install_update(std::move(c));
      if (!installed) r.answer(installed.error());
    }(std::move(responder), *context));
  };
  // `own` is captured by value as a string, empty when the path was unknown.
  services.update_report = [context, own = own ? own.value() : std::string()] {
    // Any install kind other than `archive`, no install folder, or no recorded failure all answer
    // null.
    if (context->install_kind != updater::InstallKind::archive) return Json(nullptr);
    const auto folder = updater::install_folder_of(own);
    if (!folder) return Json(nullptr);
    const auto failure = updater::take_install_failure(*folder);
    if (!failure) return Json(nullptr);
    return Json(updater::install_failure_text(*failure, context->running_version));
  };
  return services;
}

}  // namespace brenvo::commands
