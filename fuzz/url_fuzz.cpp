// The URL parser: no input crashes it, and a parsed URL written out and parsed again is the
// same URL. An input with a line feed is read as "base\ninput".
#include "fuzz_input.hpp"
#include "url/url.hpp"

using namespace brenvo;

namespace {

void check_round_trip(const url::Url& u) {
  const auto href = u.href();
  auto again = url::parse_url(href);
  fuzz::check(static_cast<bool>(again), "a written URL parses again");
  fuzz::check(again.value().href() == href, "a written URL reads back as itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const auto split = text.find('\n');
  if (split == std::string_view::npos) {
    if (auto u = url::parse_url(text)) check_round_trip(u.value());
    return 0;
  }
  auto base = url::parse_url(text.substr(0, split));
  if (!base) return 0;
  check_round_trip(base.value());
  if (auto u = url::parse_url(text.substr(split + 1), &base.value())) check_round_trip(u.value());
  return 0;
}
