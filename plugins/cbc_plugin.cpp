/*
 * Holds the checks every plug-in entry point shares: FillMethodInfo copies a MethodSpec into the
 * caller's MethodInfo, and CheckCipherCall vets each cipher call before RunCbc touches the
 * buffers, wiping the output when it refuses.
 */
#include "plugins/cbc_plugin.h"

#include <cstring>

namespace quillet::plugin {

int FillMethodInfo(const MethodSpec& method, MethodInfo* info) {
  if (info == nullptr) return kCipherBadArgument;
  // Zeroing first clears the whole struct, so any unit of the name past its end stays 0.
  std::memset(info, 0, sizeof(*info));
  // The last unit stays 0, so the name is always terminated.
  for (size_t i = 0; i + 1 < std::size(info->Name) && method.name[i] != u'\0'; ++i) {
    info->Name[i] = method.name[i];
  }
  info->DefaultKeyLength = method.defaultKeyLength;
  info->MinKeyLength = method.minKeyLength;
  info->MaxKeyLength = method.maxKeyLength;
  info->KeyLengthStep = method.keyLengthStep;
  info->IvLength = method.ivLength;
  return kCipherOk;
}

void WipeOutput(uint8_t* output, uint32_t length) {
  if (output != nullptr && length != 0) std::memset(output, 0, length);
}

int CheckCipherCall(const MethodSpec& method, const uint8_t* key, uint32_t keyLength,
                    const uint8_t* iv, const uint8_t* input, uint8_t* output, uint32_t length) {
  // Zero length succeeds before any pointer is looked at, so all-null pointers with length 0
  // return kCipherOk.
  if (length == 0) return kCipherOk;
  // With no output buffer there is nothing to wipe, so this refusal alone returns without writing.
  if (output == nullptr) return kCipherBadArgument;
  // Data must be whole blocks of ivLength bytes: with 16, 512 passes and 520 is refused.
  if (key == nullptr || iv == nullptr || input == nullptr || !method.AcceptsKeyLength(keyLength) ||
      length % method.ivLength != 0) {
    WipeOutput(output, length);
    return kCipherBadArgument;
  }
  return kCipherOk;
}

}  // namespace quillet::plugin
