// The self-extracting package: a copy of the extractor stub, the enciphered payload, and a
// 21-byte trailer. Shared by the writer, the reader and the stub, so it depends on nothing but
// the key derivation and the cipher library.
//
//   offset   size  content
//   0        S     the stub program, unchanged
//   S        L     payload: entries, whole 8-byte blocks enciphered (Blowfish-CBC)
//   S+L      8     salt
//   S+L+8    8     L, unsigned 64-bit little-endian
//   S+L+16   5     "CxSig"
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/key_derivation.h"
#include "common/status.h"

namespace quillet {

// Payload entry tags. Every payload ends with kEntryEnd as its last byte.
inline constexpr uint8_t kEntryEnd = 1;
inline constexpr uint8_t kEntryFolder = 2;  // UTF-16LE path, 16-bit zero
inline constexpr uint8_t kEntryFile = 3;    // UTF-16LE path, 16-bit zero, u64 size, the bytes

inline constexpr std::string_view kPackageSignature = "CxSig";

struct PackageTrailer {
  std::array<uint8_t, kSaltLength> salt{};
  uint64_t payloadLength = 0;
};

namespace package_trailer {
inline constexpr size_t kSaltOffset = 0;
inline constexpr size_t kLengthOffset = 8;
inline constexpr size_t kSignatureOffset = 16;
inline constexpr size_t kSize = 21;
static_assert(kLengthOffset == kSaltOffset + kSaltLength);
static_assert(kSignatureOffset == kLengthOffset + 8);
static_assert(kSize == kSignatureOffset + kPackageSignature.size());
}  // namespace package_trailer

// Cipher geometry: Blowfish with an 8-byte key and IV, whole blocks only.
inline constexpr size_t kPackageKeyLength = 8;
inline constexpr size_t kPackageIvLength = 8;
inline constexpr size_t kPackageBlockSize = 8;

// The 8-bit password buffer holds 255 bytes and a terminating zero.
inline constexpr size_t kPackagePasswordMax = 255;

void StorePackageTrailer(const PackageTrailer& trailer, std::span<uint8_t, package_trailer::kSize> out);
// Nothing when the last five bytes are not the signature.
std::optional<PackageTrailer> LoadPackageTrailer(std::span<const uint8_t, package_trailer::kSize> in);

// The payload's offset in a package file of `fileSize` bytes; nothing when the trailer's length
// cannot fit (zero, or longer than what precedes the trailer).
std::optional<uint64_t> PackagePayloadOffset(uint64_t fileSize, const PackageTrailer& trailer);

// The password's 8-bit form as the package key derivation takes it: each UTF-16 unit below 256
// becomes the byte of that value, and the text ends at the first unit of 256 or above, at the
// first zero, or after kPackagePasswordMax bytes. Writer and extractor must agree on this.
std::string PackagePasswordBytes(std::u16string_view password);

// How many leading bytes of a payload of `length` bytes are enciphered: the whole blocks.
constexpr uint64_t EncipheredLength(uint64_t length) { return length - length % kPackageBlockSize; }

// Enciphers or deciphers the whole blocks of the payload in place with the key and IV derived
// from the password's 8-bit bytes and the salt; the last length mod 8 bytes stay as they are.
Status EncipherPayload(std::span<uint8_t> payload, std::string_view password,
                       std::span<const uint8_t, kSaltLength> salt);
Status DecipherPayload(std::span<uint8_t> payload, std::string_view password,
                       std::span<const uint8_t, kSaltLength> salt);

}  // namespace quillet
