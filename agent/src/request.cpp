#include "request.hpp"

#include "json_read.hpp"
#include "shared/agent_socket.hpp"
#include "shared/text.hpp"
#include "token.hpp"

namespace brenvo::agent {

std::string error_line(std::string_view text) {
  return shared::encode_json_line(Json{{"ok", false}, {"error", std::string(text)}});
}

bool is_read_only(std::string_view method) {
  for (std::string_view m : {"status", "settings.get", "signin.status", "hw_consent.get", "device",
                             "estimate", "earnings", "wallets"}) {
    if (m == method) return true;
  }
  return false;
}

Answer answer_line(AgentCore& core, std::string_view token, std::string_view line,
                   std::int64_t now) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (auto bad = shared::utf8_error(line)) {
    return {error_line("The request line is not valid UTF-8: " + *bad), false};
  }
  auto parsed = shared::parse_json(line, kMaxInputDepth);
  if (!parsed) return {error_line("The request line is not JSON: " + parsed.error().text), false};
  const Json& req = parsed.value();
  if (!req.is_object()) {
    return {error_line("The request must be a JSON object with id, method, params and token"),
            false};
  }
  Json reply = Json::object();
  if (req.contains("id")) reply["id"] = req["id"];
  auto fail_with = [&](std::string text) {
    reply["ok"] = false;
    reply["error"] = std::move(text);
    return Answer{shared::encode_json_line(reply), false};
  };
  if (!req.contains("token") || !req["token"].is_string() ||
      !token_matches(token, req["token"].get<std::string>())) {
    return fail_with("The access token is missing or wrong");
  }
  if (!req.contains("method") || !req["method"].is_string()) {
    return fail_with("The request has no method name");
  }
  const std::string method = req["method"].get<std::string>();
  const Json params = req.contains("params") ? req["params"] : Json();
  auto result = core.handle(method, params, now);
  if (!result) return fail_with(result.error().text);
  reply["ok"] = true;
  reply["result"] = std::move(result).value();
  return Answer{shared::encode_json_line(reply), !is_read_only(method)};
}

}  // namespace brenvo::agent
