// Traditional PKWARE encryption: three 32-bit keys stirred by every plain byte.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quillet {

class ZipCipher {
 public:
  explicit ZipCipher(std::string_view password);
  void Encrypt(std::span<uint8_t> data);
  void Decrypt(std::span<uint8_t> data);

 private:
  uint8_t KeyStreamByte() const;
  void UpdateKeys(uint8_t plain);

  uint32_t keys_[3];
};

}  // namespace quillet
