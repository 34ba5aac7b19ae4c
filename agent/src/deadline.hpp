#pragma once
// The end of something that runs for a length of time (a pause, a sign-in's grant): due on
// the elapsed-time clock, which keeps its length whatever the wall clock does, and shown as
// a moment of the wall clock, which follows a clock that was set.
#include <cstdint>
#include <optional>

#include "moment.hpp"
#include "saturating.hpp"

namespace brenvo::agent {

struct Deadline {
  std::int64_t due_ms = 0;    // elapsed clock
  std::int64_t shown_ms = 0;  // wall clock

  // The end `length_ms` from `now`.
  static Deadline after(std::int64_t length_ms, const Moment& now) {
    return Deadline{saturating_add(now.mono_ms, length_ms), saturating_add(now.wall_ms, length_ms)};
  }
  // The end read back from the state file: its shown moment, and the time that was left
  // when it was saved (none in a file of the earlier format, then at most `longest`).
  static Deadline read_back(std::int64_t shown, std::optional<std::int64_t> left,
                            std::int64_t longest, const Moment& now) {
    const std::int64_t due = due_after_load(shown, left, longest, now);
    return Deadline{due, shown_after_load(shown, due, now)};
  }

  std::int64_t left_ms(const Moment& now) const { return left_until(due_ms, now); }
  // The shown moment as the wall clock reads now (after it was set).
  void follow_wall_clock(const Moment& now) { shown_ms = wall_of(due_ms, now); }
  // Ends at `due` on the elapsed clock instead, shown as the wall clock reads now.
  void move_to(std::int64_t due, const Moment& now) {
    due_ms = due;
    shown_ms = wall_of(due, now);
  }
};

}  // namespace brenvo::agent
