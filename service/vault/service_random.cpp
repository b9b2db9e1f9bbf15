/*
 * Supplies random bytes from a Crypto++ X9.17 generator over DES-EDE3, built on the first Generate
 * call; MakePassword draws a 63-byte password from it one byte at a time.
 */
#include "service/vault/service_random.h"

#include <cryptopp/des.h>
#include <cryptopp/osrng.h>

#include <new>

#include "service/vault/vault_password.h"

namespace quillet {

struct ServiceRandom::Generator {
  CryptoPP::AutoSeededX917RNG<CryptoPP::DES_EDE3> rng;
};

ServiceRandom::ServiceRandom() = default;
ServiceRandom::~ServiceRandom() = default;

Status ServiceRandom::Generate(std::span<uint8_t> out) noexcept {
  try {
    // Creating the generator here lets construction never throw; allocation and library failures
    // become statuses.
    if (!generator_) generator_ = std::make_unique<Generator>();
    generator_->rng.GenerateBlock(out.data(), out.size());
    return STATUS_SUCCESS;
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  } catch (...) {
    return STATUS_INTERNAL_ERROR;
  }
}

Status ServiceRandom::MakePassword(std::string* password) noexcept {
  try {
    password->assign(kMaxPasswordLength, '\0');
    for (char& c : *password) {
      uint8_t byte = 0;
      // A zero byte is drawn again, so every character falls in 1..255.
      do {
        if (const Status status = Generate({&byte, 1}); status != STATUS_SUCCESS) return status;
      } while (byte == 0);
      c = char(byte);
    }
    return STATUS_SUCCESS;
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
}

}  // namespace quillet
