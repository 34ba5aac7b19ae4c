#include "state_reader.hpp"

namespace brenvo::agent {
namespace {

using shared::Json;

const Json& empty_record() {
  static const Json empty = Json::object();
  return empty;
}

}  // namespace

StateRecord::StateRecord(const Json& state, std::vector<std::string>& notes)
    : record_(state.is_object() ? &state : &empty_record()), notes_(&notes) {}

const Json* StateRecord::member(const char* key) const {
  const auto it = record_->find(key);
  if (it == record_->end() || it->is_null()) return nullptr;
  return &*it;
}

bool StateRecord::has(const char* key) const {
  return member(key) != nullptr;
}

void StateRecord::note(std::string_view key) const {
  notes_->push_back(path_ + std::string(key));
}

std::string StateRecord::text(const char* key, std::string fallback) const {
  const Json* v = member(key);
  if (v == nullptr) return fallback;
  if (!v->is_string()) {
    note(key);
    return fallback;
  }
  return v->get<std::string>();
}

std::int64_t StateRecord::whole(const char* key, std::int64_t lo, std::int64_t hi,
                                std::int64_t fallback) const {
  const Json* v = member(key);
  if (v == nullptr) return fallback;
  if (v->is_number_unsigned()) {
    // Beyond the signed range it reads as the top of the range.
    const auto u = v->get<std::uint64_t>();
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
  if (!v->is_number_integer()) {
    note(key);
    return fallback;
  }
  const auto n = v->get<std::int64_t>();
  if (n < lo || n > hi) {
    note(key);
    return n < lo ? lo : hi;
  }
  return n;
}

std::optional<std::int64_t> StateRecord::length_ms(const char* key, std::int64_t longest) const {
  const Json* v = member(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_number_integer()) {
    note(key);
    return std::nullopt;
  }
  return whole(key, 0, longest, 0);
}

bool StateRecord::flag(const char* key, bool fallback) const {
  const Json* v = member(key);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) {
    note(key);
    return fallback;
  }
  return v->get<bool>();
}

StateRecord StateRecord::record(const char* key) const {
  const Json* v = member(key);
  if (v != nullptr && !v->is_object()) note(key);
  const Json* r = v != nullptr && v->is_object() ? v : &empty_record();
  return StateRecord(r, path_ + key + ".", notes_);
}

std::vector<std::pair<std::string, StateRecord>> StateRecord::records(const char* key) const {
  std::vector<std::pair<std::string, StateRecord>> out;
  const StateRecord all = record(key);
  for (auto it = all.record_->begin(); it != all.record_->end(); ++it) {
    if (!it->is_object()) {
      all.note(it.key());
      continue;
    }
    out.emplace_back(it.key(), StateRecord(&*it, all.path_ + it.key() + ".", notes_));
  }
  return out;
}

std::vector<StateRecord> StateRecord::list(const char* key) const {
  std::vector<StateRecord> out;
  const Json* v = member(key);
  if (v == nullptr) return out;
  if (!v->is_array()) {
    note(key);
    return out;
  }
  for (std::size_t i = 0; i < v->size(); ++i) {
    const std::string at = std::string(key) + "[" + std::to_string(i) + "]";
    if (!(*v)[i].is_object()) {
      note(at);
      continue;
    }
    out.push_back(StateRecord(&(*v)[i], path_ + at + ".", notes_));
  }
  return out;
}

Json StateRecord::value(const char* key, const Json& fallback) const {
  const Json* v = member(key);
  if (v == nullptr) return fallback;
  if (v->type() != fallback.type()) {
    note(key);
    return fallback;
  }
  return *v;
}

}  // namespace brenvo::agent
