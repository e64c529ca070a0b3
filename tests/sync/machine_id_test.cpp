#include "platform/machine_id.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

using namespace pellorin::platform;

namespace {

std::string hex(const std::array<uint8_t, 32>& d) {
  static const char* k = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) s += {k[b >> 4], k[b & 15]};
  return s;
}

TEST(MachineIdDigest, MatchesTheStandardVectors) {
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(hex(sha256(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(hex(hmac_sha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(hmac_sha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(MachineId, IsAStableUuidThatDoesNotShowTheRawId) {
  const std::string raw = "0123456789abcdef0123456789abcdef";
  auto id = app_specific_machine_id(raw);
  ASSERT_TRUE(id);
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *id;
  EXPECT_EQ(app_specific_machine_id(raw), id);
  EXPECT_EQ(app_specific_machine_id("0123456789ABCDEF0123456789ABCDEF"), id);
  EXPECT_NE(app_specific_machine_id(raw, "org.example.other"), id);
  std::string plain = *id;
  plain.erase(std::remove(plain.begin(), plain.end(), '-'), plain.end());
  EXPECT_NE(plain, raw);

  for (const char* bad : {"", "uninitialized", "0123456789abcdef0123456789abcde", "00000000000000000000000000000000",
                          "0123456789abcdef0123456789abcdeg"})
    EXPECT_FALSE(app_specific_machine_id(bad)) << bad;
}

TEST(MachineId, ReadsTheFirstFileThatHoldsAnId) {
  auto dir = std::filesystem::temp_directory_path() / ("pellorin-machine-id-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  std::string empty = write("empty", "\n");
  std::string good = write("good", "0123456789abcdef0123456789abcdef\n");
  std::string missing = (dir / "missing").string();
  EXPECT_EQ(machine_id_from_files({missing, empty, good}), app_specific_machine_id("0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(machine_id_from_files({missing, empty}));
  std::filesystem::remove_all(dir);
}

}  // namespace
