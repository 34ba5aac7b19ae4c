#pragma once
// The cryptographic check of a file against a minisign signature and a public key.
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/error.hpp"
#include "updater/minisign_reader.hpp"

namespace brenvo::updater {

// The key id is the key's and the global signature covers the trusted comment: after this
// the trusted comment can be believed, before the file is even fetched.
shared::Result<void> verify_trusted_comment(const MinisignPublicKey& key,
                                            const MinisignSignature& signature);

// Checks, in this order: the signature's key id is the key's, the file's signature (Ed25519
// over the file, or over its BLAKE2b-512 digest for "ED") and the global signature over the
// signature bytes and the trusted comment. `max_bytes` bounds how much of a file is read.
shared::Result<void> verify_minisign_file(const MinisignPublicKey& key,
                                          const MinisignSignature& signature,
                                          const std::string& path, std::uint64_t max_bytes);

// The same for bytes held in memory.
shared::Result<void> verify_minisign_bytes(const MinisignPublicKey& key,
                                           const MinisignSignature& signature,
                                           std::string_view data);

}  // namespace brenvo::updater
