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
}  // namespace quillet
