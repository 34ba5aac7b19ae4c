#include "app_main.hpp"

#include <cstdio>
#include <cstdlib>

#include "app_hooks.hpp"
#include "commands/dispatcher.hpp"
#include "config/app_context.hpp"
#include "config/app_package_info.hpp"
#include "config/window_icon_decoder.hpp"
#include "fatal.hpp"
#include "launch_flags.hpp"
#include "shell.hpp"

namespace brenvo::main {
namespace {

void on_second_instance(AppHandle& app, const std::vector<std::string>& /*arguments*/,
                        const std::string& /*working_folder*/) {
  show_main_window(app);
  // What the second start was given changes nothing, "--background" included.
}

// "--help" and "--version" print and end here, before the display, the bus or the lock is
// touched, so they answer alike whether or not a copy runs.
void answer_print_request(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const PrintRequest request = print_request(arguments);
  if (request == PrintRequest::none) return;
  const config::AppPackageInfo& package = config::app_package_info();
  const std::string text = request == PrintRequest::help
                               ? usage_text()
                               : version_text(package.name, package.version_text);
  static_cast<void>(std::fwrite(text.data(), 1, text.size(), stdout));
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

void register_services(ShellBuilder& builder) {
  builder.single_instance(&on_second_instance)
      .link_opener()
      .updater()
      .autostart({std::string(kBackgroundFlag)})
      .command_handler(&commands::handle_invoke)
      .setup_hook(&setup_app)
      .window_event_hook(&handle_window_close);
}

void app_main(int argc, char** argv) {
  answer_print_request(argc, argv);
  ShellBuilder builder;
  register_services(builder);

  // Desktops here scale window icons themselves: the fallback size serves them all.
  config::AppContext context =
      config::build_app_context(config::page_asset_table(), config::load_default_window_icon(0));

  auto shell = builder.build(std::move(context), argc, argv);
  if (!shell) fatal(shell.error().text);
  const int code = shell.value()->run();
  // Tasks still in flight are abandoned: nothing waits for them.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace brenvo::main
