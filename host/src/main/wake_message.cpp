/*
 * Encodes a wake request as key=value lines and parses such lines back, with is_startup_value as
 * the one test both sides apply to values, so nothing unsound is sent or taken.
 */
#include "wake_message.hpp"

#include <algorithm>

namespace brenvo::main {
namespace {

constexpr std::string_view kStartupIdKey = "desktop-startup-id";
constexpr std::string_view kActivationTokenKey = "activation-token";

void add_line(std::string& out, std::string_view key, const std::string& value) {
  // An empty or unsound value writes no line, so an empty request encodes to an empty string.
  if (!is_startup_value(value)) return;
  out.append(key);
  out.push_back('=');
  out.append(value);
  out.push_back('\n');
}

}  // namespace

bool is_startup_value(std::string_view value) {
  // Only bytes 0x21 to 0x7E pass; whether char is signed or not, bytes from 0x80 up fail one of
  // the two bounds.
  return !value.empty() && value.size() <= kMaxStartupIdLength &&
         std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

std::string encode_wake_message(const WakeRequest& request) {
  std::string out;
  add_line(out, kStartupIdKey, request.startup_id);
  add_line(out, kActivationTokenKey, request.activation_token);
  return out;
}

WakeRequest decode_wake_message(std::string_view bytes) {
  WakeRequest request;
  // A line crossing the limit loses its line feed here and is then dropped by the loop.
  bytes = bytes.substr(0, std::min(bytes.size(), kMaxWakeMessage));
  bool have_id = false;
  bool have_token = false;
  // Only whole lines count: a line that the limit or a closed connection cut off is dropped.
  for (std::size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n')) {
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (!is_startup_value(value)) continue;
    // The first sound value of each key wins: "desktop-startup-id=a" then "desktop-startup-id=b"
    // gives "a".
    if (key == kStartupIdKey && !have_id) {
      request.startup_id = value;
      have_id = true;
    } else if (key == kActivationTokenKey && !have_token) {
      request.activation_token = value;
      have_token = true;
    }
  }
  return request;
}

}  // namespace brenvo::main
