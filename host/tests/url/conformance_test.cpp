// The URL Standard's conformance data, run case by case: urltestdata.json through the
// parser, toascii.json and IdnaTestV2.json through the host of "https://<input>/x",
// the UTF-8 column of percent-encoding.json through a query and a fragment.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shared/json.hpp"
#include "url/code_points.hpp"
#include "url/url.hpp"

namespace brenvo::url {
namespace {

using shared::Json;

// Host cases that fail only because the system's ICU carries older Unicode data than
// the conformance data (written for Unicode 17): a failing host case is excused when its
// input holds one of these code points and ICU's Unicode version is below the one that
// changed them. Each entry must excuse at least one case, so the list cannot go stale.
struct KnownFailure {
  char32_t first;
  char32_t last;
  int fixed_in_major;  // the Unicode version whose IDNA table gives the expected answer
  int fixed_in_minor;
  const char* reason;
};

constexpr KnownFailure kKnownFailures[] = {
    {0x1E9E, 0x1E9E, 15, 1, "U+1E9E capital sharp s maps to U+00DF, no longer to \"ss\""},
    {0x04C0, 0x04C0, 16, 0, "U+04C0 maps to U+04CF; older tables disallow it"},
    {0x10A0, 0x10C5, 16, 0,
     "Georgian capitals map to their small letters; older tables disallow them"},
    {0x2132, 0x2132, 16, 0, "U+2132 maps to U+214E; older tables disallow it"},
    {0x2183, 0x2183, 16, 0, "U+2183 maps to U+2184; older tables disallow it"},
    {0x115F, 0x1160, 16, 0, "Hangul fillers are ignored; older tables disallow them"},
    {0xFFA0, 0xFFA0, 16, 0, "the halfwidth Hangul filler is ignored; older tables disallow it"},
    {0x17B4, 0x17B4, 16, 0, "U+17B4 Khmer vowel inherent AQ is ignored; older tables disallow it"},
    {0x180E, 0x180E, 16, 0,
     "U+180E Mongolian vowel separator is ignored; older tables disallow it"},
    {0x206B, 0x206B, 16, 0,
     "U+206B activate symmetric swapping is ignored; older tables disallow it"},
    {0x1D175, 0x1D175, 16, 0,
     "U+1D175 musical symbol begin tie is ignored; older tables disallow it"},
    {0x2F868, 0x2F9BF, 16, 0,
     "CJK compatibility ideographs such as U+2F868 map to their decomposition; older tables "
     "disallow five of them"},
    {0x323B0, 0x3347F, 17, 0, "CJK Unified Ideographs Extension J is new in Unicode 17"},
};

bool icu_has_unicode(int major, int minor) {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  return version[0] > major || (version[0] == major && version[1] >= minor);
}

// The entry that excuses a failure of this input, if any.
const KnownFailure* known_failure_for(const std::string& input) {
  for (const KnownFailure& known : kKnownFailures) {
    if (icu_has_unicode(known.fixed_in_major, known.fixed_in_minor)) continue;
    for (const char32_t c : detail::decode_valid_utf8(input)) {
      if (c >= known.first && c <= known.last) return &known;
    }
  }
  return nullptr;
}

std::optional<std::string> read_data_file(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(BRENVO_WPT_URL_DIR) / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The browser hands these strings to the parser after converting them to scalar values,
// which turns a lone surrogate into U+FFFD; the JSON reader would refuse one, so the
// conversion is made on the escapes first.
std::string replace_lone_surrogate_escapes(const std::string& json) {
  const auto escape_at = [&](std::size_t i, char lo, char hi) {
    if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return false;
    const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(json[i + 2])));
    const char x = static_cast<char>(std::tolower(static_cast<unsigned char>(json[i + 3])));
    return d == 'd' && x >= lo && x <= hi;
  };
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '\\' && i + 1 < json.size() && json[i + 1] != 'u') {
      out += json.substr(i, 2);  // another escape, "\\" included: skip it whole
      ++i;
      continue;
    }
    if (escape_at(i, '8', 'b')) {
      if (escape_at(i + 6, 'c', 'f')) {
        out += json.substr(i, 12);
        i += 11;
      } else {
        out += "\\ufffd";
        i += 5;
      }
      continue;
    }
    if (escape_at(i, 'c', 'f')) {
      out += "\\ufffd";
      i += 5;
      continue;
    }
    out.push_back(json[i]);
  }
  return out;
}

// The cases of one data file (the comment strings left out), or a failed test.
std::optional<Json> load_cases(const std::string& name) {
  const auto text = read_data_file(name);
  if (!text) {
    ADD_FAILURE() << "the URL conformance data is missing: cannot read " << BRENVO_WPT_URL_DIR
                  << "/" << name << " (it belongs in host/tests/url/data)";
    return std::nullopt;
  }
  auto parsed = shared::parse_json(replace_lone_surrogate_escapes(*text));
  if (!parsed) {
    ADD_FAILURE() << name << ": " << parsed.error().text;
    return std::nullopt;
  }
  Json cases = Json::array();
  for (const Json& entry : parsed.value()) {
    if (entry.is_object()) cases.push_back(entry);
  }
  return cases;
}

struct Tally {
  explicit Tally(std::string name) : file(std::move(name)) {}

