/*
 * Decides whether an announced update may be installed. refusal_of runs a fixed series of checks
 * on an AvailableUpdate: the announced version must be newer, and the signature must decode, with
 * a trusted comment that names the announced version and carries a timestamp later than the build
 * time. It reports the first check that fails. read_signed_fields takes those values from the
 * tab-separated trusted comment, and verify_update_signature turns a refusal into a translated
 * error with its cause. The signature is only decoded and read here; no key is used.
 */
#include "updater/trust_policy.hpp"

#include <limits>

#include "i18n/messages.hpp"
#include "shared/text.hpp"
#include "updater/minisign_reader.hpp"
#include "updater/update_build_settings.hpp"

namespace brenvo::updater {

std::vector<std::string> split_trusted_keys(std::string_view key_text) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = key_text.find(',', start);
    // Pieces are trimmed and empty ones dropped, so " a, ,b," gives {"a","b"}.
    const std::string_view piece = shared::trim_white_space(key_text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) keys.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return keys;
}

std::vector<std::string> trusted_update_keys() {
  // Each comma-separated entry of the build's key text becomes one key text.
  return split_trusted_keys(kTrustedKeyText);
}

bool compare_release_version(const SemVer& current, const SemVer& announced) {
  // Goes through the canonical text of each side so that the comparison is the one
  // is_newer_version makes; true means announced ranks above current.
  return is_newer_version(to_canonical_text(current), to_canonical_text(announced));
}

std::optional<std::uint64_t> parse_timestamp(std::string_view text) {
  std::string_view s = shared::trim_white_space(text);
  // One leading "+" is accepted after trimming, so " +42 " gives 42; a "-" is refused like any
  // other non-digit.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // The largest accepted value is 2^64-1; one more is refused, not wrapped.
    if (value > (kMax - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

SignedFields read_signed_fields(std::string_view trusted_comment) {
  constexpr std::string_view kTimestamp = "timestamp:";
  constexpr std::string_view kFile = "file:";
  constexpr std::string_view kVersion = "version:";
  SignedFields fields;
  std::size_t start = 0;
  while (true) {
    // Split on tabs only, with names matched at the start of each piece and no trimming: "
    // version:1.2.3" is ignored, and "version: 1.2.3" keeps the space, which normalize_version
    // trims later.
    const std::size_t tab = trusted_comment.find('\t', start);
    const std::string_view piece = trusted_comment.substr(
        start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    // The last occurrence wins, so an unreadable last timestamp clears an earlier one.
    if (piece.starts_with(kTimestamp)) {
      fields.timestamp = parse_timestamp(piece.substr(kTimestamp.size()));
    } else if (piece.starts_with(kFile)) {
      // Later file and version pieces overwrite earlier ones, as timestamps do.
      fields.file = std::string(piece.substr(kFile.size()));
    } else if (piece.starts_with(kVersion)) {
      fields.version = std::string(piece.substr(kVersion.size()));
    }
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

std::optional<Refusal> refusal_of(const AvailableUpdate& update, std::uint64_t build_time) {
  constexpr const char* kRollback = "rollback";
  constexpr const char* kBadSignature = "badSignature";
  // 1. No downgrade.
  if (!is_newer_version(update.current_version, update.announced_version)) {
    return Refusal{kRollback, "update " + update.announced_version + " is not newer than " +
                                  update.current_version + ": refused (no downgrades)"};
  }
  // 2. Base64, 3. text, 4. minisign.
  const auto signature = decode_minisign_signature(update.signature, "signature");
  // The decoder's error text, which names "signature", becomes the reason unchanged.
  if (!signature) return Refusal{kBadSignature, signature.error().text};
  // 5. Trusted comment.
  const SignedFields fields = read_signed_fields(signature.value().trusted_comment);
  // 6. Named version.
  if (!fields.version) {
    return Refusal{kBadSignature, "the update's signature does not name its version: refused"};
  }
  // 7. Same version, build metadata included.
  if (!is_same_version(*fields.version, update.announced_version)) {
    return Refusal{kRollback, "the endpoint announces " + update.announced_version +
                                  " but the signature is for " + *fields.version +
                                  ": refused (rollback)"};
  }
  // 8. Time stamp present.
  if (!fields.timestamp) {
    return Refusal{kBadSignature, "the update's signature has no timestamp: refused"};
  }
  // 9. Signed after this build.
  if (*fields.timestamp <= build_time) {
    return Refusal{kRollback, "the update was signed at " + std::to_string(*fields.timestamp) +
                                  ", before this build (" + std::to_string(build_time) +
                                  "): refused (rollback)"};
  }
  return std::nullopt;
}

std::optional<std::string> refusal_reason(const AvailableUpdate& update, std::uint64_t build_time) {
  auto refusal = refusal_of(update, build_time);
  if (!refusal) return std::nullopt;
  // Drops the cause and keeps only the reason text.
  return std::move(refusal->reason);
}

shared::Result<void> verify_update_signature(const AvailableUpdate& update,
                                             std::uint64_t build_time) {
  if (auto refusal = refusal_of(update, build_time)) {
    // The cause ("rollback" or "badSignature") travels with the error, and the reason fills the
    // "detail" slot of the "error.update.refused" message.
    return shared::with_cause(
        refusal->cause,
        shared::fail(i18n::tv("error.update.refused", {{"detail", refusal->reason}})));
  }
  return {};
}

shared::Result<void> verify_update_signature(const AvailableUpdate& update) {
  // The build's own kBuildTime is the bound that signing timestamps must pass.
  return verify_update_signature(update, kBuildTime);
}

}  // namespace brenvo::updater
