#pragma once
// A moment as the agent sees it, on two clocks. The wall clock gives the moments that the
// page shows and the local day; anyone may set it, backwards too. The elapsed-time clock
// is never set: every duration (a job, a pause, a time-out) is measured on it. Its
// readings mean nothing across a restart, so the state file holds durations, not readings.
#include <cstdint>
#include <optional>

namespace brenvo::agent {

struct Moment {
  std::int64_t wall_ms = 0;
  std::int64_t mono_ms = 0;
};

// Sums and differences of times saturate (saturating.hpp): saved times come from a file.

// Whether `a` and `b` lie more than `ms` apart.
bool apart_by_more(std::int64_t a, std::int64_t b, std::int64_t ms);

// The time left until the elapsed-clock moment `due`, never below 0.
std::int64_t left_until(std::int64_t due, const Moment& now);

// The wall-clock moment of the elapsed-clock moment `due`, as the wall clock reads now.
std::int64_t wall_of(std::int64_t due, const Moment& now);

// The elapsed-clock moment of a deadline read back from the state file: saved as its
// wall-clock moment and (since the durations moved to the elapsed-time clock) the time
// that was left when it was saved. The wall clock counts the time the agent did not run,
// but a clock set back never makes it longer than what was left, nor than `longest` for a
// file that holds only the moment.
std::int64_t due_after_load(std::int64_t wall_due, std::optional<std::int64_t> saved_left,
                            std::int64_t longest, const Moment& now);

// A wall clock set by more than this since the last reading is taken as set: the moments
// shown are moved to the new clock.
inline constexpr std::int64_t kClockSetMs = 1000;

// The wall-clock moment of the elapsed-clock moment `at` of a step under way, read back from
// the state file as `saved`: `saved` unless the clock was set meanwhile (it lies more than
// kClockSetMs from `at` as the clock reads now), so that what is saved and loaded again reads
// the same.
std::int64_t moved_after_load(std::int64_t saved, std::int64_t at, const Moment& now);

// A run under way (a job, the benchmark) read back from the state file: its shown start and
// the time it had run.
struct RunAfterLoad {
  std::int64_t started_ms = 0;
  std::int64_t run_ms = 0;
};
// From the start saved and the time run that was saved (none in a file of an earlier version,
// which holds only the start: then the wall-clock time since, at most `longest`). The start is
// as the clock reads now: the time the agent was stopped is not run time.
RunAfterLoad run_after_load(std::int64_t started, std::optional<std::int64_t> saved_run,
                            std::int64_t longest, const Moment& now);

// The wall-clock moment to show for the elapsed-clock moment `due`, read back from the state
// file with `shown`: moved to the clock as it reads now only while `due` is still ahead and
// the clock was set meanwhile.
std::int64_t shown_after_load(std::int64_t shown, std::int64_t due, const Moment& now);

// Reads both clocks of the machine. The wall clock is kept as an offset from the
// elapsed-time clock that changes only when the wall clock is set (by more than a few
// ms), so that the two readings of one moment agree with those of the next to the ms.
class Clocks {
 public:
  Moment now();

 private:
  std::optional<std::int64_t> offset_;
};

}  // namespace brenvo::agent
