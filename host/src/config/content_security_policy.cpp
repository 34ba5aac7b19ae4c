/*
 * Writes the policy's directives as one header value in their stored order. It appends the
 * per-response additions after the configured sources of script-src and style-src.
 */
#include "config/content_security_policy.hpp"

namespace brenvo::config {

namespace {

void append_sources(std::string& out, std::span<const std::string_view> sources) {
  for (std::string_view source : sources) {
    out += ' ';
    out += source;
  }
}

}  // namespace

std::string content_security_policy_text(const PageSecurityPolicy& policy,
                                         const PolicyAdditions& additions) {
  std::string out;
  bool first = true;
  for (const CspDirective& directive : policy.directives) {
    if (!first) out += "; ";
    first = false;
    out += directive.name;
    append_sources(out, directive.sources);
    // The names are compared exactly. A policy without a "script-src" directive drops the script
    // additions, and one that lists it twice gets them twice.
    if (directive.name == "script-src") append_sources(out, additions.script_sources);
    if (directive.name == "style-src") append_sources(out, additions.style_sources);
  }
  return out;
}

}  // namespace brenvo::config
