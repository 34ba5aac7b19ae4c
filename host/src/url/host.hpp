#pragma once
// The host of a URL: what the host parser makes of the text between the authority's
// "@" and its port, and its serialisation.
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::url {

enum class HostKind {
  domain,  // an ASCII domain after domain to ASCII ("example.com", "xn--fa-hia.de")
  ipv4,
  ipv6,
  opaque,  // the host of a non-special URL, percent-encoded as it came
  empty,   // "" (file URLs, and non-special URLs such as "sc://")
};

struct Host {
  HostKind kind = HostKind::empty;
  std::string serialized;  // IPv6 with its brackets, IPv4 dotted, the others as they are
  friend bool operator==(const Host&, const Host&) = default;
};

// The host parser. `input` is valid UTF-8, not yet percent-decoded; `is_opaque` is true
// for a non-special URL. A failure's text is a short reason such as "invalid IPv6
// address". The empty input gives the empty host only when `is_opaque`.
shared::Result<Host> parse_host(std::string_view input, bool is_opaque);

}  // namespace brenvo::url
