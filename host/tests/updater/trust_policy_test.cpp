/*
 * Tests the trust policy in layers: splitting the build's key list, reading the timestamp and
 * other fields of a minisign trusted comment, and then the whole signature check. The fixture
 * makes one minisign key for the suite. It signs the fixed bytes "package" with varied trusted
 * comments and Base64-encodes each signature file, as a manifest carries it. For each case
 * refusal_reason gives the bare reason or none, and verify_update_signature must agree, with "The
 * update was refused: " before the same reason. The version comparison comes first, so an equal
 * version with an unreadable signature still fails as a downgrade.
 */
#include "updater/trust_policy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"
#include "updater/base64.hpp"
#include "updater/minisign_reader.hpp"
#include "updater/update_build_settings.hpp"

namespace brenvo::updater {
namespace {

using testing::MinisignKey;

// Splits on commas, trims Unicode white space around each piece and drops empty pieces. Order and
// duplicates are kept as given.
TEST(UpdaterTrustedKeys, SplitTrimAndDropEmptyPieces) {
  struct Case {
    const char* text;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"", {}},
      {"  \t\n", {}},
      {" , ,\u00a0,", {}},
      {"AAA", {"AAA"}},
      {" AAA ,\tBBB\n", {"AAA", "BBB"}},
      {"AAA,,BBB", {"AAA", "BBB"}},
      {"BBB, AAA, BBB", {"BBB", "AAA", "BBB"}},  // order kept, duplicates kept
      {"\u2003AAA\u3000", {"AAA"}},              // Unicode white space
  };
  for (const Case& c : cases)
    EXPECT_EQ(split_trusted_keys(c.text), c.keys) << c.text;
}

// The built-in key list holds exactly one key, 152 characters long, and decode_trusted_key must
// accept it.
TEST(UpdaterTrustedKeys, TheBuildCarriesOneMinisignPublicKey) {
  const auto keys = trusted_update_keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].size(), 152u);
  EXPECT_TRUE(decode_trusted_key(keys[0]).ok());
}

// Gives true when the second version is newer than the first. Build metadata counts ("0.2.1+1" is
// newer), while a pre-release of the same numbers is older.
TEST(UpdaterTrustedKeys, CompareReleaseVersionWritesCanonicalTexts) {
  const auto v = [](const char* t) { return *parse_semver(t); };
  EXPECT_TRUE(compare_release_version(v("0.2.1"), v("0.3.0")));
  EXPECT_FALSE(compare_release_version(v("0.2.1"), v("0.2.1")));
  EXPECT_TRUE(compare_release_version(v("0.2.1"), v("0.2.1+1")));
  EXPECT_FALSE(compare_release_version(v("0.2.1"), v("0.2.1-rc.1")));
}

// Accepts an optional single leading '+', white space around the number and digits only, up to
// 18446744073709551615. Overflow, a minus sign, a second '+', letters and inner blanks all give
// nullopt.
TEST(UpdaterSignedFields, TimestampReading) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"123", 123},
      {"+123", 123},
      {" 42\t", 42},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_timestamp(c.text), c.value) << c.text;
}

// Splits on tabs and reads "name:value" pieces whose names are exact and lower-case. Values keep
// their blanks, and pieces without a colon are ignored. A later piece of the same name replaces an
// earlier one, even when its value cannot be read, which then clears the field.
TEST(UpdaterSignedFields, TabSeparatedFieldsLastOneWins) {
  auto f = read_signed_fields("timestamp:5\tfile:a b\tversion: 1.2.4\tother:x");
  EXPECT_EQ(f.timestamp, 5u);
  EXPECT_EQ(f.file, "a b");
  EXPECT_EQ(f.version, " 1.2.4");  // untrimmed

  f = read_signed_fields("version:1\tversion:2\ttimestamp:1\ttimestamp:2");
  EXPECT_EQ(f.version, "2");
  EXPECT_EQ(f.timestamp, 2u);

  f = read_signed_fields("timestamp:7\tx\ttimestamp:z");  // an unreadable last one clears
  EXPECT_FALSE(f.timestamp.has_value());

  // Names are case-sensitive, and a bare name without a colon is not a field.
  f = read_signed_fields("Timestamp:7\tVERSION:1.0.0\ttimestamp\tversion");
  EXPECT_FALSE(f.timestamp.has_value());
  EXPECT_FALSE(f.version.has_value());

  // An empty value is present and empty, which differs from an absent version.
  f = read_signed_fields("version:");
  EXPECT_EQ(f.version, "");
}

