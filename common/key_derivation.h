// DeriveKeyMaterial: the one routine that turns a password and an 8-byte salt into key and IV
// bytes, for vault images, the password database and packages alike. Fixed bit for bit: every
// build and the self-extractor must derive the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/status.h"

namespace quillet {

inline constexpr size_t kSaltLength = 8;

// Only the bytes before the password's first zero byte take part. Either output may be empty,
// and is then left untouched. Returns STATUS_SUCCESS, STATUS_INTERNAL_ERROR or
// STATUS_INSUFFICIENT_RESOURCES; never throws.
Status DeriveKeyMaterial(std::string_view password, std::span<const uint8_t, kSaltLength> salt,
                         std::span<uint8_t> key, std::span<uint8_t> iv);

}  // namespace quillet
