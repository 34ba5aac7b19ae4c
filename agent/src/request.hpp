#pragma once
// One request line in, one answer line out: the framing and checks around AgentCore that
// need no socket (line text to answer text).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent_core.hpp"
#include "shared/agent_socket.hpp"

namespace brenvo::agent {

inline constexpr std::size_t kMaxRequestLine = shared::kMaxAgentRequestLine;

struct Answer {
  std::string line;      // the answer with its line feed
  bool changes = false;  // the method may have changed the state
};

// A request line that passed the checks that need no state: UTF-8, JSON, the token and a
// method name.
struct Request {
  std::optional<Json> id;  // copied into the answer when the line had one
  std::string method;
  Json params;
};

// The checked request, or the answer that refuses the line (the line feed already removed).
std::variant<Request, Answer> read_request(std::string_view token, std::string_view line);

// The written text of the last result of each method that only reads, kept for as long as
// the method gives the same result again: a snapshot that did not change is not written
// again for every request.
class ResultTexts {
 public:
  // The text of `result`, the result of `method`.
  const std::string& text_of(std::string_view method, Json result);

 private:
  struct Entry {
    std::string method;
    Json result;
    std::string text;
  };
  std::vector<Entry> entries_;
};

// The answer to a checked request; `texts`, when given, keeps the results' texts (and the
// core's kept status text is used).
Answer answer_request(AgentCore& core, const Request& request, const Moment& now,
                      ResultTexts* texts = nullptr);

// The answer to one request line (the line feed already removed): read_request, then
// answer_request. Needs no socket and never fails: any bytes give an answer line.
Answer answer_line(AgentCore& core, std::string_view token, std::string_view line,
                   const Moment& now);

// An error answer for a line that could not be read at all.
std::string error_line(std::string_view text);

// Methods that only read (AgentCore's method table says which); a failed save does not fail
// their answer.
bool is_read_only(std::string_view method);

}  // namespace brenvo::agent
