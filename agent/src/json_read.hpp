#pragma once
// Lenient reads of members of records that came from outside or from disk: a missing or
// ill-typed member gives the fallback, never an exception.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/json.hpp"

namespace brenvo::agent {

// Requests (and the scenario file) may nest values only this deep: what the agent keeps
// of them ends up a few levels deeper in its answers and its state file, which must stay
// readable by the JSON reader's own bound.
inline constexpr std::size_t kMaxInputDepth = shared::kMaxJsonDepth / 2;

// One bound for what the agent keeps as it came (a member it does not know, a record kept
// whole, a text): at most this deep, so that a request can carry it back (in its params,
// two levels into the request line), and at most this long written out. Whatever the agent
// keeps, its answers then stay far within what the program's client reads (16 MiB, 512
// levels) and its state file within what it reads back.
inline constexpr std::size_t kMaxKeptDepth = kMaxInputDepth - 2;
inline constexpr std::size_t kMaxKeptBytes = std::size_t{64} * 1024;

// The levels of arrays and objects in `value` (a number or a text: 0), as the JSON reader
// counts them; counted no further than one level past `limit`.
inline std::size_t nesting_of(const shared::Json& value, std::size_t limit) {
  if (!value.is_structured()) return 0;
  std::size_t inner = 0;
  if (limit > 0) {
    for (const auto& member : value) {
      inner = std::max(inner, nesting_of(member, limit - 1));
      if (inner >= limit) break;
    }
  }
  return inner + 1;
}

// Whether the agent keeps `value` as it came: within kMaxKeptDepth and kMaxKeptBytes.
inline bool fits_kept(const shared::Json& value, std::size_t max_bytes = kMaxKeptBytes) {
  return nesting_of(value, kMaxKeptDepth) <= kMaxKeptDepth &&
         shared::to_compact_json(value).size() <= max_bytes;
}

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
