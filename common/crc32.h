// The common reflected CRC-32 (polynomial 0xEDB88320, init and final XOR all ones).
// Where the system stores it, it is a little-endian u32.
#pragma once

#include <cstdint>
#include <span>

namespace quillet {

uint32_t Crc32(std::span<const uint8_t> data);

}  // namespace quillet
