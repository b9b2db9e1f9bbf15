#include "common/crc32.h"

#include <cryptopp/crc.h>

#include "common/byte_order.h"

namespace quillet {

uint32_t Crc32(std::span<const uint8_t> data) {
  CryptoPP::CRC32 crc;
  crc.Update(data.data(), data.size());
  uint8_t digest[CryptoPP::CRC32::DIGESTSIZE];
  crc.Final(digest);
  // Crypto++ emits the register low byte first, which is the stored little-endian form.
  return LoadLe32(digest);
}

}  // namespace quillet
