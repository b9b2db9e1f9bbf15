/*
 * Tests DeriveKeyMaterial, which fills a key buffer and an IV buffer from a password and an 8-byte
 * salt. Each case's output is hex-encoded as key, a space, then IV, and compared with the line a
 * Python script prints for the same inputs. A second test checks that shorter requests give
 * prefixes of longer ones, and that an empty IV span is accepted.
 */
#include "common/key_derivation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

// Lower-case hex, two digits per byte, high nibble first: byte 0xAB gives "ab".
std::string Hex(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

// Key and IV from the Python reference in this folder, which uses only hmac and hashlib.
std::string Reference(std::string_view password, std::span<const uint8_t, 8> salt, size_t keyLength,
                      size_t ivLength) {
  // The password goes to the script as hex over all its bytes, so quotes, bytes above 127 and zero
  // bytes pass through the shell. Trailing newlines are stripped so the script's line compares
  // with Hex(key) + " " + Hex(iv).
  const std::string command = "python3 " + test::SourceDir() + "/tests/common/derive_reference.py '" +
                              Hex({reinterpret_cast<const uint8_t*>(password.data()), password.size()}) +
                              "' " + Hex(salt) + " " + std::to_string(keyLength) + " " +
                              std::to_string(ivLength);
  std::string out;
  EXPECT_EQ(test::RunCommand(command, &out), 0) << command;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct Case {
  std::string password;
  size_t keyLength, ivLength;
};

TEST(DeriveKeyMaterial, MatchesIndependentImplementation) {
  const uint8_t salt[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const Case cases[] = {
      {"correct horse", 64, 16},                  // vault images
      {"master-password", 56, 8},                 // password database: three SHA-1 blocks cut to 56
      {"pkg", 8, 8},                              // packages
      {"", 64, 16},                               // the empty password
      {"\xE9t\xE9 \xFF\x80", 20, 16},             // bytes above 127
      {std::string("abc\0ignored", 11), 21, 17},  // only bytes before the first zero count
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> key(c.keyLength), iv(c.ivLength);
    ASSERT_EQ(DeriveKeyMaterial(c.password, salt, key, iv), STATUS_SUCCESS);
    EXPECT_EQ(Hex(key) + " " + Hex(iv), Reference(c.password, salt, c.keyLength, c.ivLength))
        << "password " << c.password << " lengths " << c.keyLength << "/" << c.ivLength;
  }
}

TEST(DeriveKeyMaterial, ShorterRequestIsPrefixAndEmptyBuffersUntouched) {
  const uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  std::vector<uint8_t> key64(64), iv16(16), key8(8), iv8(8);
  ASSERT_EQ(DeriveKeyMaterial("secret", salt, key64, iv16), STATUS_SUCCESS);
  ASSERT_EQ(DeriveKeyMaterial("secret", salt, key8, iv8), STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(key8.begin(), key8.end(), key64.begin()));
  EXPECT_TRUE(std::equal(iv8.begin(), iv8.end(), iv16.begin()));

  // Filled with 0xAA first, so matching key8 shows every byte was written, even with no IV buffer.
  std::vector<uint8_t> onlyKey(8, 0xAA);
  ASSERT_EQ(DeriveKeyMaterial("secret", salt, onlyKey, {}), STATUS_SUCCESS);
  EXPECT_EQ(onlyKey, key8);
}

}  // namespace
}  // namespace quillet
