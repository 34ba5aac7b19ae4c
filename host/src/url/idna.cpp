#include "url/idna.hpp"

#include <unicode/uidna.h>

#include <cstdint>
#include <vector>

#include "url/code_points.hpp"

namespace brenvo::url {
namespace {

// ICU reports these, but the URL Standard switches the checks behind them off:
// CheckHyphens false and VerifyDnsLength false.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// One processor for the whole program: ICU's UTS #46 object is immutable once made
// and may be used from several threads at once.
const UIDNA* processor() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* made =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return instance;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

shared::Result<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = processor();
  if (idna == nullptr) return shared::fail("the IDNA processor is not available");
  if (domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
    return shared::fail("domain name too long");
  }
  const auto length = static_cast<int32_t>(domain.size());
  std::vector<char> out(domain.size() * 4 + 64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t written = uidna_nameToASCII_UTF8(
        idna, domain.data(), length, out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.resize(static_cast<std::size_t>(written) + 1);
      continue;
    }
    if (U_FAILURE(status)) return shared::fail("domain name not accepted by IDNA processing");
    if ((info.errors & ~kIgnoredErrors) != 0) return shared::fail("invalid domain name");
    std::string result(out.data(), static_cast<std::size_t>(written));
    // ToASCII gives ASCII whenever it reports no error; anything else is not a host.
    if (!is_ascii(result)) return shared::fail("invalid domain name");
    return result;
  }
  return shared::fail("domain name not accepted by IDNA processing");
}

}  // namespace

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

shared::Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    // An ASCII domain is only lower-cased: UTS #46 would not change it, and its
    // "xn--" labels are taken as they stand, without checking their Punycode.
    result.reserve(domain.size());
    for (const char c : domain)
      result.push_back(static_cast<char>(detail::ascii_lower(static_cast<unsigned char>(c))));
  } else {
    auto processed = uts46_to_ascii(domain);
    if (!processed) return processed.error();
    result = std::move(processed).value();
  }
  if (result.empty()) return shared::fail("empty host");
  for (const char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return shared::fail("forbidden code point in host");
    }
  }
  return result;
}

}  // namespace brenvo::url
