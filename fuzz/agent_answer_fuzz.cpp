// The client's reading of an agent answer: the line collector and the answer reader take any
// bytes.
#include <algorithm>

#include "core_client/agent_protocol.hpp"
#include "fuzz_input.hpp"

using namespace brenvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  // Fed in pieces of varying size, as reads deliver them.
  core_client::AnswerLine line(4096);
  std::size_t at = 0;
  std::size_t piece = 1;
  auto status = core_client::AnswerLine::Status::kNeedMore;
  while (at < text.size() && status == core_client::AnswerLine::Status::kNeedMore) {
    const auto n = std::min(piece, text.size() - at);
    status = line.append(text.substr(at, n));
    at += n;
    piece = piece * 2 + 1;
  }
  fuzz::check(line.line().find('\n') == std::string_view::npos, "a line holds no line feed");
  if (status == core_client::AnswerLine::Status::kTooLong) return 0;

  // An agent's own error text is passed on as it is, even when empty.
  (void)core_client::read_agent_answer(line.line(), 1);
  return 0;
}
