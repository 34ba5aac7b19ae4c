/*
 * Turns the update manifest's JSON into a ReleaseManifest, checking types as it goes. Helper
 * functions fetch text members and return errors that name where the member was looked for. The
 * version is stored in its normalized semantic form. Only the release for the given platform is
 * read, and its url must parse and use https.
 */
#include "updater/manifest.hpp"

#include "shared/json.hpp"
#include "url/url.hpp"

namespace brenvo::updater {
namespace {

using shared::fail;
using shared::Json;
using shared::Result;

// A member that must be a text; absent: nullopt with `error` unset.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key,
                                                 const std::string& where) {
  const auto it = object.find(key);
  // A null member counts as absent, so "notes": null is the same as no notes.
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(where + " member \"" + key + "\" is not a text");
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::string> required_text(const Json& object, const char* key, const std::string& where) {
  auto text = optional_text(object, key, where);
  if (!text) return text.error();
  // A required member that is null is reported as missing, not as being of the wrong type.
  if (!text.value()) return fail(where + " has no member \"" + key + "\"");
  return std::move(*text.value());
}

}  // namespace

Result<ReleaseManifest> parse_manifest(std::string_view body, std::string_view platform) {
  auto parsed = shared::parse_json(body);
  if (!parsed) return fail("the update manifest is not JSON: " + parsed.error().text);
  const Json& root = parsed.value();
  if (!root.is_object()) return fail("the update manifest is not a JSON object");
  const std::string where = "the update manifest";

  ReleaseManifest manifest;
  auto version = required_text(root, "version", where);
  if (!version) return version.error();
  // The normalized form replaces the text as written, so the manifest keeps normalize_version's
  // result.
  auto semver = normalize_version(version.value());
  if (!semver) {
    return fail("the update manifest's version \"" + version.value() +
                "\" is not a semantic version");
  }
  manifest.version = std::move(*semver);

  auto notes = optional_text(root, "notes", where);
  if (!notes) return notes.error();
  manifest.notes = std::move(notes.value());
  auto pub_date = optional_text(root, "pub_date", where);
  if (!pub_date) return pub_date.error();
  manifest.pub_date = std::move(pub_date.value());

  const auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object()) {
    return fail("the update manifest has no \"platforms\" object");
  }
  // Entries for other platforms are never looked at, so their content cannot make this parse fail.
  const auto release = platforms->find(std::string(platform));
  if (release == platforms->end() || !release->is_object()) {
    return fail("the update manifest has no release for " + std::string(platform));
  }
  const std::string release_where = "the " + std::string(platform) + " release";
  auto url = required_text(*release, "url", release_where);
  if (!url) return url.error();
  auto parsed_url = url::parse_url(url.value());
  if (!parsed_url) {
    return fail("the " + std::string(platform) +
                " package address is not valid: " + parsed_url.error().text);
  }
  if (parsed_url.value().scheme() != "https") {
    return fail("the " + std::string(platform) + " package address is not https: " + url.value());
  }
  // Stores the parser's serialized href, not the raw text from the manifest.
  manifest.url = parsed_url.value().href();
  // Required only to be a text. Its Base64 and minisign content are not decoded here.
  auto signature = required_text(*release, "signature", release_where);
  if (!signature) return signature.error();
  manifest.signature = std::move(signature.value());
  return manifest;
}

}  // namespace brenvo::updater
