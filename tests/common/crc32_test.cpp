/*
 * Checks Crc32 against zlib's crc32, started from 0, on empty input, "123456789" and 1000 bytes of
 * 0xA5, then against CRC-32's well-known check value for "123456789".
 */
#include "common/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace quillet {
namespace {

TEST(Crc32, AgreesWithZlib) {
  const std::string inputs[] = {"", "123456789", std::string(1000, '\xA5')};
  for (const auto& s : inputs) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    EXPECT_EQ(Crc32({p, s.size()}), uint32_t(::crc32(0, p, uInt(s.size()))));
  }
  const char check[] = "123456789";
  EXPECT_EQ(Crc32({reinterpret_cast<const uint8_t*>(check), 9}), 0xCBF43926u);
}

}  // namespace
}  // namespace quillet
