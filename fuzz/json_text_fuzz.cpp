// The UTF-8 check and the JSON reader and writer: no input crashes them, what the reader
// takes the writer writes back as a text that reads as the same value, and the writer never
// writes invalid UTF-8.
#include "fuzz_input.hpp"
#include "shared/json.hpp"
#include "shared/text.hpp"

using namespace brenvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const bool valid = shared::is_valid_utf8(text);
  fuzz::check(valid == !shared::utf8_error(text).has_value(), "utf8_error agrees with the check");
  const auto trimmed = shared::trim_white_space(text);
  fuzz::check(trimmed.size() <= text.size(), "trimming only shortens");

  auto parsed = shared::parse_json(text);
  if (!parsed) {
    fuzz::check(!parsed.error().text.empty(), "a refusal says why");
    return 0;
  }
  const auto written = shared::to_compact_json(parsed.value());
  fuzz::check(shared::is_valid_utf8(written), "the writer writes UTF-8");
  auto again = shared::parse_json(written);
  fuzz::check(static_cast<bool>(again), "what the writer wrote reads again");
  fuzz::check(shared::to_compact_json(again.value()) == written, "reading and writing is stable");
  return 0;
}
