// What an update brings from outside: minisign signature and key texts, the trusted key
// setting and the release manifest. The first byte picks the reader; no input crashes one,
// and a signature that reads is checked against a key without crashing either.
#include "fuzz_input.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign_reader.hpp"
#include "updater/minisign_verify.hpp"

using namespace brenvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto text = fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      if (auto sig = updater::read_minisign_signature(text)) {
        updater::MinisignPublicKey key;
        key.key_id = sig.value().key_id;  // reach the signature checks, not just the id check
        (void)updater::verify_trusted_comment(key, sig.value());
        (void)updater::verify_minisign_bytes(key, sig.value(), "payload");
      }
      break;
    case 1:
      (void)updater::read_minisign_public_key(text);
      break;
    case 2:
      (void)updater::decode_trusted_key(text);
      break;
    default:
      if (auto m = updater::parse_manifest(text, "linux-x86_64")) {
        fuzz::check(m.value().url.rfind("https://", 0) == 0, "a package address is https");
      }
      break;
  }
  return 0;
}
