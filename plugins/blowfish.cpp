// CxBlowfish.so: Blowfish in CBC mode without padding, keys of 8 to 56 bytes in steps of 8.
#include <cryptopp/blowfish.h>

#include <type_traits>

#include "plugins/cbc_plugin.h"

namespace {
// Fields in order: name, default key length 56, least 8, most 56, step 8, and an IV of 8 bytes,
// which CheckCipherCall also takes as the block size data lengths must be a multiple of.
constexpr quillet::plugin::MethodSpec kBlowfish{u"Blowfish", 56, 8, 56, 8, 8};
using Cbc = CryptoPP::CBC_Mode<CryptoPP::Blowfish>;
}  // namespace

QUILLET_PLUGIN_EXPORT int CxGetMethodInfo(MethodInfo* info) {
  return quillet::plugin::FillMethodInfo(kBlowfish, info);
}

// A 512-byte sector is 64 blocks of 8 and passes; 500 bytes is refused and the output zeroed.
QUILLET_PLUGIN_EXPORT int CxEncrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* iv,
                                    const uint8_t* input, uint8_t* output, uint32_t length) {
  // Encryption and decryption are separate instantiations of RunCbc, so each direction keeps its
  // own per-thread cache of keyed objects.
  return quillet::plugin::RunCbc<Cbc::Encryption>(kBlowfish, key, keyLength, iv, input, output,
                                                  length);
}

QUILLET_PLUGIN_EXPORT int CxDecrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* iv,
                                    const uint8_t* input, uint8_t* output, uint32_t length) {
  return quillet::plugin::RunCbc<Cbc::Decryption>(kBlowfish, key, keyLength, iv, input, output,
                                                  length);
}

// These stop the build when an entry point's signature drifts from CxGetMethodInfoFn or
// CxCipherFn.
static_assert(std::is_same_v<decltype(&CxGetMethodInfo), CxGetMethodInfoFn>);
static_assert(std::is_same_v<decltype(&CxEncrypt), CxCipherFn>);
static_assert(std::is_same_v<decltype(&CxDecrypt), CxCipherFn>);
