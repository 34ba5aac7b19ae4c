#pragma once
// The package information: the name and the running version that the updater compares.
#include <cstdint>
#include <optional>
#include <string_view>

namespace brenvo::config {

struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend constexpr bool operator==(const ReleaseVersion&, const ReleaseVersion&) = default;
};

// A plain release version "MAJOR.MINOR.PATCH" (no pre-release, no build metadata, no leading
// zeros), checked at compile time for the built-in version. The updater's own parser handles
// the full grammar; this one only has to prove that the built-in text is what it claims.
constexpr std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  std::uint64_t parts[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    const std::size_t start = i;
    std::uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text[i] - '0');
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
      ++i;
    }
    if (i == start || (text[start] == '0' && i - start > 1)) return std::nullopt;
    parts[part] = value;
  }
  if (i != text.size()) return std::nullopt;
  return ReleaseVersion{parts[0], parts[1], parts[2]};
}

struct AppPackageInfo {
  std::string_view name;
  std::string_view version_text;  // "0.2.1"
  ReleaseVersion version;         // no pre-release, no build metadata
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// This build's package information (generated).
const AppPackageInfo& app_package_info();

}  // namespace brenvo::config
