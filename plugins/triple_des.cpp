// CxTripleDes.so: DES-EDE in CBC mode without padding. A 16-byte key is two DES keys (K1 K2 K1),
// a 24-byte key three.
#include <cryptopp/des.h>

#include <type_traits>

#include "plugins/cbc_plugin.h"

namespace {
constexpr quillet::plugin::MethodSpec kTripleDes{u"Triple DES", 24, 16, 24, 8, 8};
using TwoKeyCbc = CryptoPP::CBC_Mode<CryptoPP::DES_EDE2>;
using ThreeKeyCbc = CryptoPP::CBC_Mode<CryptoPP::DES_EDE3>;
}  // namespace

QUILLET_PLUGIN_EXPORT int CxGetMethodInfo(MethodInfo* info) {
  return quillet::plugin::FillMethodInfo(kTripleDes, info);
}

// Lengths other than 16 go to the three-key cipher, where the length check refuses them.
QUILLET_PLUGIN_EXPORT int CxEncrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* iv,
                                    const uint8_t* input, uint8_t* output, uint32_t length) {
  using quillet::plugin::RunCbc;
  return keyLength == 16
             ? RunCbc<TwoKeyCbc::Encryption>(kTripleDes, key, keyLength, iv, input, output, length)
             : RunCbc<ThreeKeyCbc::Encryption>(kTripleDes, key, keyLength, iv, input, output,
                                               length);
}

QUILLET_PLUGIN_EXPORT int CxDecrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* iv,
                                    const uint8_t* input, uint8_t* output, uint32_t length) {
  using quillet::plugin::RunCbc;
  return keyLength == 16
             ? RunCbc<TwoKeyCbc::Decryption>(kTripleDes, key, keyLength, iv, input, output, length)
             : RunCbc<ThreeKeyCbc::Decryption>(kTripleDes, key, keyLength, iv, input, output,
                                               length);
}

static_assert(std::is_same_v<decltype(&CxGetMethodInfo), CxGetMethodInfoFn>);
static_assert(std::is_same_v<decltype(&CxEncrypt), CxCipherFn>);
static_assert(std::is_same_v<decltype(&CxDecrypt), CxCipherFn>);
