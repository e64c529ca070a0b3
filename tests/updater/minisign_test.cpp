#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "signing.h"

namespace pellorin::updater {
namespace {

using testing::ScratchDir;
using testing::SigningKey;

class MinisignTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  SigningKey key{dir, "release"};
  SigningKey other{dir, "other"};
  std::filesystem::path file = dir / "package";

  void SetUp() override { testing::write_file(file, std::string(100000, 'p') + "end"); }

  PublicKey release_key() { return parse_public_key_setting(key.public_key_setting()).value(); }
  Result<void> verify(const std::string& signature_text) {
    PELLORIN_TRY(Signature sig, parse_signature(signature_text));
    return verify_file(file, sig, release_key());
  }
};

TEST_F(MinisignTest, AcceptsBothFormsAsTextAndAsBase64) {
  for (bool legacy : {false, true}) {
    const std::string sig = key.sign(file, legacy);
    EXPECT_TRUE(verify(sig).ok()) << legacy << " " << verify(sig).error();
    EXPECT_TRUE(verify(testing::base64(sig)).ok()) << legacy;
    EXPECT_EQ(parse_signature(sig)->prehashed, !legacy);
    EXPECT_EQ(parse_signature(sig)->trusted_comment, "pellorin test package");
  }
}

TEST_F(MinisignTest, RefusesATamperedFileAnotherKeyAndAForgedTrustedComment) {
  for (bool legacy : {false, true}) {
    const std::string good = key.sign(file, legacy);

    // Another key: refused by its key id before any signature is checked.
    const std::string foreign = other.sign(file, legacy);
    auto refused = verify(foreign);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("signed with another key"), std::string::npos) << refused.error();

    // The file changed after signing.
    const std::string original = testing::read_file(file);
    testing::write_file(file, original + "x");
    EXPECT_EQ(verify(good).error(), "the update package does not match its signature");
    testing::write_file(file, original);

    // The trusted comment changed: the global signature no longer covers it.
    std::string forged = good;
    const auto at = forged.find("pellorin test package");
    forged.replace(at, 8, "evil-pkg");
    EXPECT_EQ(verify(forged).error(),
              "the trusted comment of the update signature is not signed by the update key");

    // The other key's signature with this key's id written in: the signature fails.
    auto foreign_sig = parse_signature(foreign).value();
    foreign_sig.key_id = release_key().key_id;
    EXPECT_EQ(verify_file(file, foreign_sig, release_key()).error(),
              "the update package does not match its signature");
  }
}

TEST_F(MinisignTest, RefusesKeysAndSignaturesItCannotRead) {
  const std::string pub = testing::read_file(dir / "release.pub");
  EXPECT_TRUE(parse_public_key_text(pub).ok());
  const std::pair<std::string, std::string> bad_keys[] = {
      {"", "the update public key is not a minisign public key"},
      {"not base64!", "the update public key setting is not valid base64"},
      {testing::base64("untrusted comment: x\n"), "the update public key is not a minisign public key"},
      {testing::base64("untrusted comment: x\nAAAA\n"), "the update public key is not a minisign Ed25519 public key"},
      // The key file itself where its base64 belongs.
      {pub, "the update public key setting is not valid base64"},
  };
  for (const auto& [setting, text] : bad_keys) {
    auto parsed = parse_public_key_setting(setting);
    ASSERT_FALSE(parsed.ok()) << setting;
    EXPECT_EQ(parsed.error(), text);
  }
  const std::string sig = key.sign(file);
  for (const std::string& bad : {std::string("untrusted comment: x\nRWQ=\n"), sig.substr(0, sig.rfind("trusted")),
                                 std::string("%%%")}) {
    EXPECT_FALSE(parse_signature(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace pellorin::updater
