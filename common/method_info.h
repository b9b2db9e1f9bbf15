// The cipher plug-in interface: the record a plug-in fills and the three exports it offers.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// 148 bytes, little-endian, filled whole by CxGetMethodInfo.
struct MethodInfo {
  char16_t Name[64];          // display name, NUL-terminated
  uint32_t DefaultKeyLength;  // bytes offered first
  uint32_t MinKeyLength;
  uint32_t MaxKeyLength;
  uint32_t KeyLengthStep;     // key lengths run Min, Min + Step, ... up to Max
  uint32_t IvLength;          // the cipher's block size
};

// Enciphers or deciphers `length` bytes (a multiple of the block size) from input to output with
// the key's first keyLength bytes, starting from iv. Input and output may be the same buffer.
// Each call stands alone. The return value is ignored.
typedef int (*CxGetMethodInfoFn)(MethodInfo* info);
typedef int (*CxCipherFn)(const uint8_t* key, uint32_t keyLength, const uint8_t* iv,
                          const uint8_t* input, uint8_t* output, uint32_t length);
}

static_assert(sizeof(MethodInfo) == 148);
static_assert(offsetof(MethodInfo, DefaultKeyLength) == 128);
static_assert(offsetof(MethodInfo, MinKeyLength) == 132);
static_assert(offsetof(MethodInfo, MaxKeyLength) == 136);
static_assert(offsetof(MethodInfo, KeyLengthStep) == 140);
static_assert(offsetof(MethodInfo, IvLength) == 144);

namespace quillet {
inline constexpr uint32_t kMaxMethodKeyLength = 64;
inline constexpr uint32_t kMaxMethodIvLength = 16;

// Whether a key of `keyLength` bytes is one a method offers: MinKeyLength, MinKeyLength +
// KeyLengthStep, ... up to MaxKeyLength (and never beyond kMaxMethodKeyLength); a step of 0
// offers MinKeyLength alone. The one rule the service, the plug-ins, the new-vault wizard and
// cofferctl apply.
constexpr bool KeyLengthOffered(uint32_t minKeyLength, uint32_t maxKeyLength, uint32_t step, uint32_t keyLength) {
  if (keyLength < minKeyLength || keyLength > maxKeyLength || keyLength > kMaxMethodKeyLength) return false;
  return step == 0 ? keyLength == minKeyLength : (keyLength - minKeyLength) % step == 0;
}
constexpr bool KeyLengthOffered(const MethodInfo& info, uint32_t keyLength) {
  return KeyLengthOffered(info.MinKeyLength, info.MaxKeyLength, info.KeyLengthStep, keyLength);
}
// The same for a length in bits, as people type it.
constexpr bool KeyBitsOffered(const MethodInfo& info, uint64_t bits) {
  return bits % 8 == 0 && bits / 8 <= kMaxMethodKeyLength && KeyLengthOffered(info, uint32_t(bits / 8));
}
}  // namespace quillet
