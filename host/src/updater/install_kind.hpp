#pragma once
// How this copy of the program was installed. The packaging step writes the kind into a
// marker section of the program file (packaging/set-install-kind). Only the archive kind
// updates itself, from the manifest's package of that kind; the others say who updates them.
#include <optional>
#include <string_view>

namespace brenvo::updater {

enum class InstallKind {
  none,     // not marked: a build tree, or installed by hand
  archive,  // the per-user install from the release archive; updates itself
  deb,      // the Debian package; the system's package manager updates it
};

// The marker's text is this prefix followed by the kind's name, padded with NUL bytes.
inline constexpr std::string_view kInstallKindPrefix = "brenvo-install-kind:";

// Reads a marker's bytes: nullopt when they do not begin with the prefix or name no kind.
std::optional<InstallKind> parse_install_kind(std::string_view marker);

// The kind written into this program file; none when it was not marked.
InstallKind installed_kind();

}  // namespace brenvo::updater
