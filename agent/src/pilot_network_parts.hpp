#pragma once
// What the files of PilotNetwork share (pilot_network.cpp and the pilot_*.cpp of its
// records): its addresses, the bounds of what it keeps and small helpers. Not for other
// modules.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json_read.hpp"
#include "shared/error.hpp"

namespace brenvo::agent::pilot_parts {

using shared::fail;

constexpr std::string_view kSite = "https://pilot.brenvo.example";
constexpr std::string_view kSigninPage = "https://login.pilot.brenvo.example/device";
constexpr std::int64_t kSigninLifetimeMs = std::int64_t{10} * 60 * 1000;
constexpr std::int64_t kConnectingMs = 1500;
// The local weeks whose verified total is kept.
constexpr std::size_t kWeeksKept = 4;
constexpr const char* kBalanceKeys[] = {"pending",    "in_escrow", "in_review",
                                        "releasable", "sent",      "clawed_back"};

inline const char* const kRefusedMessage =
    "Without the hardware identifiers this computer cannot be registered. You can review "
    "the permission and allow it at any time.";

// The text of a failure the network reports by its code.
std::string error_message(const std::string& code);

// When the benchmark of a receipt's key finished: the key's decimal digits; a key that is
// no such number (read back from a file) counts as older than any.
inline std::int64_t finished_of(std::string_view key) {
  std::int64_t n = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), n);
  if (error != std::errc() || end != key.data() + key.size() || n < 0) return -1;
  return n;
}

// Orders receipts (key and receipt) by when their benchmarks finished.
constexpr auto finished_earlier = [](const auto& a, const auto& b) {
  return finished_of(a.first) < finished_of(b.first);
};

inline std::int64_t to_ms(double seconds) {
  return static_cast<std::int64_t>(std::llround(seconds * 1000));
}

}  // namespace brenvo::agent::pilot_parts
