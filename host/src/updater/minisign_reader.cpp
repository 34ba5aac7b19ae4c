/*
 * Reads minisign signature and public-key files into fixed-size fields. The decode_ functions
 * first undo an outer Base64 layer, with white space trimmed, and require the result to be UTF-8.
 * The read_ functions then split that text into lines, check each line's prefix, and decode the
 * Base64 lines to exact byte counts. Finally they slice out the algorithm tag, key id and key or
 * signature bytes. Each failure is returned as a Result whose text names the line that was wrong.
 */
#include "updater/minisign_reader.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include "shared/hex.hpp"
#include "shared/text.hpp"
#include "updater/base64.hpp"
#include "updater/quoting.hpp"

namespace brenvo::updater {
namespace {

using shared::fail;
using shared::Result;

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Splits at "\n" and drops one "\r" before each break. A final line break is optional; any
// other empty line counts as a line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // For example, "a\r\nb\n" gives {"a", "b"} and "a\n\nb" gives {"a", "", "b"}. A last line "x\r"
  // with no break after it keeps its '\r'.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  // Callers pass slices of exactly N bytes taken from data whose length decode_line has checked,
  // so the copy stays inside the view.
  std::memcpy(to.data(), from.data(), N);
}

// Checks the exact length so that the fixed offsets the callers slice at always fall inside the
// decoded bytes.
Result<std::string> decode_line(std::string_view line, std::size_t expected, const char* what) {
  auto bytes = decode_base64(line);
  if (!bytes) return fail(std::string("the ") + what + " line is not base64");
  if (bytes->size() != expected) {
    return fail(std::string("the ") + what + " line holds " + std::to_string(bytes->size()) +
                " bytes instead of " + std::to_string(expected));
  }
  return std::move(*bytes);
}

// A minisign text carried as Base64, trimmed of white space at either end: its bytes, which
// must be UTF-8.
Result<std::string> decode_base64_text(std::string_view base64, const std::string& what) {
  // White space is trimmed only around the Base64 text. White space inside it is still refused by
  // decode_base64.
  auto text = decode_base64(shared::trim_white_space(base64));
  if (!text) return fail(what + " is not base64");
  if (!shared::is_valid_utf8(*text)) return fail(what + " is not UTF-8");
  return std::move(*text);
}

}  // namespace

Result<MinisignSignature> read_minisign_signature(std::string_view text) {
  const auto lines = split_lines(text);
  // A final line break adds no empty line, so a file ending in one still has four lines. A blank
  // line anywhere else counts as a line.
  if (lines.size() < 4) {
    return fail("the signature has " + std::to_string(lines.size()) + " lines instead of four");
  }
  if (lines.size() > 4) return fail("unexpected text after the global signature");

  MinisignSignature sig;
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return fail("the first line does not begin with \"untrusted comment: \"");
  }
  sig.untrusted_comment = std::string(lines[0].substr(kUntrustedPrefix.size()));

  // 74 bytes: a 2-byte algorithm tag, an 8-byte key id and a 64-byte signature.
  auto main = decode_line(lines[1], 74, "signature");
  if (!main) return main.error();
  const std::string_view raw = main.value();
  const std::string_view algorithm = raw.substr(0, 2);
  if (algorithm == "ED") {
    sig.algorithm = SignatureAlgorithm::kPrehashed;
  } else if (algorithm == "Ed") {
    sig.algorithm = SignatureAlgorithm::kLegacy;
  } else {
    // Any other tag, including bytes that are not text, is shown quoted in the error.
    return fail("unsupported signature algorithm " + quoted_bytes(algorithm));
  }
  copy_bytes(sig.key_id, raw.substr(2, 8));
  copy_bytes(sig.signature, raw.substr(10, 64));

  if (!lines[2].starts_with(kTrustedPrefix)) {
    return fail("the third line does not begin with \"trusted comment: \"");
  }
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));

  // The global signature is 64 bytes, with no tag or key id.
  auto global = decode_line(lines[3], 64, "global signature");
  if (!global) return global.error();
  copy_bytes(sig.global_signature, global.value());
  return sig;
}

Result<MinisignPublicKey> read_minisign_public_key(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 2) {
    return fail("the public key has " + std::to_string(lines.size()) + " lines instead of two");
  }
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return fail("the public key's first line does not begin with \"untrusted comment: \"");
  }
  // 42 bytes: a 2-byte algorithm tag, an 8-byte key id and a 32-byte key.
  auto raw = decode_line(lines[1], 42, "public key");
  if (!raw) return raw.error();
  const std::string_view bytes = raw.value();
  // Keys accept only "Ed". The "ED" tag is valid only on signatures.
  if (bytes.substr(0, 2) != "Ed") {
    return fail("unsupported public key algorithm " + quoted_bytes(bytes.substr(0, 2)));
  }
  MinisignPublicKey key;
  copy_bytes(key.key_id, bytes.substr(2, 8));
  copy_bytes(key.key, bytes.substr(10, 32));
  return key;
}

Result<MinisignPublicKey> decode_trusted_key(std::string_view key_text) {
  auto text = decode_base64_text(key_text, "the update key");
  if (!text) return text.error();
  auto key = read_minisign_public_key(text.value());
  if (!key) return fail("the update key is not a minisign public key: " + key.error().text);
  return key;
}

Result<MinisignSignature> decode_minisign_signature(std::string_view signature_base64,
                                                    const std::string& what) {
  auto text = decode_base64_text(signature_base64, what);
  if (!text) return text.error();
  auto signature = read_minisign_signature(text.value());
  if (!signature) return fail(what + ": " + signature.error().text);
  return signature;
}

std::string key_id_text(const KeyId& id) {
  std::string out;
  // Writes the bytes from last to first in uppercase hex. For example, bytes 01 02 03 04 05 06 07
  // 08 give "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;)
    shared::append_hex(out, id[i], shared::HexDigits::upper);
  return out;
}

}  // namespace brenvo::updater
