/*
 * Implements the traditional zip stream cipher. The constructor stirs three keys with each
 * password byte. Each data byte is XORed with a keystream byte drawn from the third key, and its
 * plain value is then fed back into the keys. Encrypt and Decrypt differ only in taking the plain
 * byte before or after the XOR, so one password gives inverse transforms; an object carries
 * running state for one stream.
 */
#include "desktop/packaging/zip_cipher.h"

#include <array>

namespace quillet {
namespace {

// The key update steps one byte through the reflected CRC-32 register.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

constexpr uint32_t CrcStep(uint32_t crc, uint8_t byte) {
  return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

}  // namespace

ZipCipher::ZipCipher(std::string_view password) : keys_{0x12345678, 0x23456789, 0x34567890} {
  for (char c : password) UpdateKeys(static_cast<uint8_t>(c));
}

uint8_t ZipCipher::KeyStreamByte() const {
  // Unsigned 32-bit arithmetic: the 16-bit operands would be promoted to int and overflow.
  const uint32_t temp = (keys_[2] | 2) & 0xFFFF;
  return uint8_t((temp * (temp ^ 1)) >> 8);
}

void ZipCipher::UpdateKeys(uint8_t plain) {
  keys_[0] = CrcStep(keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = CrcStep(keys_[2], uint8_t(keys_[1] >> 24));
}

void ZipCipher::Encrypt(std::span<uint8_t> data) {
  for (uint8_t& b : data) {
    const uint8_t plain = b;
    b = plain ^ KeyStreamByte();
    UpdateKeys(plain);
  }
}

void ZipCipher::Decrypt(std::span<uint8_t> data) {
  for (uint8_t& b : data) {
    b ^= KeyStreamByte();
    UpdateKeys(b);
  }
}

}  // namespace quillet
