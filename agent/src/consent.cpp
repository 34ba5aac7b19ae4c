/*
 * Names consent answers both ways and saves the answer with the version, the hash and the
 * wall-clock time of the text answered. load reads each member leniently: a missing answer stays
 * none quietly, and only an unknown non-empty answer is noted.
 */
#include "consent.hpp"

#include "enum_names.hpp"

namespace brenvo::agent {

using shared::Json;

namespace {

// No answer is none of them: it is saved as null.
constexpr EnumNames<ConsentAnswer, 2> kAnswers{{
    {ConsentAnswer::accepted, "accepted"},
    {ConsentAnswer::refused, "refused"},
}};

}  // namespace

Json Consent::answer_json() const {
  // none has no entry in the table, so it is handled before name_of.
  if (answer == ConsentAnswer::none) return nullptr;
  return name_of(kAnswers, answer);
}

Json Consent::save() const {
  return Json{{"answer", answer_json()},
              {"version", version},
              {"text_sha256", text_sha256},
              {"answered_ms", answered_ms}};
}

Consent Consent::load(const StateRecord& record) {
  Consent c;
  const std::string answer = record.text("answer");
  if (const auto named = value_named(kAnswers, answer)) {
    c.answer = *named;
  } else if (!answer.empty()) {
    record.note("answer");
  }
  c.version = record.text("version");
  c.text_sha256 = record.text("text_sha256");
  c.answered_ms = record.time("answered_ms");
  return c;
}

}  // namespace brenvo::agent
