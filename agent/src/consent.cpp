#include "consent.hpp"

#include <sodium.h>

namespace brenvo::agent {

using shared::Json;

Json Consent::answer_json() const {
  switch (answer) {
    case ConsentAnswer::accepted:
      return "accepted";
    case ConsentAnswer::refused:
      return "refused";
    case ConsentAnswer::none:
      break;
  }
  return nullptr;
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
  if (answer == "accepted") {
    c.answer = ConsentAnswer::accepted;
  } else if (answer == "refused") {
    c.answer = ConsentAnswer::refused;
  } else if (!answer.empty()) {
    record.note("answer");
  }
  c.version = record.text("version");
  c.text_sha256 = record.text("text_sha256");
  c.answered_ms = record.time("answered_ms");
  return c;
}

std::string sha256_hex(std::string_view text) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : out) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 0x0F]);
  }
  return hex;
}

}  // namespace brenvo::agent
