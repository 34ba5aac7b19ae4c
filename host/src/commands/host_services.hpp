#pragma once
// What the commands reach outside themselves: the tray (once the shell has made it), the
// start-at-sign-in service, the link opener and the updater's two commands.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_call.hpp"
#include "platform/autostart.hpp"
#include "shared/json.hpp"

namespace brenvo::commands {

enum class TrayItem { open, pause, resume, quit };

// Implemented by the window shell; used on the event-loop thread only.
class TrayLabels {
 public:
  virtual ~TrayLabels() = default;
  // Each returns false when the change failed; the caller goes on regardless.
  virtual bool set_item_text(TrayItem item, const std::string& text) = 0;
  virtual bool set_tooltip(const std::string& text) = 0;
  // The menu reads right to left (the page's language is Arabic).
  virtual bool set_right_to_left(bool right_to_left) = 0;
};

struct HostServices {
  // Absent until the shell has built its tray, and in tools and tests.
  TrayLabels* tray = nullptr;
  std::shared_ptr<const platform::AutostartService> autostart;
  // Hands a checked address to the desktop; may block briefly, runs in a task.
  std::function<shared::Result<void>(const std::string&)> open_uri;
  // The update commands' bodies; each answers through the responder or ends the program.
  std::function<void(Responder)> check_update;
  std::function<void(Responder)> install_update;
  // What a failed update's installer reported for this start, in the current language, once;
  // null when there is nothing to tell.
  std::function<shared::Json()> update_report;
};

// The real services: the autostart entry for this program, GIO's link opener, and the
// updater with the built-in settings. `program_args` go to an update's installer;
// `cleanup` runs before an update ends the program through `exit_program`.
HostServices make_host_services(std::vector<std::string> program_args,
                                std::function<void()> cleanup,
                                std::function<void(int)> exit_program);

}  // namespace brenvo::commands
