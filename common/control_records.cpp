/*
 * Converts between the fixed-size little-endian fields of the control records and host values:
 * UTF-16 text, 64-byte passwords, 16-byte vault ids and 148-byte method rows. Loads stop at the
 * first NUL or at the field's end, and stores zero the whole field before writing, so stored text
 * always keeps a terminating NUL.
 */
#include "common/control_records.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"

namespace quillet {

std::u16string LoadUtf16Field(const uint8_t* p, size_t fieldBytes) {
  std::u16string text;
  // The i + 1 bound skips a trailing odd byte; a 5-byte field reads units at offsets 0 and 2 only.
  for (size_t i = 0; i + 1 < fieldBytes; i += 2) {
    const char16_t unit = char16_t(LoadLe16(p + i));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

std::string LoadPasswordField(const uint8_t* p) {
  const size_t limit = kPasswordField - 1;
  // Only 63 bytes are searched, so without a NUL the 64th byte is never read and 63 characters are
  // kept.
  const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, limit));
  return std::string(reinterpret_cast<const char*>(p), end ? size_t(end - p) : limit);
}

VaultIdBytes LoadVaultId(const uint8_t* p) {
  VaultIdBytes id;
  std::copy_n(p, id.size(), id.begin());
  return id;
}

void StoreUtf16Field(uint8_t* p, size_t fieldBytes, std::u16string_view text) {
  std::memset(p, 0, fieldBytes);
  // One unit stays free for the NUL: a 526-byte path field holds at most 262 characters.
  const size_t units = std::min(text.size(), fieldBytes / 2 - 1);
  for (size_t i = 0; i < units; ++i) StoreLe16(p + 2 * i, uint16_t(text[i]));
}

void StorePasswordField(uint8_t* p, std::string_view password) {
  std::memset(p, 0, kPasswordField);
  std::memcpy(p, password.data(), std::min(password.size(), kPasswordField - 1));
}

void StoreVaultId(uint8_t* p, const VaultIdBytes& id) { std::copy(id.begin(), id.end(), p); }

void StoreMethodInfo(uint8_t* p, const MethodInfo& info) {
  using R = MethodInfoRecord;
  // All 64 name units are copied as they stand, including any after the NUL.
  for (size_t i = 0; i < R::kNameUnits; ++i) StoreLe16(p + R::kName + 2 * i, uint16_t(info.Name[i]));
  StoreLe32(p + R::kDefaultKeyLength, info.DefaultKeyLength);
  StoreLe32(p + R::kMinKeyLength, info.MinKeyLength);
  StoreLe32(p + R::kMaxKeyLength, info.MaxKeyLength);
  StoreLe32(p + R::kKeyLengthStep, info.KeyLengthStep);
  StoreLe32(p + R::kIvLength, info.IvLength);
}

MethodInfo LoadMethodInfo(const uint8_t* p) {
  using R = MethodInfoRecord;
  MethodInfo info{};
  for (size_t i = 0; i < R::kNameUnits; ++i) info.Name[i] = char16_t(LoadLe16(p + R::kName + 2 * i));
  info.DefaultKeyLength = LoadLe32(p + R::kDefaultKeyLength);
  info.MinKeyLength = LoadLe32(p + R::kMinKeyLength);
  info.MaxKeyLength = LoadLe32(p + R::kMaxKeyLength);
  info.KeyLengthStep = LoadLe32(p + R::kKeyLengthStep);
  info.IvLength = LoadLe32(p + R::kIvLength);
  return info;
}

}  // namespace quillet
