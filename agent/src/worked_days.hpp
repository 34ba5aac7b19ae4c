#pragma once
// The work time of the local day that counts (the daily cap, "worked today"), and of the few
// other days that may be today again: a clock set back or forward and put right, another
// time zone. A plain value: the core alone changes it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "saturating.hpp"
#include "shared/json.hpp"
#include "state_reader.hpp"

namespace brenvo::agent {

struct WorkedDays {
  // The other days kept besides today.
  static constexpr std::size_t kOthersKept = 3;

  std::string day;  // the local day, as local_day_of gives it; empty before the first
  std::int64_t ms = 0;
  std::vector<std::pair<std::string, std::int64_t>> others;  // the latest first

  // Makes `to` the day whose work time counts, with the time it was given before.
  void switch_to(std::string to);
  void add(std::int64_t elapsed_ms) { ms = saturating_add(ms, elapsed_ms); }
  std::int64_t today_s() const { return ms / 1000; }

  shared::Json save() const;
  // Each other day is kept once, today apart, and only so many: the rest are noted.
  static WorkedDays load(const StateRecord& record);
};

}  // namespace brenvo::agent
