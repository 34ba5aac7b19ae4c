/*
 * Checks a minisign signature against a public key with libsodium, for a file on disk, for bytes
 * in memory, or for the signed trusted comment alone. Each public entry point first makes sure
 * libsodium is ready, then compares key ids, then (except the trusted-comment check) verifies
 * Ed25519 over the data or over its BLAKE2b-512 digest, and last checks the global signature over
 * the signature bytes followed by the trusted comment. The first failing step returns its error,
 * so a key-id mismatch is reported before any data is read.
 */
#include "updater/minisign_verify.hpp"

#include <sodium.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/private_file.hpp"
#include "shared/sodium_ready.hpp"

namespace brenvo::updater {
namespace {

using shared::fail;
using shared::Result;

// Fails with the cause "otherKey" when the ids differ, showing both ids as key_id_text renders
// them so the user can compare them.
Result<void> check_key_id(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (signature.key_id != key.key_id) {
    return shared::with_cause("otherKey", fail("the package is signed with another key (key id " +
                                               key_id_text(signature.key_id) + ", expected " +
                                               key_id_text(key.key_id) + ")"));
  }
  return {};
}

bool ed25519_ok(const std::array<std::uint8_t, 64>& sig, const unsigned char* message,
                std::size_t size, const MinisignPublicKey& key) {
  // crypto_sign_verify_detached returns 0 only for a valid signature; any nonzero result becomes
  // false.
  return crypto_sign_verify_detached(sig.data(), message, size, key.key.data()) == 0;
}

Result<void> check_global(const MinisignPublicKey& key, const MinisignSignature& signature) {
  // The message is the 64 signature bytes followed directly by the trusted comment, with no
  // separator; any edit to the comment changes it and makes the global signature fail.
  std::string message(signature.signature.begin(), signature.signature.end());
  message += signature.trusted_comment;
  if (!ed25519_ok(signature.global_signature,
                  reinterpret_cast<const unsigned char*>(message.data()), message.size(), key)) {
    return fail("the signature's trusted comment does not match its global signature");
  }
  return {};
}

// Shared by the memory and file paths, so both report a mismatched package with the same text.
const char* const kBadFileSignature = "the package does not match its signature";

}  // namespace

Result<void> verify_trusted_comment(const MinisignPublicKey& key,
                                    const MinisignSignature& signature) {
  // The package's own signature is not consulted here, so a passing result says nothing about the
  // package contents.
  if (auto ready = shared::sodium_ready(); !ready) return ready;
  if (auto r = check_key_id(key, signature); !r) return r;
  return check_global(key, signature);
}

Result<void> verify_minisign_bytes(const MinisignPublicKey& key, const MinisignSignature& signature,
                                   std::string_view data) {
  if (auto ready = shared::sodium_ready(); !ready) return ready;
  if (auto r = check_key_id(key, signature); !r) return r;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  bool ok = false;
  // For "ED" the 64-byte BLAKE2b digest (crypto_generichash_BYTES_MAX) of the whole buffer is what
  // was signed; for "Ed" the raw bytes are.
  if (signature.algorithm == SignatureAlgorithm::kPrehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
    ok = ed25519_ok(signature.signature, digest.data(), digest.size(), key);
  } else {
    ok = ed25519_ok(signature.signature, bytes, data.size(), key);
  }
  // The global signature is checked only after the file signature passes, so a bad package is
  // reported as such even when the trusted comment is also wrong.
  if (!ok) return fail(kBadFileSignature);
  return check_global(key, signature);
}

Result<void> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                  const std::string& path, std::uint64_t max_bytes) {
  if (auto ready = shared::sodium_ready(); !ready) return ready;
  if (auto r = check_key_id(key, signature); !r) return r;
  const char* const too_large = "the downloaded package is larger than allowed";
  if (signature.algorithm == SignatureAlgorithm::kLegacy) {
    // The legacy form signs the file itself, so the whole file is needed at once: mapped,
    // not read into memory.
    std::error_code ec;
    // When file_size fails, ec is set and this early refusal is skipped; the open below then
    // decides.
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > max_bytes) {
      return shared::with_cause("tooLarge", fail(too_large));
    }
    auto file = platform::MappedFile::open(path, max_bytes);
    if (!file) return fail("cannot read the downloaded package " + path);
    if (!ed25519_ok(signature.signature, file.value().data(), file.value().size(), key)) {
      return fail(kBadFileSignature);
    }
    return check_global(key, signature);
  }

  // The prehashed form only needs the digest, so the file is streamed in 64 KiB chunks instead of
  // being held whole.
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read the downloaded package " + path);

  std::vector<char> chunk(1 << 16);
  std::uint64_t total = 0;
  // Adds each chunk's byte count to total and returns it; gcount is 0 at end of file, which ends
  // the loop below.
  auto read_chunk = [&]() -> std::streamsize {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    total += static_cast<std::uint64_t>(in.gcount());
    return in.gcount();
  };
  crypto_generichash_state state;
  // Unkeyed BLAKE2b with a 64-byte output, matching the digest an "ED" signature covers.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  for (std::streamsize n = read_chunk(); n > 0; n = read_chunk()) {
    // The check runs after each read, so at most one chunk beyond max_bytes is read before
    // refusing; with max_bytes 100000, a 200000-byte file fails on the second chunk, when total
    // reaches 131072.
    if (total > max_bytes) return shared::with_cause("tooLarge", fail(too_large));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()),
                              static_cast<unsigned long long>(n));
  }
  // A short last read sets failbit and eofbit, which are normal at end of file; only badbit marks
  // a read error.
  if (in.bad()) return fail("cannot read the downloaded package " + path);
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  if (!ed25519_ok(signature.signature, digest.data(), digest.size(), key)) {
    return fail(kBadFileSignature);
  }
  return check_global(key, signature);
}

}  // namespace brenvo::updater
