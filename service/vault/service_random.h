// The service's random generator: ANSI X9.17 over DES-EDE3, seeded from the operating system's
// cryptographic generator. Each volume and the password database own one; it is not shared
// between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/status.h"

namespace quillet {

class ServiceRandom {
 public:
  ServiceRandom();
  ~ServiceRandom();
  ServiceRandom(const ServiceRandom&) = delete;
  ServiceRandom& operator=(const ServiceRandom&) = delete;

  // Seeds on first use. STATUS_INTERNAL_ERROR when the cryptographic library fails.
  Status Generate(std::span<uint8_t> out) noexcept;
  // A vault password of 63 bytes, none of them zero.
  Status MakePassword(std::string* password) noexcept;

 private:
  struct Generator;
  std::unique_ptr<Generator> generator_;
};

}  // namespace quillet
