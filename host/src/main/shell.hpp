#pragma once
// The program's thin window shell: the services and hooks the start-up registers, in the
// order it registers them, and the application built from them and the configuration.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_handle.hpp"
#include "app_hooks.hpp"
#include "commands/host_services.hpp"
#include "config/app_context.hpp"
#include "shared/error.hpp"

namespace brenvo::main {

using SecondInstanceHandler =
    std::function<void(AppHandle&, std::vector<std::string> arguments, std::string working_folder)>;
using CommandHandler = std::function<bool(commands::CommandCall, commands::HostServices&)>;
using SetupHook = std::function<shared::Result<void>(AppHandle&)>;
using WindowEventHook = std::function<WindowEventOutcome(AppHandle&, WindowHandle&, WindowEvent)>;

// What each registration was, in the order made: the shell starts its services in this order.
enum class Registration {
  single_instance,
  link_opener,
  updater,
  autostart,
  command_handler,
  setup_hook,
  window_event_hook,
};

class Shell;

class ShellBuilder {
 public:
  ShellBuilder& single_instance(SecondInstanceHandler on_second_instance);
  ShellBuilder& link_opener();
  ShellBuilder& updater();
  ShellBuilder& autostart(std::vector<std::string> arguments);
  ShellBuilder& command_handler(CommandHandler handler);
  ShellBuilder& setup_hook(SetupHook hook);
  ShellBuilder& window_event_hook(WindowEventHook hook);

  const std::vector<Registration>& registrations() const { return order_; }

  // Claims the single instance first: a second start hands its command line over and the
  // process ends here with 0. Then the other services start, in registration order.
  shared::Result<std::unique_ptr<Shell>> build(config::AppContext context, int argc, char** argv);

  // What was registered; the shell that build() makes reads it.
  std::vector<Registration> order_;
  SecondInstanceHandler on_second_instance_;
  std::vector<std::string> autostart_arguments_;
  CommandHandler command_handler_;
  SetupHook setup_hook_;
  WindowEventHook window_event_hook_;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs the event loop on this thread: creates the window "main" hidden, calls the setup
  // hook, and gives the loop's exit code once it ends.
  virtual int run() = 0;
};

}  // namespace brenvo::main
