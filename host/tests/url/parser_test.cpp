// The parser's API as its callers use it: the normalised form, the parts the link
// opener checks, relative references and the reasons given for a failure. The
// conformance data covers the Standard itself, case by case.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace brenvo::url {
namespace {

// Pairs an input parsed without a base with the exact href it must serialise to.
struct HrefCase {
  const char* input;
  const char* href;
};

TEST(UrlParser, NormalisesWithoutBase) {
  // The literal is split after \xBC because a hex escape would otherwise swallow the following
  // "c". Among the cases: "0443" is still the default port and is dropped. "%2e%2E" counts as
  // "..". In "0x7f.1", 0x7f gives 127 and the last part 1 fills the three remaining bytes, giving
  // 0.0.1. In "1:0:0:2:0:0:0:3", the run of three zero pieces is compressed rather than the run of
  // two.
  const HrefCase cases[] = {
      {"HTTPS://EXAMPLE.COM", "https://example.com/"},
      {"https://example.com:443/a", "https://example.com/a"},
      {"https://example.com:0443/a", "https://example.com/a"},
      {"https://:@example.com/", "https://example.com/"},
      {"https://a/b/../c/./d/%2e%2E/e", "https://a/c/e"},
      {"https://B\xC3\xBC"
       "cher.de/",
       "https://xn--bcher-kva.de/"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://[0:0:0:0:0:0:0:1]/", "https://[::1]/"},
      {"https://[1:0:0:2:0:0:0:3]/", "https://[1:0:0:2::3]/"},
      {"https://example.com/a b?c d#e f", "https://example.com/a%20b?c%20d#e%20f"},
      {"  \t https://exa\nmple.com/\r\n ", "https://example.com/"},
      {"https:example.com", "https://example.com/"},
      {"file:///C|/x", "file:///C:/x"},
      {"file://localhost/etc", "file:///etc"},
      {"sc://H%6Fst/p", "sc://H%6Fst/p"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    // ASSERT stops here so that value() is never read from a failed result; the message carries
    // the parser's reason.
    ASSERT_TRUE(url) << c.input << ": " << url.error().text;
    EXPECT_EQ(url.value().href(), c.href) << c.input;
  }
}

struct PartsCase {
  const char* input;
  const char* scheme;
  const char* username;
  const char* password;
  bool has_host;
  const char* hostname;
  const char* port;
};

// The parts that decide whether an address may be opened.
TEST(UrlParser, GivesTheParts) {
  // In "u%20v:p@w@", the last '@' ends the credentials, and the earlier '@' inside the password
  // comes back encoded as %40. Port 80 on http is dropped as the default, while 8443 on https is
  // kept.
  const PartsCase cases[] = {
      {"https://user@example.com/", "https", "user", "", true, "example.com", ""},
      {"https://:secret@example.com/", "https", "", "secret", true, "example.com", ""},
      {"https://u%20v:p@w@example.com/", "https", "u%20v", "p%40w", true, "example.com", ""},
      {"https://example.com:8443/", "https", "", "", true, "example.com", "8443"},
      {"http://example.com:80/", "http", "", "", true, "example.com", ""},
      {"ftp://example.com/", "ftp", "", "", true, "example.com", ""},
      {"mailto:someone@example.com", "mailto", "", "", false, "", ""},
      {"file:///etc/passwd", "file", "", "", true, "", ""},
      {"sc://", "sc", "", "", true, "", ""},
      {"javascript:alert(1)", "javascript", "", "", false, "", ""},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_url(c.input);
    ASSERT_TRUE(parsed) << c.input << ": " << parsed.error().text;
    const Url& url = parsed.value();
    EXPECT_EQ(url.scheme(), c.scheme) << c.input;
    EXPECT_EQ(url.username(), c.username) << c.input;
    EXPECT_EQ(url.password(), c.password) << c.input;
    EXPECT_EQ(url.has_host(), c.has_host) << c.input;
    EXPECT_EQ(url.hostname(), c.hostname) << c.input;
    EXPECT_EQ(url.port(), c.port) << c.input;
  }
}

// The IPv4 tail of a mapped address is written as two hex pieces: 1.2 becomes 0x0102 ("102") and
// 3.4 becomes 0x0304 ("304"). hostname() keeps the brackets, and host() adds ":8080".
TEST(UrlParser, RecordsHostKindAndPort) {
  const auto url = parse_url("https://[::ffff:1.2.3.4]:8080/p");
  ASSERT_TRUE(url) << url.error().text;
  ASSERT_TRUE(url.value().host_record().has_value());
  EXPECT_EQ(url.value().host_record()->kind, HostKind::ipv6);
  EXPECT_EQ(url.value().hostname(), "[::ffff:102:304]");
  EXPECT_EQ(url.value().host(), "[::ffff:102:304]:8080");
  EXPECT_EQ(url.value().port_number(), 8080);

  // The path is opaque, yet '?' and '#' still split the query and fragment off it.
  const auto opaque = parse_url("data:text/plain,hi?q#f");
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque.value().has_opaque_path());
  EXPECT_EQ(opaque.value().pathname(), "text/plain,hi");
  EXPECT_EQ(opaque.value().query(), "q");
  EXPECT_EQ(opaque.value().fragment(), "f");
}

// With "?#", href keeps both marks, while search(), hash(), query() and fragment() all give "",
// just as they would for a URL with neither.
TEST(UrlParser, EmptyQueryAndFragmentDifferFromNone) {
  const auto url = parse_url("https://example.com/?#");
  ASSERT_TRUE(url);
  EXPECT_EQ(url.value().href(), "https://example.com/?#");
  EXPECT_EQ(url.value().search(), "");
  EXPECT_EQ(url.value().hash(), "");
  EXPECT_EQ(url.value().query(), "");
  EXPECT_EQ(url.value().fragment(), "");
}

struct RelativeCase {
  const char* base;
  const char* input;
  const char* href;
};

// Trace: "../../../c" against /a/b drops the last segment "b", and the pops past the root are
// ignored, leaving /c. An empty input copies the base without its fragment. Backslashes act as
// slashes for https. For file:, ".." keeps the drive letter and "/D:/x" replaces it. A
// fragment-only reference resolves even against mailto's opaque path.
TEST(UrlParser, ResolvesAgainstBase) {
  const RelativeCase cases[] = {
      {"https://example.com/a/b?q#f", "c", "https://example.com/a/c"},
      {"https://example.com/a/b?q#f", "../../../c", "https://example.com/c"},
      {"https://example.com/a/b?q#f", "?x", "https://example.com/a/b?x"},
      {"https://example.com/a/b?q#f", "#y", "https://example.com/a/b?q#y"},
      {"https://example.com/a/b?q#f", "", "https://example.com/a/b?q"},
      {"https://example.com/a/b", "//other.org/p", "https://other.org/p"},
      {"https://example.com/a/b", "\\\\other.org\\p", "https://other.org/p"},
      {"https://example.com/a/b", "http://x/", "http://x/"},
      {"file:///C:/dir/file", "..", "file:///C:/"},
      {"file:///C:/dir/file", "/D:/x", "file:///D:/x"},
      {"mailto:a@b", "#frag", "mailto:a@b#frag"},
  };
  for (const auto& c : cases) {
    const auto base = parse_url(c.base);
    ASSERT_TRUE(base) << c.base;
    // The base is passed by pointer; `base` outlives the call because it lives for the whole loop
    // body.
    const auto url = parse_url(c.input, &base.value());
    ASSERT_TRUE(url) << c.input << " against " << c.base << ": " << url.error().text;
    EXPECT_EQ(url.value().href(), c.href) << c.input << " against " << c.base;
  }
}

// input is a std::string so a case can hold an embedded NUL, given with an explicit length of 12.
struct FailureCase {
  std::string input;
  const char* error;
};

TEST(UrlParser, NamesTheReasonForAFailure) {
  const FailureCase cases[] = {
      {"", "invalid URL: relative URL without a base"},
      {"   ", "invalid URL: relative URL without a base"},
      {"example.com/path", "invalid URL: relative URL without a base"},
      {"https://", "invalid URL: missing host"},
      {"https://user:pw@/", "invalid URL: credentials without a host"},
      {"https://exa mple.com/", "invalid URL: forbidden code point in host"},
      {"https://exa%25mple.com/", "invalid URL: forbidden code point in host"},
      {"https://a%00b/", "invalid URL: forbidden code point in host"},
      {"sc://a<b/", "invalid URL: forbidden code point in host"},
      {"https://example.com:65536/", "invalid URL: port out of range"},
      {"https://example.com:99999999999999999999/", "invalid URL: port out of range"},
      {"https://example.com:8a/", "invalid URL: invalid port"},
      {"https://[::1/", "invalid URL: unclosed IPv6 address"},
      {"https://[1:::2]/", "invalid URL: invalid IPv6 address"},
      {"https://[1:2:3:4:5:6:7:8:9]/", "invalid URL: invalid IPv6 address"},
      {"https://1.2.3.4.5/", "invalid URL: IPv4 address with too many parts"},
      {"https://1.2.3.256/", "invalid URL: IPv4 address out of range"},
      {"https://256.1.1.1/", "invalid URL: IPv4 address part out of range"},
      {"https://1.2.3.09/", "invalid URL: invalid IPv4 address"},
      {"https://a\xE2\x80\x8C"
       "b.com/",
       "invalid URL: invalid domain name"},
      {"https://\xC2\xAD/", "invalid URL: empty host"},
      {"https://\xFF/", "invalid URL: invalid utf-8 sequence of 1 bytes from index 8"},
      {std::string("https://a\0b/", 12), "invalid URL: forbidden code point in host"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    // ASSERT_FALSE stops before error() is read from a URL that parsed, and prints the href it
    // gave.
    ASSERT_FALSE(url) << c.input << " parsed as " << url.value().href();
    EXPECT_EQ(url.error().text, c.error) << c.input;
  }
}

// Unlike "#frag" in ResolvesAgainstBase, a path reference such as "x" cannot resolve against
// mailto's opaque path.
TEST(UrlParser, RefusesRelativeAgainstOpaqueBase) {
  const auto base = parse_url("mailto:a@b");
  ASSERT_TRUE(base);
  const auto url = parse_url("x", &base.value());
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().text, "invalid URL: relative URL against a base with an opaque path");
}

// With the second argument true, a host is kept opaque: "%41b" is not decoded, non-ASCII bytes are
// percent-encoded, and an empty host is allowed. With false, domain rules apply and "" fails. In
// "0300.0250.1", octal 0300 is 192, octal 0250 is 168, and the last part 1 fills two bytes as 0.1.
TEST(UrlParser, HostParserOnItsOwn) {
  EXPECT_EQ(parse_host("EXAMPLE.com", false).value(), (Host{HostKind::domain, "example.com"}));
  EXPECT_EQ(parse_host("0300.0250.1", false).value(), (Host{HostKind::ipv4, "192.168.0.1"}));
  EXPECT_EQ(parse_host("%41b", true).value(), (Host{HostKind::opaque, "%41b"}));
  EXPECT_EQ(parse_host("\xC3\xA9", true).value(), (Host{HostKind::opaque, "%C3%A9"}));
  EXPECT_EQ(parse_host("", true).value(), (Host{HostKind::empty, ""}));
  EXPECT_FALSE(parse_host("", false));
}

// Inputs stitched from the characters that steer the parser: every one either parses or
// fails with a reason, and what parses reads back to the same href.
TEST(UrlParser, ReparsesItsOwnHrefForMangledInput) {
  // Pieces for schemes, authority and host delimiters, dot segments, percent escapes, IPv4 and
  // IPv6 fragments, drive letters, whitespace and multibyte sequences.
  const std::vector<std::string> pieces = {"https:",
                                           "http:",
                                           "file:",
                                           "sc:",
                                           "mailto:",
                                           "/",
                                           "//",
                                           "\\",
                                           "\\\\",
                                           ":",
                                           "@",
                                           "?",
                                           "#",
                                           "[",
                                           "]",
                                           "%",
                                           "%2e",
                                           "%41",
                                           ".",
                                           "..",
                                           "a",
                                           "B",
                                           "0",
                                           "1",
                                           "255",
                                           "0x",
                                           "::",
                                           "1:2",
                                           " ",
                                           "\t",
                                           "|",
                                           "C|",
                                           "c:",
                                           "\xC3\x9F",
                                           "\xE2\x80\x8C",
                                           "\xEF\xBC\x8E",
                                           "xn--",
                                           "\xC2\xAD",
                                           "localhost",
                                           "\x7F",
                                           "^",
                                           "'",
                                           "\"",
                                           "<",
                                           "`",
                                           "{"};
  // The base carries credentials, a port, a query and a fragment, so relative inputs can inherit
  // each of them.
  const auto base = parse_url("https://user:pw@example.com:8080/a/b?q#f");
  const auto file_base = parse_url("file:///C:/x/y");
  ASSERT_TRUE(base && file_base);
  const Url* bases[] = {nullptr, &base.value(), &file_base.value()};
  // A fixed seed makes all 6000 inputs the same on every run, so a failure reproduces.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  // Zero pieces is possible, which also tests the empty input.
  std::uniform_int_distribution<int> count(0, 12);
  for (int round = 0; round < 6000; ++round) {
    std::string input;
    for (int n = count(random); n > 0; --n)
      input += pieces[pick(random)];
    // round % 3 cycles through no base, the https base and the file base, 2000 rounds each.
    const Url* with = bases[static_cast<std::size_t>(round) % 3];
    const auto url = parse_url(input, with);
    if (!url) {
      // rfind with position 0 matches only at the start, so this checks the prefix of the error
      // text.
      EXPECT_EQ(url.error().text.rfind("invalid URL: ", 0), 0u) << input;
      continue;
    }
    const std::string href = url.value().href();
    // The href is parsed again with no base, so it must be absolute, and a second serialisation
    // must not change it.
    const auto again = parse_url(href);
    ASSERT_TRUE(again) << input << " gave " << href << ", which fails: " << again.error().text;
    EXPECT_EQ(again.value().href(), href) << input;
  }
}

}  // namespace
}  // namespace brenvo::url
