#pragma once
// Semantic Versioning 2.0.0 versions: strict parsing, the canonical text and a total order.
// The order follows the standard's precedence and then breaks the remaining tie by build
// metadata, so that two versions compare equal only when all five parts are identical.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvo::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers between "-" and "+"
  std::vector<std::string> build;        // identifiers after "+"

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// The whole text under the grammar, nothing before or after: no trimming, no "v".
std::optional<SemVer> parse_semver(std::string_view text);

// A version as people write it: white space trimmed at both ends, then every leading
// lower-case "v" removed, then parsed strictly.
std::optional<SemVer> normalize_version(std::string_view text);

// "1.2.3", then "-" and the pre-release, then "+" and the build metadata.
std::string to_canonical_text(const SemVer& version);

// Precedence, then the build-metadata tie-break.
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

// True when `candidate` ranks strictly above `current`; false when either does not parse.
bool is_newer_version(std::string_view current, std::string_view candidate);

// True when both parse and all five parts are identical.
bool is_same_version(std::string_view a, std::string_view b);

}  // namespace brenvo::updater
