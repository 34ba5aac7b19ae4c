#pragma once
// Domain to ASCII: UTS #46 processing as URLs need it, done by ICU.
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::url {

// The URL Standard's domain to ASCII with beStrict false: UTS #46 ToASCII,
// non-transitional, CheckHyphens false, CheckBidi and CheckJoiners true,
// UseSTD3ASCIIRules and VerifyDnsLength false; an empty result or one with a forbidden
// domain code point fails. `domain` is valid UTF-8; the result is lower-case ASCII.
shared::Result<std::string> domain_to_ascii(std::string_view domain);

// U+0000, tab, line feed, carriage return, space # / : < > ? @ [ \ ] ^ |
bool is_forbidden_host_code_point(char32_t c);

// The forbidden host code points, the other C0 controls, % and U+007F.
bool is_forbidden_domain_code_point(char32_t c);

}  // namespace brenvo::url