// Each step of the policy, with signatures made by minisign.
class UpdaterSignaturePolicy : public ::testing::Test {
 protected:
  // The build time handed to the policy. A signature passes only when its timestamp is strictly
  // greater, so 1700000000 is refused and 1700000001 passes.
  static constexpr std::uint64_t kBuild = 1700000000;
  // Made once for the suite because each key runs minisign. The raw pointer is deleted in
  // TearDownTestSuite.
  static void SetUpTestSuite() { key_ = new MinisignKey(); }
  static void TearDownTestSuite() { delete key_; }

  static std::string signed_with(const std::string& comment) {
    // sign_bytes gives the signature file text, which is Base64-encoded again because the update
    // carries the signature that way.
    return encode_base64(key_->sign_bytes("package", comment));
  }
  // By default 1.2.4 is announced over a running 1.2.3, so the version step passes and the
  // signature alone decides unless a case overrides a version.
  static AvailableUpdate update(std::string signature, std::string announced = "1.2.4",
                                std::string current = "1.2.3") {
    AvailableUpdate u;
    u.announced_version = std::move(announced);
    u.current_version = std::move(current);
    u.signature = std::move(signature);
    return u;
  }
  static MinisignKey* key_;
};
MinisignKey* UpdaterSignaturePolicy::key_ = nullptr;

TEST_F(UpdaterSignaturePolicy, EachStepRefusesWithItsReason) {
  // The reference signature: signed one second after kBuild, for the same version that update()
  // announces.
  const std::string good = signed_with("timestamp:1700000001\tfile:p\tversion:1.2.4");
  const std::string good_text = *decode_base64(good);
  // lines_end is the end of the untrusted-comment line. trusted_at is the offset of "trusted
  // comment: " itself, since +1 skips the newline before it.
  const auto lines_end = good_text.find('\n');
  const auto trusted_at = good_text.find("\ntrusted comment: ") + 1;
  struct Case {
    std::string name;
    AvailableUpdate update;
    std::optional<std::string> reason;  // nullopt: passes
  };
  // The rows run through the steps in order: version, Base64, UTF-8, minisign layout, signed
  // version, then timestamp. In "bad trusted comment line", skipping 17 characters (the length of
  // "trusted comment: ") and writing "trusted comment:" removes only the space. A changed
  // untrusted comment still passes, and the signed version is normalised as the announced one is,
  // so " 1.2.4" and "v1.2.4" match while "V1.2.4" and "1.2.4+a" do not.
  const Case cases[] = {
      {"passes", update(good), std::nullopt},
      {"equal version", update(good, "1.2.3", "1.2.3"),
       "update 1.2.3 is not newer than 1.2.3: refused (no downgrades)"},
      {"equal version, garbage signature", update("%%%", "1.2.3", "1.2.3"),
       "update 1.2.3 is not newer than 1.2.3: refused (no downgrades)"},
      {"older", update(good, "1.2.2"),
       "update 1.2.2 is not newer than 1.2.3: refused (no downgrades)"},
      {"white space around the base64", update(" \n" + good + "\r\n\t"), std::nullopt},
      {"line break inside", update(good.substr(0, 20) + "\n" + good.substr(20)),
       "signature is not base64"},
      {"padding missing", update("YWI"), "signature is not base64"},
      {"outside the alphabet", update("YW-_"), "signature is not base64"},
      {"not utf-8", update(encode_base64("\xff\xfe\n")), "signature is not UTF-8"},
      {"not minisign", update(encode_base64("hello")),
       "signature: the signature has 1 lines instead of four"},
      {"bad trusted comment line",
       update(encode_base64(good_text.substr(0, trusted_at) +
                            "trusted comment:" + good_text.substr(trusted_at + 17))),
       "signature: the third line does not begin with \"trusted comment: \""},
      {"untrusted comment changed",
       update(encode_base64("untrusted comment: anything" + good_text.substr(lines_end))),
       std::nullopt},
      {"no version, old timestamp", update(signed_with("timestamp:5\tfile:p")),
       "the update's signature does not name its version: refused"},
      {"blank before the version", update(signed_with("timestamp:1700000001\tversion: 1.2.4")),
       std::nullopt},
      {"v before the version", update(signed_with("timestamp:1700000001\tversion:v1.2.4")),
       std::nullopt},
      {"upper-case V", update(signed_with("timestamp:1700000001\tversion:V1.2.4")),
       "the endpoint announces 1.2.4 but the signature is for V1.2.4: refused (rollback)"},
      {"build metadata differs", update(signed_with("timestamp:1700000001\tversion:1.2.4+a")),
       "the endpoint announces 1.2.4 but the signature is for 1.2.4+a: refused (rollback)"},
      {"older signed version", update(signed_with("timestamp:1700000001\tversion:1.2.3")),
       "the endpoint announces 1.2.4 but the signature is for 1.2.3: refused (rollback)"},
      {"no timestamp", update(signed_with("file:p\tversion:1.2.4")),
       "the update's signature has no timestamp: refused"},
      {"timestamp -1", update(signed_with("timestamp:-1\tversion:1.2.4")),
       "the update's signature has no timestamp: refused"},
      {"timestamp empty", update(signed_with("timestamp:\tversion:1.2.4")),
       "the update's signature has no timestamp: refused"},
      {"timestamp too large", update(signed_with("timestamp:18446744073709551616\tversion:1.2.4")),
       "the update's signature has no timestamp: refused"},
      {"timestamp cleared by a later letter",
       update(signed_with("timestamp:1700000001\tversion:1.2.4\ttimestamp:x")),
       "the update's signature has no timestamp: refused"},
      {"timestamp +123", update(signed_with("timestamp:+123\tversion:1.2.4")),
       "the update was signed at 123, before this build (1700000000): refused (rollback)"},
      {"timestamp equal to the build", update(signed_with("timestamp:1700000000\tversion:1.2.4")),
       "the update was signed at 1700000000, before this build (1700000000): refused (rollback)"},
      {"timestamp one after the build", update(signed_with("timestamp:1700000001\tversion:1.2.4")),
       std::nullopt},
      {"any order, other fields ignored",
       update(signed_with("zone:x\tversion:1.2.4\tfile:q\ttimestamp:1700000002\tx")), std::nullopt},
  };
  // SCOPED_TRACE adds the case name to every failure below it, since several rows share one reason
  // text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string>& expected = c.reason;
    EXPECT_EQ(refusal_reason(c.update, kBuild), expected);
    const auto verdict = verify_update_signature(c.update, kBuild);
    if (expected) {
      ASSERT_FALSE(verdict.ok());
      EXPECT_EQ(verdict.error().text, "The update was refused: " + *expected);
    } else {
      EXPECT_TRUE(verdict.ok()) << verdict.error().text;
    }
  }
}

