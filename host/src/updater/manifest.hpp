#pragma once
// The release manifest at the update endpoint (format in docs/updates.md):
//   {"version": "0.3.0", "notes": "…", "pub_date": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<Base64 of .minisig>"}}}
#include <optional>
#include <string>
#include <string_view>

#include "shared/error.hpp"
#include "updater/semver.hpp"

namespace brenvo::updater {

struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // of this platform's package; https
  std::string signature;  // Base64 of this platform's minisign signature file
};

// Reads the manifest and this platform's release from it. Unknown members are ignored; a
// missing or ill-typed member that is needed is an error naming it.
shared::Result<ReleaseManifest> parse_manifest(std::string_view body, std::string_view platform);

}  // namespace brenvo::updater
