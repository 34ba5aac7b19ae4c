#pragma once
// Reading the saved state back member by member, with a note of every member that is there
// but cannot be taken as it stands, so that the file it came from can be kept.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/json.hpp"

namespace brenvo::agent {

// The ranges of the numbers in the state. Times are milliseconds since the epoch, up to a
// bound far beyond any clock that also keeps their sums and differences exact in a double;
// lengths are seconds, or milliseconds, up to a year; counts and money take the whole 64-bit
// range and grow saturating.
inline constexpr std::int64_t kStateTimeMaxMs = 9'000'000'000'000'000;
inline constexpr std::int64_t kStateSecondsMax = 366LL * 86'400;
inline constexpr std::int64_t kStateLengthMaxMs = kStateSecondsMax * 1000;
inline constexpr std::int64_t kStateCountMax = std::numeric_limits<std::int64_t>::max();

// One record of the saved state. A member that is missing or null takes its fallback, as a
// file of an earlier version may lack it. One that is there but cannot be taken as it
// stands (of another type, a number outside its range) takes the fallback, or the nearest
// number in range, and its path ("device.id") is added to the notes.
class StateRecord {
 public:
  // The whole state: `notes` gathers the paths of the members that could not be taken.
  StateRecord(const shared::Json& state, std::vector<std::string>& notes);

  // A text no longer than kMaxKeptBytes.
  std::string text(std::string_view key, std::string fallback = {}) const;
  std::int64_t whole(std::string_view key, std::int64_t lo, std::int64_t hi,
                     std::int64_t fallback) const;
  std::int64_t time(std::string_view key, std::int64_t fallback = 0) const {
    return whole(key, 0, kStateTimeMaxMs, fallback);
  }
  std::int64_t count(std::string_view key) const { return whole(key, 0, kStateCountMax, 0); }
  // A length of time in milliseconds, from 0 to `longest`; none when it is missing (a file
  // of an earlier version) or not a whole number.
  std::optional<std::int64_t> length_ms(std::string_view key, std::int64_t longest) const;
  bool flag(std::string_view key, bool fallback = false) const;

  // A member that is a record: an empty one when it is missing or cannot be taken.
  StateRecord record(std::string_view key) const;
  // The members of a record of records (an id to its record), each as a record; members
  // that are not records are noted and left out.
  std::vector<std::pair<std::string, StateRecord>> records(std::string_view key) const;
  // The entries of a list of records, each as a record; entries that are not records are
  // noted and left out. Only the last `last` entries are read: a longer list is noted.
  // With `whole`, the entries are kept as they stand, and one that the agent does not keep
  // so (fits_kept) is noted and left out.
  std::vector<StateRecord> list(std::string_view key, std::size_t last = SIZE_MAX,
                                bool whole = false) const;
  // A record kept as it stands, members the agent does not know included: an empty one,
  // noted, when the agent does not keep it so (fits_kept).
  StateRecord whole_record(std::string_view key) const;
  // A member taken as a whole when it is of the type of `fallback` (an object or an array)
  // and the agent keeps it so (fits_kept); else `fallback`.
  shared::Json value(std::string_view key, const shared::Json& fallback) const;

  // Present and not null.
  bool has(std::string_view key) const;
  // Notes a member of this record that its reader could not take.
  void note(std::string_view key) const;
  const shared::Json& json() const { return *record_; }

 private:
  StateRecord(const shared::Json* record, std::string path, std::vector<std::string>* notes)
      : record_(record), path_(std::move(path)), notes_(notes) {}
  const shared::Json* member(std::string_view key) const;

  const shared::Json* record_;
  std::string path_;  // with a "." at its end, or empty for the whole state
  std::vector<std::string>* notes_;
};

}  // namespace brenvo::agent
