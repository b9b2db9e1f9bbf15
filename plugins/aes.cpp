// CxAes.so: AES in CBC mode without padding, 128-, 192- or 256-bit keys. Crypto++ picks its
// AES-NI code at run time where the processor has it.
#include <cryptopp/aes.h>

#include <type_traits>

#include "plugins/cbc_plugin.h"

namespace {
constexpr quillet::plugin::MethodSpec kAes{u"AES", 32, 16, 32, 8, 16};
using Cbc = CryptoPP::CBC_Mode<CryptoPP::AES>;
}  // namespace

QUILLET_PLUGIN_EXPORT int CxGetMethodInfo(MethodInfo* info) {
  return quillet::plugin::FillMethodInfo(kAes, info);
}

QUILLET_PLUGIN_EXPORT int CxEncrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* iv,
                                    const uint8_t* input, uint8_t* output, uint32_t length) {
  return quillet::plugin::RunCbc<Cbc::Encryption>(kAes, key, keyLength, iv, input, output, length);
}

QUILLET_PLUGIN_EXPORT int CxDecrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* iv,
                                    const uint8_t* input, uint8_t* output, uint32_t length) {
  return quillet::plugin::RunCbc<Cbc::Decryption>(kAes, key, keyLength, iv, input, output, length);
}

static_assert(std::is_same_v<decltype(&CxGetMethodInfo), CxGetMethodInfoFn>);
static_assert(std::is_same_v<decltype(&CxEncrypt), CxCipherFn>);
static_assert(std::is_same_v<decltype(&CxDecrypt), CxCipherFn>);
