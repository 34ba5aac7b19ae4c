/*
 * Manages the per-user autostart desktop entry: entry_text builds it with a quoted Exec line,
 * enable writes it atomically into the autostart folder, disable unlinks it, and is_enabled reads
 * it back and judges it with autostart_entry_enabled. A missing entry counts as disabled; an
 * existing one is enabled unless its [Desktop Entry] group sets Hidden=true or
 * X-GNOME-Autostart-enabled=false.
 */
#include "platform/autostart.hpp"

#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "platform/atomic_file.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"

namespace brenvo::platform {
namespace {

// One argument of an Exec line: inside double quotes the characters " ` $ \ take a
// backslash, "%" is written "%%", and the value as a whole escapes backslashes again.
shared::Result<std::string> quote_exec_argument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    // Control bytes cannot be written in an Exec line, so the argument is refused with EINVAL
    // rather than altered.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return shared::fail(os_error_text(EINVAL));
    }
    if (c == '"' || c == '`' || c == '$') {
      quoted.push_back('\\');
      quoted.push_back(c);
    } else if (c == '\\') {
      // One backslash becomes four: escaped once inside the double quotes, then doubled again by
      // the value's own escaping.
      quoted.append("\\\\\\\\");
    } else if (c == '%') {
      quoted.append("%%");
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('"');
  return quoted;
}

std::string trim_ascii(const std::string& s) {
  // Leading spaces and tabs go, and trailing ones too, along with a carriage return from CRLF
  // lines; an all-blank line gives an empty string.
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

bool autostart_entry_enabled(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  bool in_entry = false;
  // Enabled by default; once switched off, no later line switches it back on.
  bool enabled = true;
  while (std::getline(in, line)) {
    line = trim_ascii(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Keys count only inside [Desktop Entry]; any other group heading stops them until that
      // heading appears again.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim_ascii(line.substr(0, eq));
    const std::string value = trim_ascii(line.substr(eq + 1));
    if (key == "Hidden" && value == "true") enabled = false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") enabled = false;
  }
  return enabled;
}

AutostartService::AutostartService(std::string app_id, std::string display_name,
                                   const std::string& program, std::string argument)
    : app_id_(std::move(app_id)),
      display_name_(std::move(display_name)),
      // The per-user install's program through its `current` link, so that the entry still
      // starts the program once an update has switched the link to a new version.
      program_(launch_path(program)),
      argument_(std::move(argument)) {}

std::string AutostartService::entry_path() const {
  std::string config = user_config_folder();
  // Without a user config folder the entry goes into a folder named after app_id in the temporary
  // folder.
  if (config.empty()) config = join_path(temp_folder(), app_id_);
  return join_path(join_path(config, "autostart"), app_id_ + ".desktop");
}

shared::Result<std::string> AutostartService::entry_text() const {
  auto program = quote_exec_argument(program_);
  if (!program) return program.error();
  auto argument = quote_exec_argument(argument_);
  if (!argument) return argument.error();
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + display_name_ + "\n";
  text += "Exec=" + program.value() + " " + argument.value() + "\n";
  text += "Icon=" + app_id_ + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

shared::Result<bool> AutostartService::is_enabled() const {
  const std::string path = entry_path();
  // A missing entry or missing parent folder means disabled; other access errors are reported.
  if (::access(path.c_str(), F_OK) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return shared::fail(os_error_text(errno));
  }
  constexpr std::size_t kMaxEntryBytes = std::size_t{64} * 1024;  // the entry is a few lines
  // read_own_file refuses links, other users' files and oversized files, so such an entry is an
  // error rather than a state.
  auto text = read_own_file(path, kMaxEntryBytes);
  if (!text) return text.error();
  return autostart_entry_enabled(text.value());
}

shared::Result<void> AutostartService::enable() const {
  auto text = entry_text();
  if (!text) return text.error();
  const std::string path = entry_path();
  const std::string folder = path.substr(0, path.rfind('/'));
  // New parent folders get 0755 and the autostart folder 0700; the entry file itself is written
  // 0644.
  if (auto made = make_folders(folder, 0700); !made) return made.error();
  return write_file_atomically(path, text.value(), 0644);
}

shared::Result<void> AutostartService::disable() const {
  const std::string path = entry_path();
  // Removing an entry that is not there succeeds, so disable can be repeated.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    return shared::fail(os_error_text(errno));
  }
  return {};
}

}  // namespace brenvo::platform
