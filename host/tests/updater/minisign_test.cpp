/*
 * Tests the reading and checking of minisign signatures and public keys. The readers parse the
 * text forms, and decode_minisign_signature and decode_trusted_key first unwrap a base64 form. The
 * verify functions check a file, bytes or a trusted comment against a public key. The fixture
 * makes two key pairs once for the suite, signs with one and uses the other as a wrong signer.
 * lines_of and join split a signature text and put it together again so that one line can be
 * replaced for each refusal case.
 */
#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"
#include "updater/base64.hpp"
#include "updater/minisign_reader.hpp"
#include "updater/minisign_verify.hpp"

namespace brenvo::updater {
namespace {

using testing::MinisignKey;
using testing::TempFolder;

class UpdaterMinisign : public ::testing::Test {
 protected:
  // The key pairs are created before the first test and deleted after the last, so every test
  // shares them and none may delete or replace them.
  static void SetUpTestSuite() {
    key_ = new MinisignKey();
    other_key_ = new MinisignKey();
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_key_;
  }
  // Reads the key through the code under test. EXPECT is used because ASSERT cannot be used in a
  // function returning a value, so a failed read is recorded and value() is still called.
  static MinisignPublicKey public_key(const MinisignKey& key) {
    auto k = read_minisign_public_key(key.public_key_file());
    EXPECT_TRUE(k.ok());
    return k.value();
  }
  static MinisignKey* key_;
  static MinisignKey* other_key_;
};
MinisignKey* UpdaterMinisign::key_ = nullptr;
MinisignKey* UpdaterMinisign::other_key_ = nullptr;

// The four lines of a signature text, to take apart and put together again.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final line break ends the loop without adding an empty piece, so a four-line signature text
  // gives four lines.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Every line, the last one included, gets a line break, which is the form the signatures are
// written in.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines)
    out += l + "\n";
  return out;
}

TEST_F(UpdaterMinisign, ReadsWhatMinisignWrites) {
  // The tab-separated fields must come back unchanged as the trusted comment.
  const std::string comment = "timestamp:1700000001\tfile:pkg\tversion:0.3.0";
  for (bool legacy : {false, true}) {
    const std::string text = key_->sign_bytes("package bytes", comment, legacy);
    auto sig = read_minisign_signature(text);
    ASSERT_TRUE(sig.ok()) << sig.error().text;
    // legacy false must read as kPrehashed and true as kLegacy.
    EXPECT_EQ(sig.value().algorithm,
              legacy ? SignatureAlgorithm::kLegacy : SignatureAlgorithm::kPrehashed);
    EXPECT_EQ(sig.value().trusted_comment, comment);
    EXPECT_EQ(sig.value().key_id, public_key(*key_).key_id);
    // minisign names the key id in the public key's comment as a hexadecimal number.
    const std::string& pub = key_->public_key_file();
    // The key id is the last word of the public key file's first line, taken from after the last
    // blank up to the first line break. The base64 second line holds no blank, so the last blank
    // in the file falls in the first line.
    const std::string printed = pub.substr(pub.rfind(' ') + 1, pub.find('\n') - pub.rfind(' ') - 1);
    // Both ids are compared as numbers, so leading zeros or letter case in either printed form do
    // not matter.
    EXPECT_EQ(std::stoull(printed, nullptr, 16),
              std::stoull(key_id_text(sig.value().key_id), nullptr, 16));
  }
}

TEST_F(UpdaterMinisign, RefusesEverythingElseWithAClearText) {
  const std::string good = key_->sign_bytes("x", "timestamp:1\tversion:1.0.0");
  const auto lines = lines_of(good);
  ASSERT_EQ(lines.size(), 4u);
  // raw is the decoded signature line: two algorithm bytes, then the rest, 74 bytes in all per the
  // error below.
  const std::string raw = *decode_base64(lines[1]);
  auto with_line = [&](std::size_t i, const std::string& replacement) {
    auto copy = lines;
    copy[i] = replacement;
    return join(copy);
  };
  struct Case {
    std::string text;
    std::string error;
  };
  // Each case changes one thing in the good text, and the error must match exactly. good + "\n"
  // adds an empty fifth line, which is refused like any other trailing text. Non-printable
  // algorithm bytes appear escaped in the error.
  const Case cases[] = {
      {"", "the signature has 0 lines instead of four"},
      {lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n",
       "the signature has 3 lines instead of four"},
      {good + "more\n", "unexpected text after the global signature"},
      {good + "\n", "unexpected text after the global signature"},
      {with_line(0, "untrusted: x"), "the first line does not begin with \"untrusted comment: \""},
      {with_line(1, lines[1] + "="), "the signature line is not base64"},
      {with_line(1, encode_base64(raw.substr(0, 73))),
       "the signature line holds 73 bytes instead of 74"},
      {with_line(1, encode_base64("Ex" + raw.substr(2))), "unsupported signature algorithm \"Ex\""},
      {with_line(1, encode_base64(std::string("\x01\xff", 2) + raw.substr(2))),
       "unsupported signature algorithm \"\\x01\\xff\""},
      {with_line(2, "trusted comment:timestamp:1"),
       "the third line does not begin with \"trusted comment: \""},
      {with_line(2, "Trusted comment: timestamp:1"),
       "the third line does not begin with \"trusted comment: \""},
      {with_line(3, "AAAA"), "the global signature line holds 3 bytes instead of 64"},
      {with_line(3, "not base64"), "the global signature line is not base64"},
  };
  // Every case must be refused with exactly the listed text; a case accepted by mistake stops the
  // loop at the ASSERT.
  for (const Case& c : cases) {
    auto sig = read_minisign_signature(c.text);
    ASSERT_FALSE(sig.ok()) << c.text;
    EXPECT_EQ(sig.error().text, c.error);
  }
  // CRLF line ends and a missing final line break are fine.
  std::string crlf;
  for (const auto& l : lines)
    crlf += l + "\r\n";
  EXPECT_TRUE(read_minisign_signature(crlf).ok());
  EXPECT_TRUE(read_minisign_signature(good.substr(0, good.size() - 1)).ok());
}

TEST_F(UpdaterMinisign, ReadsASignatureInTheManifestsFormNamingItInItsFailures) {
  const std::string text = key_->sign_bytes("package bytes", "version:0.3.0", false);
  // A leading tab and a trailing blank and line break around the base64 are accepted.
  auto sig = decode_minisign_signature("\t" + encode_base64(text) + " \n", "the package signature");
  ASSERT_TRUE(sig.ok()) << sig.error().text;
  EXPECT_EQ(sig.value().trusted_comment, "version:0.3.0");

  const struct {
    std::string base64;
    std::string error;
  } cases[] = {
      {"nope!", "the package signature is not base64"},
      {encode_base64("\xff\xfe\n"), "the package signature is not UTF-8"},
      {encode_base64("one line"),
       "the package signature: the signature has 1 lines instead of four"},
  };
  for (const auto& c : cases) {
    auto refused = decode_minisign_signature(c.base64, "the package signature");
    ASSERT_FALSE(refused.ok()) << c.base64;
    EXPECT_EQ(refused.error().text, c.error);
  }
}

TEST_F(UpdaterMinisign, ReadsPublicKeysAndTheBuildsKeyForm) {
  auto direct = read_minisign_public_key(key_->public_key_file());
  ASSERT_TRUE(direct.ok()) << direct.error().text;
  // decode_trusted_key takes the base64 of the whole public key file, blanks around it allowed. It
  // must give the same key as reading the file directly.
  auto from_text = decode_trusted_key("  " + key_->key_text() + "\n");
  ASSERT_TRUE(from_text.ok()) << from_text.error().text;
  EXPECT_EQ(from_text.value().key, direct.value().key);

  EXPECT_EQ(decode_trusted_key("nope!").error().text, "the update key is not base64");
  EXPECT_EQ(decode_trusted_key(encode_base64("\xff\xfe")).error().text,
            "the update key is not UTF-8");
  EXPECT_EQ(decode_trusted_key(encode_base64("one line")).error().text,
            "the update key is not a minisign public key: the public key has 1 lines instead "
            "of two");
  const auto pub_lines = lines_of(key_->public_key_file());
  const std::string raw = *decode_base64(pub_lines[1]);
  // Replacing only the first two bytes keeps the length and the base64 form valid, so only the
  // algorithm check can refuse it.
  EXPECT_EQ(read_minisign_public_key(pub_lines[0] + "\n" + encode_base64("ED" + raw.substr(2)))
                .error()
                .text,
            "unsupported public key algorithm \"ED\"");
}

TEST_F(UpdaterMinisign, VerifiesFilesAndRefusesChangesAndOtherKeys) {
  TempFolder folder;
  const std::string path = folder.file("package");
  testing::write_file(path, "the package's bytes");
  const std::string comment = "timestamp:1700000001\tfile:package\tversion:0.3.0";
  const MinisignPublicKey key = public_key(*key_);
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    const auto sig = read_minisign_signature(key_->sign_file(path, comment, legacy)).value();
    // 1 << 20 is a 1 MiB ceiling, far above this file's size.
    EXPECT_TRUE(verify_minisign_file(key, sig, path, 1 << 20).ok());
    EXPECT_TRUE(verify_minisign_bytes(key, sig, "the package's bytes").ok());
    EXPECT_TRUE(verify_trusted_comment(key, sig).ok());

    // Bytes changed after signing.
    testing::write_file(folder.file("changed"), "the package's bytes!");
    // One appended byte is enough for a mismatch; for bytes, a single letter's case is enough.
    EXPECT_EQ(verify_minisign_file(key, sig, folder.file("changed"), 1 << 20).error().text,
              "the package does not match its signature");
    EXPECT_EQ(verify_minisign_bytes(key, sig, "The package's bytes").error().text,
              "the package does not match its signature");

    // A trusted comment edited after signing.
    auto edited = sig;
    edited.trusted_comment = "timestamp:1700000001\tfile:package\tversion:0.4.0";
    const char* forged = "the signature's trusted comment does not match its global signature";
    EXPECT_EQ(verify_minisign_file(key, edited, path, 1 << 20).error().text, forged);
    EXPECT_EQ(verify_trusted_comment(key, edited).error().text, forged);

    // Signed by another key.
    const auto other = read_minisign_signature(other_key_->sign_file(path, comment, legacy));
    // The two key ids differ, so the error names both in hexadecimal.
    const std::string error = verify_minisign_file(key, other.value(), path, 1 << 20).error().text;
    EXPECT_EQ(error, "the package is signed with another key (key id " +
                         key_id_text(other.value().key_id) + ", expected " +
                         key_id_text(key.key_id) + ")");

    // Another key claiming our key id still fails the signature itself.
    auto claimed = other.value();
    // With the id replaced, the id check passes, but the signature was made by the other key and
    // still fails.
    claimed.key_id = key.key_id;
    EXPECT_FALSE(verify_minisign_file(key, claimed, path, 1 << 20).ok());

    // A 4-byte ceiling is below the file's size, so the file is refused for its size.
    EXPECT_EQ(verify_minisign_file(key, sig, path, 4).error().text,
              "the downloaded package is larger than allowed");
  }
}

TEST_F(UpdaterMinisign, EmptyAndMissingFilesInBothForms) {
  TempFolder folder;
  const std::string path = folder.file("empty");
  // An empty file must still verify under both algorithms.
  testing::write_file(path, "");
  const std::string comment = "timestamp:1700000001\tfile:empty\tversion:0.3.0";
  const MinisignPublicKey key = public_key(*key_);
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    const auto sig = read_minisign_signature(key_->sign_file(path, comment, legacy)).value();
    EXPECT_TRUE(verify_minisign_file(key, sig, path, 1 << 20).ok());
    // A missing file is reported with its path.
    EXPECT_EQ(verify_minisign_file(key, sig, folder.file("missing"), 1 << 20).error().text,
              "cannot read the downloaded package " + folder.file("missing"));
  }
}

}  // namespace
}  // namespace brenvo::updater
