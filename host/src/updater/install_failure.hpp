#pragma once
// The report that the per-user installer leaves when an update it ran has failed: by then the
// old program had ended and the window was gone, so the installer started that program again
// and the report tells the user, on this next start, what went wrong.
#include <optional>
#include <string>
#include <string_view>

namespace brenvo::updater {

// The report's file, in the install's folder (~/.local/lib/brenvo-compute).
inline constexpr std::string_view kInstallFailureFile = "update-failed";

struct InstallFailure {
  std::string version;  // the version that was to be installed; empty when the report has none
  std::string reason;   // "noSpace", "libraries" or "other"
  std::string detail;   // the installer's own words
};

// Reads the report's "name=value" lines. Unknown names are ignored, a reason that is none of the
// three reads as "other", and a version that is not a plain version text is dropped; the detail
// is cut to a bounded length with its control characters replaced by blanks.
InstallFailure parse_install_failure(std::string_view text);

// The install's folder of a program at <folder>/versions/<version>/<program>, the layout of
// the per-user install; nullopt for any other place.
std::optional<std::string> install_folder_of(const std::string& program_path);

// Reads the report in `install_folder` and removes it, so that it is told once; nullopt when
// there is none (or none that is a plain file of this user's).
std::optional<InstallFailure> take_install_failure(const std::string& install_folder);

// What the user reads, in the current language: a sentence on what happened, then the
// installer's words.
std::string install_failure_text(const InstallFailure& failure, std::string_view running_version);

}  // namespace brenvo::updater
