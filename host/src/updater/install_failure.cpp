/*
 * Handles the one-time report that the installer leaves in the install folder.
 * take_install_failure reads the report, removes it and passes its text to parse_install_failure,
 * which keeps only known names with bounded, checked values. install_failure_text turns the result
 * into a message in the current language. install_folder_of finds the folder from the running
 * program's path.
 */
#include "updater/install_failure.hpp"

#include <filesystem>

#include "i18n/messages.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_ops.hpp"

namespace brenvo::updater {
namespace {

namespace fs = std::filesystem;

// Caps on what is read or kept: the whole report, the detail and the version, in bytes.
constexpr std::size_t kMaxReportBytes = 8192;
constexpr std::size_t kMaxDetail = 2000;
constexpr std::size_t kMaxVersion = 64;

// A version is 1 to 64 ASCII letters, digits, '.', '-' or '+'. For example, "0.3.0-rc.1+b7"
// passes, and "0.3.0 beta" fails at the blank.
bool is_version_text(std::string_view text) {
  if (text.empty() || text.size() > kMaxVersion) return false;
  for (const char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '.' || c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

// Cuts to 2000 bytes first, then blanks bytes below 0x20 and 0x7f. Bytes 0x80 and above are kept
// as they are.
std::string clean_detail(std::string_view text) {
  std::string out(text.substr(0, kMaxDetail));
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = ' ';
  }
  return out;
}

}  // namespace

InstallFailure parse_install_failure(std::string_view text) {
  InstallFailure failure;
  failure.reason = "other";
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (name == "version") {
      // A name that repeats takes its last line's value, so an invalid later version clears a
      // valid earlier one.
      failure.version = is_version_text(value) ? std::string(value) : std::string();
    } else if (name == "reason") {
      failure.reason = value == "noSpace" || value == "libraries" ? std::string(value) : "other";
    } else if (name == "detail") {
      failure.detail = clean_detail(value);
    }
  }
  return failure;
}

// For example, "/opt/x/versions/1.0/prog" gives "/opt/x". "/versions/1.0/prog" is refused because
// the folder would be the root, and "/opt/x/versions/1.0/" is refused because its file name is
// empty.
std::optional<std::string> install_folder_of(const std::string& program_path) {
  const fs::path program(program_path);
  const fs::path version = program.parent_path();
  const fs::path versions = version.parent_path();
  if (!program.is_absolute() || program.filename().empty() || version.filename().empty() ||
      versions.filename() != "versions" || versions.parent_path() == versions.root_path()) {
    return std::nullopt;
  }
  return versions.parent_path().string();
}

std::optional<InstallFailure> take_install_failure(const std::string& install_folder) {
  const std::string path = (fs::path(install_folder) / kInstallFailureFile).string();
  auto text = platform::read_own_file(path, kMaxReportBytes);
  if (!text) {
    auto info = platform::file_info(path);
    // Nothing there is the usual case; a report that cannot be read is dropped, so that it is
    // not met on every start.
    if (info && info.value() && info.value()->is_regular) {
      // Only a regular file is removed, so a folder or other entry with this name is left alone.
      static_cast<void>(platform::remove_file(path));
    }
    return std::nullopt;
  }
  // Removed whatever its content, so that each report is told at most once.
  static_cast<void>(platform::remove_file(path));
  return parse_install_failure(text.value());
}

std::string install_failure_text(const InstallFailure& failure, std::string_view running_version) {
  // A reason from parse_install_failure picks one of three message keys. A missing version is
  // shown as a dash.
  std::string sentence =
      i18n::tv("error.update.installFailed." + failure.reason,
               {{"version", failure.version.empty() ? std::string("—") : failure.version},
                {"current", std::string(running_version)}});
  if (failure.detail.empty()) return sentence;
  return i18n::tv("error.update.withDetail", {{"sentence", sentence}, {"detail", failure.detail}});
}

}  // namespace brenvo::updater
