#pragma once
// Start at sign-in through the desktop's autostart folder
// ($XDG_CONFIG_HOME/autostart/<app id>.desktop, else ~/.config/autostart/...).
#include <string>

#include "shared/error.hpp"

namespace brenvo::platform {

class AutostartService {
 public:
  // `program` is the program's own path; `argument` goes after it ("--background"). The
  // entry names the program by its launch_path (platform/paths.hpp).
  AutostartService(std::string app_id, std::string display_name, const std::string& program,
                   std::string argument);

  // Enabled: the entry exists and is not switched off (Hidden=true or
  // X-GNOME-Autostart-enabled=false).
  shared::Result<bool> is_enabled() const;
  // Writes the entry atomically, creating the folder when needed.
  shared::Result<void> enable() const;
  // Removes the entry; no entry is success.
  shared::Result<void> disable() const;

  // Where the entry lives; the folder is worked out at each call.
  std::string entry_path() const;
  // The entry's text, as `enable` writes it.
  shared::Result<std::string> entry_text() const;

 private:
  std::string app_id_;
  std::string display_name_;
  std::string program_;
  std::string argument_;
};

// Whether an entry's text counts as switched on (pure; for tests and is_enabled).
bool autostart_entry_enabled(const std::string& text);

}  // namespace brenvo::platform