// The one-argument call compares against the build's own kBuildTime. The expected message names it
// both as the signing time and as the build, so equal is refused and one second later passes.
TEST_F(UpdaterSignaturePolicy, TheBuildTimeIsTheBoundary) {
  const auto at = [](std::uint64_t t) {
    return update(signed_with("timestamp:" + std::to_string(t) + "\tversion:1.2.4"));
  };
  const auto refused = verify_update_signature(at(kBuildTime));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "The update was refused: the update was signed at " +
                                      std::to_string(kBuildTime) + ", before this build (" +
                                      std::to_string(kBuildTime) + "): refused (rollback)");
  EXPECT_TRUE(verify_update_signature(at(kBuildTime + 1)).ok());
}

// The second line of a signature file is Base64 of raw bytes whose first two name the algorithm.
// Rewriting them to "Ed", the legacy algorithm, still passes the policy. "EX" is refused, with its
// name quoted in the reason.
TEST_F(UpdaterSignaturePolicy, AnUnknownAlgorithmIsRefusedAtStepFour) {
  const std::string text = *decode_base64(signed_with("timestamp:1700000001\tversion:1.2.4"));
  // first is the start of the second line and second its end, so substr(first, second - first) is
  // that line without its newline.
  const std::size_t first = text.find('\n') + 1;
  const std::size_t second = text.find('\n', first);
  std::string raw = *decode_base64(text.substr(first, second - first));
  raw[0] = 'E';
  raw[1] = 'd';  // the legacy algorithm is one of the two
  const std::string legacy = text.substr(0, first) + encode_base64(raw) + text.substr(second);
  EXPECT_EQ(refusal_reason(update(encode_base64(legacy)), kBuild), std::nullopt);
  raw[1] = 'X';
  const std::string unknown = text.substr(0, first) + encode_base64(raw) + text.substr(second);
  EXPECT_EQ(refusal_reason(update(encode_base64(unknown)), kBuild),
            "signature: unsupported signature algorithm \"EX\"");
}

}  // namespace
}  // namespace brenvo::updater