  std::string file;
  int passed = 0;
  int total = 0;
  std::vector<std::string> excused;  // known failures met, with their reason

  void record(const std::string& input, const std::string& problem,
              std::map<const KnownFailure*, int>* excuses = nullptr) {
    ++total;
    if (problem.empty()) {
      ++passed;
      return;
    }
    const KnownFailure* known = excuses != nullptr ? known_failure_for(input) : nullptr;
    if (known == nullptr) {
      ADD_FAILURE() << file << " " << Json(input).dump() << ": " << problem;
      return;
    }
    ++(*excuses)[known];
    excused.push_back(Json(input).dump() + " (" + known->reason + ")");
  }

  void report() const {
    std::cout << file << ": " << passed << "/" << total << " passed\n";
    for (const std::string& line : excused)
      std::cout << "  known failure: " << line << "\n";
  }
};

std::string compare(const char* what, const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  return std::string(what) + " is " + Json(got).dump() + ", expected " + Json(expected).dump() +
         "; ";
}

// What the URL API gives for one parsed URL, against one urltestdata case.
std::string check_url(const Url& url, const Json& expected) {
  std::string problems;
  problems += compare("href", url.href(), expected.at("href"));
  problems += compare("protocol", url.protocol(), expected.at("protocol"));
  problems += compare("username", url.username(), expected.at("username"));
  problems += compare("password", url.password(), expected.at("password"));
  problems += compare("host", url.host(), expected.at("host"));
  problems += compare("hostname", url.hostname(), expected.at("hostname"));
  problems += compare("port", url.port(), expected.at("port"));
  problems += compare("pathname", url.pathname(), expected.at("pathname"));
  problems += compare("search", url.search(), expected.at("search"));
  problems += compare("hash", url.hash(), expected.at("hash"));
  return problems;
}

TEST(UrlConformance, UrlTestData) {
  const auto cases = load_cases("urltestdata.json");
  if (!cases) return;
  Tally tally("urltestdata.json");
  for (const Json& c : *cases) {
    const std::string input = c.at("input");
    std::optional<Url> base;
    if (!c.at("base").is_null()) {
      auto parsed_base = parse_url(c.at("base").get<std::string>());
      if (!parsed_base) {
        tally.record(input, "the base does not parse: " + parsed_base.error().text);
        continue;
      }
      base = std::move(parsed_base).value();
    }
    const auto url = parse_url(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      tally.record(input, url ? "parses as " + url.value().href() + ", expected a failure" : "");
    } else if (!url) {
      tally.record(input, "fails with \"" + url.error().text + "\", expected " +
                              c.at("href").get<std::string>());
    } else {
      tally.record(input, check_url(url.value(), c));
    }
  }
  tally.report();
  EXPECT_GT(tally.total, 800);
}

// Host cases as the browser runs them: the host of "https://<input>/x".
void run_host_cases(const std::string& file, std::map<const KnownFailure*, int>& excuses) {
  const auto cases = load_cases(file);
  if (!cases) return;
  Tally tally(file);
  for (const Json& c : *cases) {
    const std::string input = c.at("input");
    if (input.empty()) continue;  // "https:///x" would not test the host
    const auto url = parse_url("https://" + input + "/x");
    if (c.at("output").is_null()) {
      tally.record(input, url ? "gives host " + url.value().host() + ", expected a failure" : "",
                   &excuses);
      continue;
    }
    const std::string expected = c.at("output");
    if (!url) {
      tally.record(input, "fails with \"" + url.error().text + "\", expected " + expected,
                   &excuses);
      continue;
    }
    std::string problems = compare("host", url.value().host(), expected);
    problems += compare("hostname", url.value().hostname(), expected);
    problems += compare("pathname", url.value().pathname(), "/x");
    problems += compare("href", url.value().href(), "https://" + expected + "/x");
    tally.record(input, problems, &excuses);
  }
  tally.report();
  EXPECT_GT(tally.total, 40);
}

TEST(UrlConformance, HostData) {
  std::map<const KnownFailure*, int> excuses;
  run_host_cases("toascii.json", excuses);
  run_host_cases("IdnaTestV2.json", excuses);
  for (const KnownFailure& known : kKnownFailures) {
    if (icu_has_unicode(known.fixed_in_major, known.fixed_in_minor)) continue;
    EXPECT_GT(excuses[&known], 0) << "no case fails for this known failure any more: \""
                                  << known.reason << "\"; take it off the list";
  }
}

// The UTF-8 column: what the query and the fragment make of each input. (The other
// columns are for documents in legacy encodings, which this parser never sees.)
TEST(UrlConformance, PercentEncoding) {
  const auto cases = load_cases("percent-encoding.json");
  if (!cases) return;
  Tally tally("percent-encoding.json");
  for (const Json& c : *cases) {
    const std::string input = c.at("input");
    const std::string expected = c.at("output").at("utf-8");
    const auto url = parse_url("https://doesnotmatter.invalid/?" + input + "#" + input);
    if (!url) {
      tally.record(input, "fails with \"" + url.error().text + "\"");
      continue;
    }
    tally.record(input, compare("search", url.value().search(), "?" + expected) +
                            compare("hash", url.value().hash(), "#" + expected));
  }
  tally.report();
  EXPECT_EQ(tally.total, 7);
}

}  // namespace
}  // namespace brenvo::url
