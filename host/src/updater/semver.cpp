/*
 * Parses, prints and orders Semantic Versioning versions. parse_semver splits the text from the
 * right: build metadata after the first "+", then the pre-release after the first "-" before it,
 * then three numbers. normalize_version trims and drops leading "v"s before parsing.
 * compare_versions orders by major, minor, patch, then pre-release by the standard's rules, then
 * build metadata. is_newer_version and is_same_version give false whenever either side fails to
 * parse.
 */
#include "updater/semver.hpp"

#include <limits>

#include "shared/text.hpp"

namespace brenvo::updater {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// ASCII letters, digits and "-" only; "." is the separator and is handled by the caller.
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  // The empty string is not all digits, so an empty identifier never counts as numeric.
  return !s.empty();
}

// A major, minor or patch number: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  // "0" alone is allowed; "01" is refused.
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Refuses before multiplying when value*10+d would pass 2^64-1: 18446744073709551615 parses,
    // 18446744073709551616 does not.
    if (value > (kMax - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// Dot-separated identifiers; numeric ones must not have a leading zero when `strict_numbers`.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool strict_numbers) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view id =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Refuses an empty identifier, which covers "", a leading or trailing "." and "..".
    if (id.empty()) return std::nullopt;
    for (char c : id) {
      if (!is_identifier_char(c)) return std::nullopt;
    }
    // Pre-release numbers may not have leading zeros; build metadata, parsed with false, may, as
    // in "+001".
    if (strict_numbers && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  if (c < 0) return std::strong_ordering::less;
  if (c > 0) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

// Digit strings of any length, compared as numbers (leading zeros already stripped).
std::strong_ordering compare_digit_strings(std::string_view a, std::string_view b) {
  // With no leading zeros, the longer string is the larger number: "10" beats "9" by length before
  // any byte compare.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return compare_bytes(a, b);
}

std::string_view strip_leading_zeros(std::string_view s) {
  const std::size_t first = s.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

std::strong_ordering compare_pre_release(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  // A version without pre-release ranks above the same version with one.
  if (a.empty() || b.empty()) return b.size() <=> a.size();
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]);
    const bool bn = all_digits(b[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (an && bn) {
      c = compare_digit_strings(a[i], b[i]);
    } else if (an != bn) {
      // Numeric identifiers rank below alphanumeric ones: "1" < "alpha".
      c = an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = compare_bytes(a[i], b[i]);
    }
    if (std::is_neq(c)) return c;
  }
  // When all shared identifiers are equal, the longer list ranks higher, so "alpha" < "alpha.1".
  return a.size() <=> b.size();
}

std::strong_ordering compare_build(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]);
    const bool bn = all_digits(b[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (an && bn) {
      // Build numbers may carry leading zeros, so they are compared by value first.
      c = compare_digit_strings(strip_leading_zeros(a[i]), strip_leading_zeros(b[i]));
      // Equal numbers: more leading zeros rank higher, so 1 < 01.
      if (std::is_eq(c)) c = a[i].size() <=> b[i].size();
    } else if (an != bn) {
      c = an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = compare_bytes(a[i], b[i]);
    }
    if (std::is_neq(c)) return c;
  }
  // Covers "no build metadata ranks below some" as well.
  return a.size() <=> b.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  // Build metadata first: it is the only part that may hold a "-" followed by anything.
  std::string_view rest = text;
  std::optional<std::vector<std::string>> build;
  // The first "+" starts the build metadata, so a second "+" lands inside it and fails the
  // identifier check.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build = parse_identifiers(rest.substr(plus + 1), false);
    if (!build) return std::nullopt;
    rest = rest.substr(0, plus);
  }
  std::optional<std::vector<std::string>> pre;
  // Searched only before the "+", so "1.0.0+a-b" has no pre-release; the first "-" wins, so
  // "1.0.0-a-b" has the single pre-release identifier "a-b".
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre = parse_identifiers(rest.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    rest = rest.substr(0, dash);
  }
  const std::size_t dot1 = rest.find('.');
  if (dot1 == std::string_view::npos) return std::nullopt;
  const std::size_t dot2 = rest.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::nullopt;
  const auto major = parse_number(rest.substr(0, dot1));
  const auto minor = parse_number(rest.substr(dot1 + 1, dot2 - dot1 - 1));
  const auto patch = parse_number(rest.substr(dot2 + 1));
  if (!major || !minor || !patch) return std::nullopt;

  SemVer v;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (pre) v.pre_release = std::move(*pre);
  if (build) v.build = std::move(*build);
  return v;
}

std::optional<SemVer> normalize_version(std::string_view text) {
  std::string_view s = shared::trim_white_space(text);
  // " v1.2.3\n" becomes "1.2.3", and "vv1.2.3" parses too; an upper-case "V" stays and fails.
  while (!s.empty() && s.front() == 'v')
    s.remove_prefix(1);
  return parse_semver(s);
}

std::string to_canonical_text(const SemVer& version) {
  std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                    std::to_string(version.patch);
  auto append = [&out](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The first identifier gets the lead and the others a "."; pre-release {"rc","1"} and build
      // {"7"} give "1.2.3-rc.1+7", and an empty list adds nothing.
      out += i == 0 ? lead : '.';
      out += ids[i];
    }
  };
  append('-', version.pre_release);
  append('+', version.build);
  return out;
}

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; std::is_neq(c)) return c;
  if (auto c = a.minor <=> b.minor; std::is_neq(c)) return c;
  if (auto c = a.patch <=> b.patch; std::is_neq(c)) return c;
  if (auto c = compare_pre_release(a.pre_release, b.pre_release); std::is_neq(c)) return c;
  // Build metadata decides only between versions of equal precedence, so "1.0.0+b" > "1.0.0+a" but
  // never ranks above "1.0.1".
  return compare_build(a.build, b.build);
}

bool is_newer_version(std::string_view current, std::string_view candidate) {
  const auto cur = normalize_version(current);
  const auto cand = normalize_version(candidate);
  if (!cur || !cand) return false;
  // Only strictly greater counts, so "v1.2.3" against "1.2.3" is not newer.
  return std::is_gt(compare_versions(*cand, *cur));
}

bool is_same_version(std::string_view a, std::string_view b) {
  const auto va = normalize_version(a);
  const auto vb = normalize_version(b);
  // Compares all parsed parts, so "1.2.3" and "v1.2.3" match but "1.2.3+a" and "1.2.3" do not.
  return va && vb && *va == *vb;
}

}  // namespace brenvo::updater
