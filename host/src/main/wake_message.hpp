#pragma once
// What a later start sends the running copy over the wake socket: the startup
// notification it was given, so that the running copy ends that notification when it shows
// its window. Lines "key=value", ended by the end of the connection; a connection with
// nothing readable in it still wakes.
#include <cstddef>
#include <string>
#include <string_view>

namespace brenvo::main {

struct WakeRequest {
  std::string startup_id;        // X11: DESKTOP_STARTUP_ID
  std::string activation_token;  // Wayland: XDG_ACTIVATION_TOKEN
  friend bool operator==(const WakeRequest&, const WakeRequest&) = default;
};

// The most the running copy reads of one wake; the rest is not looked at.
inline constexpr std::size_t kMaxWakeMessage = 4096;
// The longest id or token taken; longer ones are dropped.
inline constexpr std::size_t kMaxStartupIdLength = 512;

// True for a value that can be an id or a token: 1 to 512 printable ASCII bytes, no space.
bool is_startup_value(std::string_view value);

// The lines of the values that are set and sound, each ended by a line feed.
std::string encode_wake_message(const WakeRequest& request);

// The values of the known keys (the first sound one of each); a line that is unknown, unsound
// or cut off by the limit is skipped.
WakeRequest decode_wake_message(std::string_view bytes);

}  // namespace brenvo::main
