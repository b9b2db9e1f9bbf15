// OpenSSL as the reference peer of the cipher plug-ins: CBC without padding through EVP, with the
// legacy provider loaded for Blowfish.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::test {

// cipherName is an OpenSSL name such as "AES-256-CBC", "BF-CBC" or "DES-EDE3-CBC". Variable-key
// ciphers take keyLength bytes of key. Fails the current test and returns nothing on error.
std::vector<uint8_t> OpenSslCbc(const std::string& cipherName, bool encrypt, const uint8_t* key,
                                uint32_t keyLength, const uint8_t* iv,
                                const std::vector<uint8_t>& input);

}  // namespace quillet::test
