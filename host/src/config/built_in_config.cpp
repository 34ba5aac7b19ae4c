/*
 * Finds a window by its label and checks that every updater endpoint is an http(s) address with a
 * host. Plain http is accepted only when insecure transport is allowed.
 */
#include "config/built_in_config.hpp"

#include <string>

namespace brenvo::config {

// A linear scan, so if two windows share a label the first one wins.
const MainWindowSettings* find_window(const BuiltInConfig& config, std::string_view label) {
  for (const MainWindowSettings& window : config.windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The host is what follows "scheme://" up to the first "/", "?" or "#", without user info
// and port; it must not be empty.
bool has_host(std::string_view rest) {
  // When none of "/?#" is found, npos makes substr keep the whole rest.
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // rfind keeps only what follows the last '@', so "u@v@host" leaves "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // A port is cut only when there is no ']', so a bracketed address such as "[::1]:443" keeps the
  // whole text. "host:443" becomes "host", while ":443" becomes empty and fails.
  if (const std::size_t colon = authority.rfind(':');
      colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    authority = authority.substr(0, colon);
  }
  return !authority.empty();
}

}  // namespace

shared::Result<void> validate_updater_settings(const UpdaterPluginSettings& settings) {
  // An empty endpoint list is an error, not a vacuous pass.
  if (settings.endpoints.empty()) return shared::fail("the updater has no endpoint");
  for (std::string_view endpoint : settings.endpoints) {
    std::string_view rest;
    if (starts_with_ignoring_case(endpoint, "https://")) {
      rest = endpoint.substr(8);
    } else if (settings.dangerous_insecure_transport &&
               starts_with_ignoring_case(endpoint, "http://")) {
      rest = endpoint.substr(7);
    } else {
      return shared::fail("the update endpoint " + std::string(endpoint) + " is not https");
    }
    if (!has_host(rest)) {
      return shared::fail("the update endpoint " + std::string(endpoint) + " has no host");
    }
  }
  return {};
}

}  // namespace brenvo::config
