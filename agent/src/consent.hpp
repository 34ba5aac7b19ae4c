#pragma once
// The user's answer to the use of the hardware identifiers, and the text it answered. A plain
// value: the core alone changes it.
#include <cstdint>
#include <string>
#include <string_view>

#include "moment.hpp"
#include "shared/json.hpp"
#include "state_reader.hpp"

namespace brenvo::agent {

enum class ConsentAnswer { none, accepted, refused };

struct Consent {
  ConsentAnswer answer = ConsentAnswer::none;
  std::string version;           // of the text answered
  std::string text_sha256;       // of the text answered
  std::int64_t answered_ms = 0;  // wall clock

  // The answer to the text of `version` and hash `text_sha256`, given at `now`.
  static Consent given(bool accept, std::string version, std::string text_sha256,
                       const Moment& now) {
    return Consent{accept ? ConsentAnswer::accepted : ConsentAnswer::refused, std::move(version),
                   std::move(text_sha256), now.wall_ms};
  }
  bool accepted() const { return answer == ConsentAnswer::accepted; }
  bool refused() const { return answer == ConsentAnswer::refused; }
  // "accepted", "refused", or null before an answer.
  shared::Json answer_json() const;

  shared::Json save() const;
  // An answer of no known name reads as none, and is noted.
  static Consent load(const StateRecord& record);
};

}  // namespace brenvo::agent
