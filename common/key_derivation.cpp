#include "common/key_derivation.h"

#include <algorithm>
#include <new>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/cryptlib.h>
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>

#include "common/byte_order.h"

namespace quillet {
namespace {

constexpr int kIterations = 1000;

// Block i = T, where T starts as HMAC(S || BE32(i), P) and is then 999 times XORed with
// HMAC(T, P). Unlike PBKDF2 the running value itself keys the HMAC and P is always the message.
template <class Hash>
void DeriveBlocks(std::string_view password, std::span<const uint8_t, kSaltLength> salt,
                  std::span<uint8_t> out) {
  constexpr size_t kBlock = Hash::DIGESTSIZE;
  const auto* message = reinterpret_cast<const CryptoPP::byte*>(password.data());
  CryptoPP::HMAC<Hash> mac;
  uint8_t saltBlock[kSaltLength + 4];
  std::copy(salt.begin(), salt.end(), saltBlock);
  uint8_t t[kBlock];
  uint8_t u[kBlock];
  for (size_t offset = 0, i = 1; offset < out.size(); offset += kBlock, ++i) {
    StoreBe32(saltBlock + kSaltLength, uint32_t(i));
    mac.SetKey(saltBlock, sizeof saltBlock);
    mac.CalculateDigest(t, message, password.size());
    for (int n = 1; n < kIterations; ++n) {
      mac.SetKey(t, kBlock);
      mac.CalculateDigest(u, message, password.size());
      for (size_t k = 0; k < kBlock; ++k) t[k] ^= u[k];
    }
    std::copy_n(t, std::min(kBlock, out.size() - offset), out.begin() + offset);
  }
}

}  // namespace

Status DeriveKeyMaterial(std::string_view password, std::span<const uint8_t, kSaltLength> salt,
                         std::span<uint8_t> key, std::span<uint8_t> iv) {
  password = password.substr(0, password.find('\0'));
  try {
    DeriveBlocks<CryptoPP::SHA1>(password, salt, key);
    DeriveBlocks<CryptoPP::Weak::MD5>(password, salt, iv);
    return STATUS_SUCCESS;
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  } catch (...) {
    return STATUS_INTERNAL_ERROR;
  }
}

}  // namespace quillet
