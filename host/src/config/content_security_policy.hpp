#pragma once
// The page's content security policy as the header text the shell sends with an HTML file.
#include <span>
#include <string>
#include <string_view>

#include "config/built_in_config.hpp"

namespace brenvo::config {

// Sources the shell adds for one response: script hashes and nonces to "script-src", nonces
// to "style-src". Nothing else in the policy changes.
struct PolicyAdditions {
  std::span<const std::string_view> script_sources;
  std::span<const std::string_view> style_sources;
};

// "name source source; name source; …": each directive followed by "; " except the last.
std::string content_security_policy_text(const PageSecurityPolicy& policy,
                                         const PolicyAdditions& additions = {});

}  // namespace brenvo::config
