#include "shell.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core_client/agent_request.hpp"
#include "fatal.hpp"
#include "instance_lock.hpp"
#include "launch_flags.hpp"
#include "main_window.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "report.hpp"
#include "runtime/runtime.hpp"
#include "shared/build_identity.hpp"
#include "tray_menu_state.hpp"

namespace brenvo::main {

ShellBuilder& ShellBuilder::single_instance(SecondInstanceHandler on_second_instance) {
  order_.push_back(Registration::single_instance);
  on_second_instance_ = std::move(on_second_instance);
  return *this;
}
ShellBuilder& ShellBuilder::link_opener() {
  order_.push_back(Registration::link_opener);
  return *this;
}
ShellBuilder& ShellBuilder::updater() {
  order_.push_back(Registration::updater);
  return *this;
}
ShellBuilder& ShellBuilder::autostart(std::vector<std::string> arguments) {
  order_.push_back(Registration::autostart);
  autostart_arguments_ = std::move(arguments);
  return *this;
}
ShellBuilder& ShellBuilder::command_handler(CommandHandler handler) {
  order_.push_back(Registration::command_handler);
  command_handler_ = std::move(handler);
  return *this;
}
ShellBuilder& ShellBuilder::setup_hook(SetupHook hook) {
  order_.push_back(Registration::setup_hook);
  setup_hook_ = std::move(hook);
  return *this;
}
ShellBuilder& ShellBuilder::window_event_hook(WindowEventHook hook) {
  order_.push_back(Registration::window_event_hook);
  window_event_hook_ = std::move(hook);
  return *this;
}

namespace {

template <class F>
GCallback callback(F* f) {
  return reinterpret_cast<GCallback>(f);
}

// How long a second start waits for the running instance to take its command line. The
// outcome does not matter to it: it ends with 0 either way.
constexpr guint kHandOverSeconds = 10;

[[noreturn]] void end_second_start() {
  std::fflush(nullptr);
  std::_Exit(0);
}

// A second start: wake the running instance, then end, also when it does not answer in
// time. Only the program path goes along: the second start's arguments change nothing, and
// GLib would otherwise act on options of its own among them (--gapplication-service).
[[noreturn]] void hand_over_and_end(GApplication* app, char** argv) {
  g_timeout_add_seconds(
      kHandOverSeconds, [](gpointer) -> gboolean { end_second_start(); }, nullptr);
  char* program_only[] = {argv[0], nullptr};
  static_cast<void>(g_application_run(app, argv[0] != nullptr ? 1 : 0, program_only));
  end_second_start();
}

// True when another process holds the application's name on the session bus: a running
// instance, even one too busy or stopped to answer. Asks the bus itself, never that process.
bool name_held_by_another_process() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", std::string(shared::kAppId).c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned != FALSE;
}

bool lock_held_by_another_process() {
  auto lock = InstanceLock::try_claim();
  return lock && !lock.value();
}

// The startup notification this start was given by its launcher, read before GTK takes it
// out of the environment: a start that wakes the running copy hands it over.
WakeRequest startup_notification_from_environment() {
  WakeRequest request;
  if (auto id = platform::env_text("DESKTOP_STARTUP_ID")) request.startup_id = *id;
  if (auto token = platform::env_text("XDG_ACTIVATION_TOKEN")) request.activation_token = *token;
  return request;
}

// What GtkApplication does with the startup notification that a start hands over the bus:
// the display takes it, so that showing the window activates it with the launch's time and
// ending the notification ends that one.
void take_startup_notification(const WakeRequest& request) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display) && !request.startup_id.empty()) {
    gdk_x11_display_set_startup_notification_id(display, request.startup_id.c_str());
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    const std::string& token =
        request.activation_token.empty() ? request.startup_id : request.activation_token;
    if (!token.empty()) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
  }
#endif
}

// Without a display this start cannot be the running instance, but it can still hand its
// command line to one. Returns only when there is none to hand it to.
void hand_over_without_display(char** argv, const WakeRequest& startup) {
  GApplication* app =
      g_application_new(std::string(shared::kAppId).c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  GError* error = nullptr;
  const bool registered = g_application_register(app, nullptr, &error);
  g_clear_error(&error);
  if (registered && g_application_get_is_remote(app)) hand_over_and_end(app, argv);
  if (!registered && name_held_by_another_process()) end_second_start();
  g_object_unref(app);
  // A running copy without the bus holds the lock in the runtime folder.
  if (lock_held_by_another_process()) {
    InstanceLock::wake_holder(startup);
    end_second_start();
  }
}

std::vector<std::string> command_line_arguments(GApplicationCommandLine* command_line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i)
    arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  g_strfreev(argv);
  return arguments;
}

