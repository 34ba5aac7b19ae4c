#pragma once
// Lenient reads of members of records that came from outside or from disk: a missing or
// ill-typed member gives the fallback, never an exception.
#include <cstdint>
#include <string>

#include "shared/json.hpp"

namespace brenvo::agent {

// Requests (and the scenario file) may nest values only this deep: what the agent keeps
// of them ends up a few levels deeper in its answers and its state file, which must stay
// readable by the JSON reader's own bound.
inline constexpr std::size_t kMaxInputDepth = shared::kMaxJsonDepth / 2;

inline bool has(const shared::Json& obj, const char* key) {
  return obj.is_object() && obj.contains(key);
}

inline std::string text_of(const shared::Json& obj, const char* key, std::string fallback = {}) {
  if (!has(obj, key) || !obj[key].is_string()) return fallback;
  return obj[key].get<std::string>();
}

inline std::int64_t int_of(const shared::Json& obj, const char* key, std::int64_t fallback = 0) {
  if (!has(obj, key) || !obj[key].is_number_integer()) return fallback;
  return obj[key].get<std::int64_t>();
}

inline bool bool_of(const shared::Json& obj, const char* key, bool fallback = false) {
  if (!has(obj, key) || !obj[key].is_boolean()) return fallback;
  return obj[key].get<bool>();
}

inline shared::Json member_of(const shared::Json& obj, const char* key,
                              const shared::Json& fallback = nullptr) {
  if (!has(obj, key)) return fallback;
  return obj[key];
}

}  // namespace brenvo::agent
