#pragma once
// Reader of minisign texts: the signature file and the public-key file. Pure: no keys are
// checked here, only the form (see minisign_verify.hpp for the cryptographic check).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::updater {

using KeyId = std::array<std::uint8_t, 8>;

enum class SignatureAlgorithm {
  kLegacy,     // "Ed": Ed25519 over the file itself
  kPrehashed,  // "ED": Ed25519 over the BLAKE2b-512 digest of the file
};

struct MinisignSignature {
  std::string untrusted_comment;  // after "untrusted comment: "
  SignatureAlgorithm algorithm = SignatureAlgorithm::kPrehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The four lines of a signature file (LF or CRLF line ends, the last one optional):
// "untrusted comment: …", the Base64 of algorithm, key id and signature (74 bytes),
// "trusted comment: …", and the Base64 of the global signature (64 bytes). Nothing may follow.
shared::Result<MinisignSignature> read_minisign_signature(std::string_view text);

// The two lines of a public-key file: "untrusted comment: …" and the Base64 of "Ed", the key id
// and the Ed25519 key (42 bytes).
shared::Result<MinisignPublicKey> read_minisign_public_key(std::string_view text);

// A trusted key as the build carries it: Base64 of the whole public-key file text.
shared::Result<MinisignPublicKey> decode_trusted_key(std::string_view key_text);

// A signature as the manifest carries it: Base64 of the whole signature file text, which must
// be UTF-8. `what` names it in the failures: "<what> is not base64", "<what> is not UTF-8",
// "<what>: <what the reader found>".
shared::Result<MinisignSignature> decode_minisign_signature(std::string_view signature_base64,
                                                            const std::string& what);

// The key id as minisign prints it: the 8 bytes read as a little-endian number, 16 hex digits.
std::string key_id_text(const KeyId& id);

}  // namespace brenvo::updater