class GtkShell final : public Shell, public AppHandle {
 public:
  GtkShell(ShellBuilder registered, config::AppContext context, std::vector<std::string> args,
           bool automation, WakeRequest startup)
      : registered_(std::move(registered)),
        context_(std::move(context)),
        arguments_(std::move(args)),
        automation_(automation),
        startup_(std::move(startup)) {}

  ~GtkShell() override {
    if (app_ != nullptr) g_object_unref(app_);
  }

  // Step one of the build: the single-instance claim. False: this start handed over.
  shared::Result<bool> claim_instance(char** argv) {
    GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    if (automation_) {
      // WebDriver starts its own copy; it must not forward to a running one.
      flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    }
    app_ = gtk_application_new(std::string(shared::kAppId).c_str(), flags);
    g_signal_connect(app_, "command-line", callback(&on_command_line), this);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
      std::string text = error != nullptr ? error->message : "cannot register the application";
      g_clear_error(&error);
      // A running instance that does not answer (busy, stopped) makes the registration time
      // out; this start still ends as a second start.
      if (!automation_ && name_held_by_another_process()) return false;
      return shared::fail(text);
    }
    if (g_application_get_is_remote(G_APPLICATION(app_))) {
      hand_over_and_end(G_APPLICATION(app_), argv);
    }
    if (!automation_) {
      // Without a session bus GLib runs every start as the primary, and a running copy that
      // has none is not on the bus: the lock in the runtime folder keeps a second copy from
      // running beside the first in either case.
      // A lock that cannot be held keeps no second copy out: this start does not run on.
      auto lock = InstanceLock::try_claim();
      if (!lock) return lock.error();
      if (!lock.value()) {
        InstanceLock::wake_holder(startup_);
        return false;
      }
      lock_.emplace(std::move(*lock.value()));
      // A wake carries no command line: a second start's arguments change nothing.
      auto listening = lock_->listen([this](const WakeRequest& request) {
        take_startup_notification(request);
        if (registered_.on_second_instance_) registered_.on_second_instance_(*this, {}, "");
        // As GtkApplication does after a command line: the launcher's notification ends
        // once the window shows.
        if (!request.startup_id.empty() || !request.activation_token.empty()) {
          gdk_notify_startup_complete();
        }
      });
      if (!listening) return listening.error();
    }
    return true;
  }

  // The services after the single instance, in registration order.
  void start_services() {
    // The link opener and the updater come with the host services, on their defaults.
    // The installer gets the program's own arguments, without the program path.
    std::vector<std::string> program_args(arguments_.begin() + (arguments_.empty() ? 0 : 1),
                                          arguments_.end());
    services_ = commands::make_host_services(
        std::move(program_args), [] {},
        [this](int) {
          // Called from the updater's task once the installer runs: end with 0 on the loop
          // thread, always queued there (g_main_context_invoke could run it on this thread).
          g_idle_add(
              [](gpointer data) -> gboolean {
                static_cast<GtkShell*>(data)->exit(0);
                return G_SOURCE_REMOVE;
              },
              this);
        });
    // The start-at-sign-in entry starts the program with the registered argument.
    if (!registered_.autostart_arguments_.empty()) {
      auto own = platform::own_executable_path();
      services_.autostart = std::make_shared<platform::AutostartService>(
          std::string(shared::kAppId), std::string(shared::kProductName),
          own ? own.value() : std::string(), registered_.autostart_arguments_.front());
    }
  }

  int run() override {
    running_ = true;
    const int status = g_application_run(G_APPLICATION(app_), 0, nullptr);
    running_ = false;
    return exit_code_.value_or(status);
  }

  // AppHandle
  const std::vector<std::string>& arguments() const override { return arguments_; }
  const std::optional<config::DefaultWindowIcon>& default_window_icon() const override {
    return context_.default_window_icon;
  }
  WindowHandle* find_window(std::string_view label) override {
    if (window_ && window_->label() == label) return window_.get();
    return nullptr;
  }
  shared::Result<std::unique_ptr<TrayIcon>> build_tray_icon(TrayIconSettings settings) override {
    return TrayIcon::build(std::move(settings));
  }
  void manage(std::unique_ptr<TrayMenuState> state) override {
    tray_ = std::move(state);
    services_.tray = tray_.get();
  }
  void exit(int code) override {
    exit_code_ = code;
    if (!running_) {
      std::fflush(nullptr);
      std::_Exit(code);
    }
    g_application_quit(G_APPLICATION(app_));
  }
  void spawn_detached(asio::awaitable<void> task) override {
    runtime::spawn_detached(std::move(task));
  }
  TrayPresence& tray_presence() override { return tray_presence_; }
  void report(std::string_view line) override { main::report(line); }
  void spawn_agent_request(std::string method, shared::Json params) override {
    runtime::spawn_detached([](std::string m, shared::Json p) -> asio::awaitable<void> {
      static_cast<void>(co_await core_client::send_agent_request(std::move(m), std::move(p)));
    }(std::move(method), std::move(params)));
  }

 private:
  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (g_application_command_line_get_is_remote(command_line)) {
      const gchar* cwd = g_application_command_line_get_cwd(command_line);
      if (self->registered_.on_second_instance_) {
        self->registered_.on_second_instance_(*self, command_line_arguments(command_line),
                                              cwd != nullptr ? cwd : "");
      }
      return 0;
    }
    if (!self->started_) {
      self->started_ = true;
      self->start();
    }
    return 0;
  }

  // The event loop is ready: the window "main", hidden, then the setup hook.
  void start() {
    const config::BuiltInConfig& config = *context_.config;
    const config::MainWindowSettings* settings = config::find_window(config, kMainWindowLabel);
    if (settings == nullptr) fatal("the window main is not configured");

    MainWindowOptions options;
    options.settings = settings;
    options.pages = context_.pages;
    options.policy = &config.security;
    options.icon = context_.default_window_icon ? &*context_.default_window_icon : nullptr;
    const std::string data = platform::user_data_folder();
    if (!data.empty()) {
      options.data_folder = platform::join_path(data, shared::kAppId);
      options.cache_folder = platform::join_path(g_get_user_cache_dir(), shared::kAppId);
    }
    options.application = app_;
    options.automation = automation_;
    options.product_name = std::string(config.product_name);
    options.version = std::string(config.version);
    options.on_command = [this](commands::CommandCall call) {
      return registered_.command_handler_ &&
             registered_.command_handler_(std::move(call), services_);
    };
    options.on_close_request = [this](WindowHandle& window) {
      return registered_.window_event_hook_ &&
             registered_.window_event_hook_(*this, window, WindowEvent::close_requested).veto;
    };
    options.on_automation_close = [this] { exit(0); };
    auto window = MainWindow::create(std::move(options));
    if (!window) fatal(window.error().text);
    window_ = std::move(window.value());

    // The program lives in the tray: a hidden window does not end it, only quit does.
    g_application_hold(G_APPLICATION(app_));
    if (registered_.setup_hook_) {
      auto setup = registered_.setup_hook_(*this);
      if (!setup) fatal(setup.error().text);
    }
  }

  ShellBuilder registered_;
  config::AppContext context_;
  std::vector<std::string> arguments_;
  bool automation_ = false;
  WakeRequest startup_;
  GtkApplication* app_ = nullptr;
  std::optional<InstanceLock> lock_;
  commands::HostServices services_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<TrayMenuState> tray_;
  TrayPresence tray_presence_;
  std::optional<int> exit_code_;
  bool started_ = false;
  bool running_ = false;
};

}  // namespace

shared::Result<std::unique_ptr<Shell>> ShellBuilder::build(config::AppContext context, int argc,
                                                           char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  const bool automation = automation_requested(platform::env_text(kAutomationVariable));
  WakeRequest startup = startup_notification_from_environment();
  // The window's class is the application id, the name of the desktop entry, so that
  // shells match the window with the entry.
  const std::string app_id(shared::kAppId);
  g_set_prgname(app_id.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    if (!automation) hand_over_without_display(argv, startup);
    return shared::fail("cannot open the display");
  }
  // GTK's start sets the class from the name, capitalised: set it again after it.
  gdk_set_program_class(app_id.c_str());
  auto shell = std::make_unique<GtkShell>(*this, std::move(context), arguments, automation,
                                          std::move(startup));
  auto claimed = shell->claim_instance(argv);
  if (!claimed) return claimed.error();
  if (!claimed.value()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  shell->start_services();
  return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace brenvo::main
