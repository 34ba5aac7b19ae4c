/*
 * Implements StateRecord's readers over one JSON object. Each reader looks its key up through
 * member, where a missing or null value counts as absent and gives the fallback with no note. A
 * present value of the wrong type, or out of range, gives the fallback or a clamped number, and
 * its dotted path is appended to the shared notes vector. The nested readers build child
 * StateRecords that point into the same JSON and the same notes vector, with the key appended to
 * the path. Both must therefore outlive every child.
 */
#include "state_reader.hpp"

#include "json_read.hpp"

namespace brenvo::agent {
namespace {

using shared::Json;

// A static empty object stands in for any record that is missing or is not an object, so record_
// is never null and children may point at it for the life of the program.
const Json& empty_record() {
  static const Json empty = Json::object();
  return empty;
}

}  // namespace

// A state that is not an object reads as empty, with nothing noted; the path starts empty.
StateRecord::StateRecord(const Json& state, std::vector<std::string>& notes)
    : record_(state.is_object() ? &state : &empty_record()), notes_(&notes) {}

const Json* StateRecord::member(std::string_view key) const {
  const auto it = record_->find(key);
  // Null is treated like a missing key, so a null member never produces a note.
  if (it == record_->end() || it->is_null()) return nullptr;
  return &*it;
}

bool StateRecord::has(std::string_view key) const {
  return member(key) != nullptr;
}

void StateRecord::note(std::string_view key) const {
  notes_->push_back(path_ + std::string(key));
}

std::string StateRecord::text(std::string_view key, std::string fallback) const {
  const Json* v = member(key);
  if (v == nullptr) return fallback;
  // A text longer than kMaxKeptBytes is noted and replaced whole by the fallback, never cut short.
  if (!v->is_string() || v->get_ref<const std::string&>().size() > kMaxKeptBytes) {
    note(key);
    return fallback;
  }
  return v->get<std::string>();
}

std::int64_t StateRecord::whole(std::string_view key, std::int64_t lo, std::int64_t hi,
                                std::int64_t fallback) const {
  const Json* v = member(key);
  if (v == nullptr) return fallback;
  if (v->is_number_unsigned()) {
    // Beyond the signed range it reads as the top of the range.
    const auto u = v->get<std::uint64_t>();
    // The check against hi is done in unsigned form, so a huge value is clamped rather than
    // wrapped. For example, 2^64−1 read by count is noted and gives kStateCountMax.
    if (u > static_cast<std::uint64_t>(hi)) {
      note(key);
      return hi;
    }
    const auto n = static_cast<std::int64_t>(u);
    if (n < lo) {
      note(key);
      return lo;
    }
    return n;
  }
  // A float, even 5.0, is not an integer: it is noted and gives the fallback, not a clamped value.
  if (!v->is_number_integer()) {
    note(key);
    return fallback;
  }
  const auto n = v->get<std::int64_t>();
  // An out-of-range integer is clamped to the nearer bound. For example, a time of −5 is noted and
  // reads as 0.
  if (n < lo || n > hi) {
    note(key);
    return n < lo ? lo : hi;
  }
  return n;
}

std::optional<std::int64_t> StateRecord::length_ms(std::string_view key,
                                                   std::int64_t longest) const {
  const Json* v = member(key);
  if (v == nullptr) return std::nullopt;
  // A non-integer gives none here rather than whole's fallback of 0; an integer goes on to whole,
  // which clamps it to 0..longest and notes it when it is out of range.
  if (!v->is_number_integer()) {
    note(key);
    return std::nullopt;
  }
  return whole(key, 0, longest, 0);
}

bool StateRecord::flag(std::string_view key, bool fallback) const {
  const Json* v = member(key);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) {
    note(key);
    return fallback;
  }
  return v->get<bool>();
}

StateRecord StateRecord::record(std::string_view key) const {
  const Json* v = member(key);
  if (v != nullptr && !v->is_object()) note(key);
  const Json* r = v != nullptr && v->is_object() ? v : &empty_record();
  // The child's path is this path plus the key and ".", so a member "state" under "signin" is
  // noted as "signin.state".
  return StateRecord(r, path_ + std::string(key) + ".", notes_);
}

StateRecord StateRecord::whole_record(std::string_view key) const {
  const Json* v = member(key);
  // An object too large to keep is noted once, under this key, and read as empty, without going
  // through record.
  if (v != nullptr && v->is_object() && !fits_kept(*v)) {
    note(key);
    return StateRecord(&empty_record(), path_ + std::string(key) + ".", notes_);
  }
  return record(key);
}

std::vector<std::pair<std::string, StateRecord>> StateRecord::records(std::string_view key) const {
  std::vector<std::pair<std::string, StateRecord>> out;
  const StateRecord all = record(key);
  for (auto it = all.record_->begin(); it != all.record_->end(); ++it) {
    if (!it->is_object()) {
      // An entry that is not a record is noted by its id, for example "devices.abc".
      all.note(it.key());
      continue;
    }
    out.emplace_back(it.key(), StateRecord(&*it, all.path_ + it.key() + ".", notes_));
  }
  return out;
}

std::vector<StateRecord> StateRecord::list(std::string_view key, std::size_t last,
                                           bool whole) const {
  std::vector<StateRecord> out;
  const Json* v = member(key);
  if (v == nullptr) return out;
  if (!v->is_array()) {
    note(key);
    return out;
  }
  std::size_t first = 0;
  // Only the tail is read. With 10 entries and last 4, the list is noted and indices 6 to 9 are
  // read; notes keep the original index, such as "jobs[7]".
  if (v->size() > last) {
    note(key);
    first = v->size() - last;
  }
  for (std::size_t i = first; i < v->size(); ++i) {
    const std::string at = std::string(key) + "[" + std::to_string(i) + "]";
    if (!(*v)[i].is_object() || (whole && !fits_kept((*v)[i]))) {
      note(at);
      continue;
    }
    out.push_back(StateRecord(&(*v)[i], path_ + at + ".", notes_));
  }
  return out;
}

Json StateRecord::value(std::string_view key, const Json& fallback) const {
  const Json* v = member(key);
  if (v == nullptr) return fallback;
  // The type must equal the fallback's exactly, so an array fallback accepts only an array.
  if (v->type() != fallback.type() || !fits_kept(*v)) {
    note(key);
    return fallback;
  }
  return *v;
}

}  // namespace brenvo::agent
