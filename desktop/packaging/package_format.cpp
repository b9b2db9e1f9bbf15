/*
 * Stores and reads the 21-byte trailer and finds the payload from it. Turns the password into its
 * 8-bit form and runs Blowfish-CBC in place over the payload's whole blocks.
 */
#include "desktop/packaging/package_format.h"

#include <algorithm>
#include <new>

#include <cryptopp/blowfish.h>
#include <cryptopp/modes.h>

#include "common/byte_order.h"

namespace quillet {

void StorePackageTrailer(const PackageTrailer& trailer,
                         std::span<uint8_t, package_trailer::kSize> out) {
  std::copy(trailer.salt.begin(), trailer.salt.end(), out.begin() + package_trailer::kSaltOffset);
  StoreLe64(out.data() + package_trailer::kLengthOffset, trailer.payloadLength);
  std::copy(kPackageSignature.begin(), kPackageSignature.end(),
            out.begin() + package_trailer::kSignatureOffset);
}

std::optional<PackageTrailer> LoadPackageTrailer(
    std::span<const uint8_t, package_trailer::kSize> in) {
  // Only the signature is checked here; PackagePayloadOffset checks the length against the file
  // size.
  if (!std::equal(kPackageSignature.begin(), kPackageSignature.end(),
                  in.begin() + package_trailer::kSignatureOffset)) {
    return std::nullopt;
  }
  PackageTrailer trailer;
  std::copy_n(in.begin() + package_trailer::kSaltOffset, kSaltLength, trailer.salt.begin());
  trailer.payloadLength = LoadLe64(in.data() + package_trailer::kLengthOffset);
  return trailer;
}

std::optional<uint64_t> PackagePayloadOffset(uint64_t fileSize, const PackageTrailer& trailer) {
  // This check keeps the subtraction from wrapping. For a 1000-byte file with length 100, 979
  // bytes precede the trailer, so the payload starts at 879. A length of 0 or 980 gives nothing.
  if (fileSize < package_trailer::kSize) return std::nullopt;
  const uint64_t before = fileSize - package_trailer::kSize;
  if (trailer.payloadLength == 0 || trailer.payloadLength > before) return std::nullopt;
  return before - trailer.payloadLength;
}

std::string PackagePasswordBytes(std::u16string_view password) {
  std::string bytes;
  for (char16_t unit : password) {
    // The text stops at the first out-of-range unit rather than skipping it: "ab", then a unit
    // above 0xFF, then "c" gives "ab".
    if (unit == 0 || unit > 0xFF || bytes.size() == kPackagePasswordMax) break;
    bytes += static_cast<char>(unit);
  }
  return bytes;
}

namespace {

template <class Direction>
Status Transform(std::span<uint8_t> payload, std::string_view password,
                 std::span<const uint8_t, kSaltLength> salt) {
  // Rounded down to whole 8-byte blocks: a 20-byte payload has 16 bytes processed and 4 left as
  // they are. Key and IV are derived before the empty check, so a derivation failure is reported
  // even for a payload shorter than a block.
  const size_t length = size_t(EncipheredLength(payload.size()));
  uint8_t key[kPackageKeyLength];
  uint8_t iv[kPackageIvLength];
  if (const Status status = DeriveKeyMaterial(password, salt, key, iv); status != STATUS_SUCCESS) {
    return status;
  }
  if (length == 0) return STATUS_SUCCESS;
  // Exceptions from the cipher library are turned into status codes, with allocation failure kept
  // distinct.
  try {
    Direction cipher(key, sizeof key, iv);
    cipher.ProcessData(payload.data(), payload.data(), length);
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  } catch (...) {
    return STATUS_INTERNAL_ERROR;
  }
  return STATUS_SUCCESS;
}

}  // namespace

Status EncipherPayload(std::span<uint8_t> payload, std::string_view password,
                       std::span<const uint8_t, kSaltLength> salt) {
  return Transform<CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption>(payload, password, salt);
}

Status DecipherPayload(std::span<uint8_t> payload, std::string_view password,
                       std::span<const uint8_t, kSaltLength> salt) {
  return Transform<CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Decryption>(payload, password, salt);
}

}  // namespace quillet
