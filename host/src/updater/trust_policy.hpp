#pragma once
// The program's own rules for trusting an update: which keys may sign it, which version counts
// as newer, and the refusal of downgrades and rollbacks read from the signature's trusted
// comment. Pure functions of their inputs and of the build's key text and build time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.hpp"
#include "updater/semver.hpp"

namespace brenvo::updater {

// What the updater service reports when it finds an update.
struct AvailableUpdate {
  std::string announced_version;     // canonical form, as the manifest announced it
  std::string current_version;       // the running program's version
  std::string signature;             // Base64 of the package's minisign signature file
  std::optional<std::string> notes;  // release notes, absent when the manifest has none
  std::string package_url;           // where the service downloads the package from
};

// What the trusted comment says; every field is optional.
struct SignedFields {
  std::optional<std::uint64_t> timestamp;
  std::optional<std::string> file;
  std::optional<std::string> version;
};

// The key text split at ",", each piece trimmed of white space, empty pieces dropped.
std::vector<std::string> split_trusted_keys(std::string_view key_text);

// The build's trusted keys, in the order written.
std::vector<std::string> trusted_update_keys();

// The comparator handed to the updater service: true when `announced` is newer.
bool compare_release_version(const SemVer& current, const SemVer& announced);

// An unsigned 64-bit decimal: one optional "+", then digits; white space around is trimmed.
std::optional<std::uint64_t> parse_timestamp(std::string_view text);

// The TAB-separated fields of a trusted comment (the text after "trusted comment: ").
SignedFields read_signed_fields(std::string_view trusted_comment);

// Why the update is refused: the English reason, and its cause for the user ("rollback" for
// an older package, "badSignature" for a signature that cannot be read or says too little);
// nullopt when it may proceed.
struct Refusal {
  std::string cause;
  std::string reason;
};
std::optional<Refusal> refusal_of(const AvailableUpdate& update, std::uint64_t build_time);
// Its reason alone.
std::optional<std::string> refusal_reason(const AvailableUpdate& update, std::uint64_t build_time);

// Nothing when the update may proceed; else "error.update.refused" with the reason.
shared::Result<void> verify_update_signature(const AvailableUpdate& update,
                                             std::uint64_t build_time);
shared::Result<void> verify_update_signature(const AvailableUpdate& update);

}  // namespace brenvo::updater
