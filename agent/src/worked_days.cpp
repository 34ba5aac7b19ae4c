/*
 * Keeps the counted day's work time and up to kOthersKept other days, latest first; switch_to
 * swaps the counted day, and save and load carry all of it through JSON.
 */
#include "worked_days.hpp"

#include <algorithm>

namespace brenvo::agent {

using shared::Json;

void WorkedDays::switch_to(std::string to) {
  // The day left goes in front, so the list stays latest first; before the first day there is
  // nothing to keep.
  if (!day.empty()) others.emplace(others.begin(), day, ms);
  ms = 0;
  for (auto it = others.begin(); it != others.end(); ++it) {
    if (it->first == to) {
      ms = it->second;
      others.erase(it);
      break;
    }
  }
  // With three kept, pushing a fourth drops the oldest, the last one.
  if (others.size() > kOthersKept) others.resize(kOthersKept);
  day = std::move(to);
}

Json WorkedDays::save() const {
  Json other_days = Json::array();
  for (const auto& [d, d_ms] : others)
    other_days.push_back(Json{{"day", d}, {"ms", d_ms}});
  return Json{{"day", day}, {"ms", ms}, {"other_days", std::move(other_days)}};
}

WorkedDays WorkedDays::load(const StateRecord& record) {
  WorkedDays w;
  w.day = record.text("day");
  w.ms = record.count("ms");
  for (const StateRecord& other : record.list("other_days")) {
    std::string d = other.text("day");
    const std::int64_t d_ms = other.count("ms");
    const bool known = std::any_of(w.others.begin(), w.others.end(),
                                   [&](const auto& kept) { return kept.first == d; });
    // Empty days, repeated days, today's day and any day past the third are noted and skipped.
    if (d.empty() || d == w.day || known || w.others.size() == kOthersKept) {
      other.note("day");
      continue;
    }
    w.others.emplace_back(std::move(d), d_ms);
  }
  return w;
}

}  // namespace brenvo::agent
