#pragma once
// What the files of AgentCore share (agent_core.cpp and the agent_*.cpp of its concerns):
// the bounds of what it keeps and small helpers of its answers. Not for other modules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/error.hpp"
#include "shared/json.hpp"

namespace brenvo::agent::core_parts {

using shared::fail;
using shared::Json;

constexpr std::int64_t kPauseMinutesMax = std::int64_t{7} * 24 * 60;
constexpr std::int64_t kPauseLongestMs = kPauseMinutesMax * 60'000;
constexpr std::size_t kPerformanceKept = 20;

// Methods without parameters take null (an absent params reads as null) and nothing else.
inline bool no_params(const Json& params) {
  return params.is_null();
}

inline shared::ErrorText takes_no_params(std::string_view method) {
  return fail(std::string(method) + " takes no parameters (send null)");
}

inline Json optional_text(const std::string& s) {
  return s.empty() ? Json() : Json(s);
}

}  // namespace brenvo::agent::core_parts
