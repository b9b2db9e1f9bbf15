// A stand-in cipher plug-in for loader tests: XORs with the key's first byte. Built several times
// with different names; FAKE_PARTIAL leaves out CxGetMethodInfo.
#include <cstring>

#include "common/method_info.h"

extern "C" {

#ifndef FAKE_PARTIAL
__attribute__((visibility("default"))) int CxGetMethodInfo(MethodInfo* info) {
  std::memset(info, 0, sizeof *info);
  const char name[] = FAKE_NAME;
  for (size_t i = 0; i < sizeof name; ++i) info->Name[i] = char16_t(name[i]);
  info->DefaultKeyLength = 16;
  info->MinKeyLength = 8;
  info->MaxKeyLength = 24;
  info->KeyLengthStep = 8;
  info->IvLength = 8;
  return 0;
}
#endif

__attribute__((visibility("default"))) int CxEncrypt(const uint8_t* key, uint32_t, const uint8_t*,
                                                      const uint8_t* in, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = in[i] ^ key[0];
  return 0;
}

__attribute__((visibility("default"))) int CxDecrypt(const uint8_t* key, uint32_t length,
                                                      const uint8_t* iv, const uint8_t* in,
                                                      uint8_t* out, uint32_t n) {
  return CxEncrypt(key, length, iv, in, out, n);
}
}
