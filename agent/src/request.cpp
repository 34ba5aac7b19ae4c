/*
 * Turns one request line into one answer line. read_request refuses lines that are not UTF-8, not
 * JSON, not an object, carry a wrong token or lack a method. answer_request then hands the request
 * to AgentCore and builds the reply by hand, echoing the id when one was given. ResultTexts keeps
 * the written result of each read-only method, so an unchanged result is not written again. An
 * answer's changes flag is set only on a successful answer from a method that is not read-only.
 */
#include "request.hpp"

#include <algorithm>

#include "json_read.hpp"
#include "shared/agent_socket.hpp"
#include "shared/text.hpp"
#include "token.hpp"

namespace brenvo::agent {

// This line carries no id, since it is used for lines refused before any id could be read.
std::string error_line(std::string_view text) {
  return shared::encode_json_line(Json{{"ok", false}, {"error", std::string(text)}});
}

bool is_read_only(std::string_view method) {
  return AgentCore::only_reads(method);
}

namespace {

// The answer object written straight into its line, keys in byte order as the JSON writer
// puts them: {"error":…,"id":…,"ok":false} or {"id":…,"ok":true,"result":…}, the id only
// when the request had one. The result's text is copied once, into the line.
std::string reply_text(const std::optional<Json>& id, bool ok, std::string_view value_text) {
  // The id is written first so that reserve can size the line. The extra 32 bytes cover the fixed
  // key text, about 29 bytes on the success path.
  const std::string id_text = id ? shared::to_compact_json(*id) : std::string();
  std::string line;
  line.reserve(value_text.size() + id_text.size() + 32);
  line += '{';
  // "error", "id", "ok" and "result" sort in that byte order. So error goes before the id, and
  // result goes after ok.
  if (!ok) {
    line += "\"error\":";
    line += value_text;
    line += ',';
  }
  if (id) {
    line += "\"id\":";
    line += id_text;
    line += ',';
  }
  if (ok) {
    line += "\"ok\":true,\"result\":";
    line += value_text;
    line += "}\n";
  } else {
    line += "\"ok\":false}\n";
  }
  return line;
}

std::string reply_line(const std::optional<Json>& id, bool ok, const Json& value) {
  return reply_text(id, ok, shared::to_compact_json(value));
}

}  // namespace

std::variant<Request, Answer> read_request(std::string_view token, std::string_view line) {
  // A trailing CR is dropped, so lines ending in CRLF are read the same as lines ending in LF.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (auto bad = shared::utf8_error(line)) {
    return Answer{error_line("The request line is not valid UTF-8: " + *bad), false};
  }
  auto parsed = shared::parse_json(line, kMaxInputDepth);
  if (!parsed) {
    return Answer{error_line("The request line is not JSON: " + parsed.error().text), false};
  }
  Json& req = parsed.value();
  if (!req.is_object()) {
    return Answer{error_line("The request must be a JSON object with id, method, params and token"),
                  false};
  }
  Request request;
  // The id is taken before the token check, so refusals for a wrong token or a missing method
  // still echo it.
  if (auto id = req.find("id"); id != req.end()) request.id = std::move(*id);
  auto fail_with = [&](const char* text) {
    return Answer{reply_line(request.id, false, Json(text)), false};
  };
  const auto given = req.find("token");
  // A token that is present but not a string is refused the same way as a missing one.
  if (given == req.end() || !given->is_string() ||
      !token_matches(token, given->get_ref<const std::string&>())) {
    return fail_with("The access token is missing or wrong");
  }
  auto method = req.find("method");
  if (method == req.end() || !method->is_string())
    return fail_with("The request has no method name");
  // The method text is moved out of the parsed document instead of being copied.
  request.method = std::move(method->get_ref<std::string&>());
  if (auto params = req.find("params"); params != req.end()) request.params = std::move(*params);
  return request;
}

// An existing entry whose stored result equals the new one returns its kept text unwritten. A new
// entry starts with a null result and goes straight to writing. The returned reference points into
// entries_, so a later call that adds a method may move it.
const std::string& ResultTexts::text_of(std::string_view method, Json result) {
  auto entry = std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return e.method == method; });
  if (entry == entries_.end()) {
    entries_.push_back(Entry{std::string(method), nullptr, {}});
    entry = entries_.end() - 1;
  } else if (shared::same_json(entry->result, result)) {
    return entry->text;
  }
  entry->text = shared::to_compact_json(result);
  entry->result = std::move(result);
  return entry->text;
}

Answer answer_request(AgentCore& core, const Request& request, const Moment& now,
                      ResultTexts* texts) {
  // The status path is taken only when a ResultTexts is given. answer_line passes none, so there
  // status goes through handle.
  if (texts != nullptr && request.method == "status") {
    // The answer asked for most often: the core keeps its text up to date.
    auto text = core.status_text(request.params, now);
    if (!text) return Answer{reply_line(request.id, false, Json(text.error().text)), false};
    return Answer{reply_text(request.id, true, text.value()), false};
  }
  auto result = core.handle(request.method, request.params, now);
  // A failed method answers with changes false, even when the method writes.
  if (!result) return Answer{reply_line(request.id, false, Json(result.error().text)), false};
  const bool read_only = is_read_only(request.method);
  if (texts != nullptr && read_only) {
    return Answer{
        reply_text(request.id, true, texts->text_of(request.method, std::move(result).value())),
        false};
  }
  // Reached by every method when no ResultTexts is given, and by methods that write. Only the
  // methods that write report changes.
  return Answer{reply_line(request.id, true, result.value()), !read_only};
}

Answer answer_line(AgentCore& core, std::string_view token, std::string_view line,
                   const Moment& now) {
  auto read = read_request(token, line);
  // A refused line never reaches the core and reports no change.
  if (auto* refused = std::get_if<Answer>(&read)) return std::move(*refused);
  return answer_request(core, std::get<Request>(read), now);
}

}  // namespace brenvo::agent
