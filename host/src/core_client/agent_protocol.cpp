/*
 * Builds and reads the JSON lines exchanged with the agent. agent_request_line encodes one request
 * with its id, method, params and token. AnswerLine collects received bytes up to the first line
 * feed within a byte limit. read_agent_answer checks the finished line's UTF-8, refuses a leading
 * byte-order mark and parses it. It then returns either the result or an error text.
 */
#include "core_client/agent_protocol.hpp"

#include "i18n/messages.hpp"
#include "shared/agent_socket.hpp"
#include "shared/text.hpp"

namespace brenvo::core_client {
namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

}  // namespace

std::string agent_request_line(std::uint64_t id, std::string_view method, const Json& params,
                               std::string_view token) {
  Json request = Json::object();
  request["id"] = id;
  request["method"] = std::string(method);
  request["params"] = params;
  request["token"] = std::string(token);
  return shared::encode_json_line(request);
}

AnswerLine::Status AnswerLine::append(std::string_view bytes) {
  if (complete_) return Status::kComplete;
  // Bytes after the first line feed in a chunk are dropped. Once the line is complete, later
  // appends store nothing.
  const auto feed = bytes.find('\n');
  const std::string_view part = bytes.substr(0, feed);
  // The limit is checked before appending and excludes the line feed, so an overflowing chunk
  // leaves the stored bytes unchanged.
  if (bytes_.size() + part.size() > max_bytes_) return Status::kTooLong;
  bytes_.append(part);
  if (feed == std::string_view::npos) return Status::kNeedMore;
  complete_ = true;
  return Status::kComplete;
}

std::string_view AnswerLine::line() const {
  std::string_view text = bytes_;
  // Only a line that ended with a line feed loses its carriage return.
  if (complete_ && !text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

shared::Result<Json> read_agent_answer(std::string_view line, std::uint64_t id) {
  if (auto bad = shared::utf8_error(line)) return shared::fail(std::move(*bad));
  // The JSON reader passes over a leading byte-order mark, but only JSON white space may
  // surround the answer's value.
  if (line.starts_with(kByteOrderMark)) {
    return shared::fail(
        "syntax error while parsing value - unexpected byte-order mark at line 1 column 1");
  }
  auto parsed = shared::parse_json(line);
  if (!parsed) return parsed.error();
  Json& answer = parsed.value();
  if (!answer.is_object()) return shared::fail(i18n::t("error.agentError"));
  // An answer without "id" is accepted. A present id that differs from the request's is refused.
  if (const auto given = answer.find("id"); given != answer.end() && *given != Json(id)) {
    return shared::fail(i18n::t("error.agentOtherAnswer"));
  }
  const auto ok = answer.find("ok");
  // Only a JSON true counts as success, so "ok": 1 goes down the error path.
  if (ok != answer.end() && ok->is_boolean() && ok->get<bool>()) {
    const auto result = answer.find("result");
    // A successful answer without "result" yields null.
    if (result == answer.end()) return Json(nullptr);
    return Json(std::move(*result));
  }
  const auto error = answer.find("error");
  // A string "error" is passed through as is. Anything else gets the generic agent error text.
  if (error != answer.end() && error->is_string()) return shared::fail(error->get<std::string>());
  return shared::fail(i18n::t("error.agentError"));
}

}  // namespace brenvo::core_client
