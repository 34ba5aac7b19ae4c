// The agent's handling of one request line, before and after the token check. The first byte
// picks the form: the input as the whole line, or the input as the `params` of a request
// with the right token for the method the second byte picks. Every line gets one answer
// line, and no input crashes the agent.
#include <string>

#include "agent_core_fixture.hpp"
#include "fuzz_input.hpp"
#include "request.hpp"
#include "shared/json.hpp"

using namespace brenvo;

namespace {

constexpr std::string_view kToken = "fuzz-token";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  auto core = fuzz::make_agent_core();
  std::string line;
  if (data[0] % 2 == 0) {
    line = std::string(fuzz::as_text(data + 1, size - 1));
  } else {
    const auto& names = agent::AgentCore::method_names();
    const auto method = names[data[1] % names.size()];
    line = R"({"id":1,"method":")" + std::string(method) + R"(","token":")" + std::string(kToken) +
           R"(","params":)" + std::string(fuzz::as_text(data + 2, size - 2)) + "}";
  }
  const auto answer = agent::answer_line(*core, kToken, line, fuzz::kNow);
  fuzz::check(!answer.line.empty() && answer.line.back() == '\n', "one answer line");
  fuzz::check(answer.line.find('\n') == answer.line.size() - 1, "exactly one line");
  fuzz::check(static_cast<bool>(shared::parse_json(answer.line)), "the answer is JSON");
  return 0;
}
