/*
 * Reads self-extracting packages from a file or from memory. Both paths decode the fixed-size
 * trailer from the last bytes, let PackagePayloadOffset place the payload, and copy the payload
 * into payload_. Unseal deciphers that copy in place and parses its entries; if parsing fails, it
 * enciphers the copy back, so Unseal can be tried again with another password. Content then hands
 * out spans into the deciphered payload.
 */
#include "desktop/packaging/package_reader.h"

#include <new>

#include "platform/error.h"
#include "platform/file.h"

namespace quillet {
namespace {

constexpr platform::OpenOptions kReadOnly{.write = false, .exclusive = false, .unbuffered = false};

}  // namespace

const char* PackageErrorText(PackageError error) {
  switch (error) {
    case PackageError::None: return "no error";
    case PackageError::CannotRead: return "the package cannot be read";
    case PackageError::NotAPackage: return "the file is not a self-extracting package (no signature)";
    case PackageError::Damaged: return "the package is damaged";
    case PackageError::WrongPassword: return "wrong password, or the package is damaged";
    case PackageError::OutOfMemory: return "not enough memory to open the package";
  }
  // Reached only for a value outside the enumeration.
  return "unknown error";
}

// Reads just the last bytes of the file; a file shorter than the signature or one that cannot be
// opened gives false.
bool HasPackageSignature(const std::string& path) {
  platform::File file;
  uint64_t size = 0;
  if (file.Open(path, platform::Disposition::OpenExisting, kReadOnly) != platform::ERROR_SUCCESS ||
      file.Length(&size) != platform::ERROR_SUCCESS || size < kPackageSignature.size()) {
    return false;
  }
  uint8_t tail[kPackageSignature.size()];
  if (file.ReadAt(size - sizeof tail, tail) != platform::ERROR_SUCCESS) return false;
  return std::string_view(reinterpret_cast<const char*>(tail), sizeof tail) == kPackageSignature;
}

PackageError PackageReader::Open(const std::string& path, uint32_t* fileError) {
  *this = {};
  platform::File file;
  uint64_t size = 0;
  uint32_t error = file.Open(path, platform::Disposition::OpenExisting, kReadOnly);
  if (error == platform::ERROR_SUCCESS) error = file.Length(&size);
  if (error != platform::ERROR_SUCCESS) {
    if (fileError) *fileError = error;
    return PackageError::CannotRead;
  }
  // A file too short to hold a trailer is not a package, as opposed to a damaged one.
  if (size < package_trailer::kSize) return PackageError::NotAPackage;
  uint8_t raw[package_trailer::kSize];
  if ((error = file.ReadAt(size - sizeof raw, raw)) != platform::ERROR_SUCCESS) {
    if (fileError) *fileError = error;
    return PackageError::CannotRead;
  }
  const auto trailer = LoadPackageTrailer(raw);
  if (!trailer) return PackageError::NotAPackage;
  const auto offset = PackagePayloadOffset(size, *trailer);
  // The trailer was read but its payload length does not fit the file.
  if (!offset) return PackageError::Damaged;
  trailer_ = *trailer;
  payloadOffset_ = *offset;
  try {
    // The length comes from the file, so the allocation may fail; that is reported as OutOfMemory,
    // not thrown.
    payload_.resize(size_t(trailer_.payloadLength));
  } catch (const std::bad_alloc&) {
    return PackageError::OutOfMemory;
  }
  if ((error = file.ReadAt(payloadOffset_, payload_)) != platform::ERROR_SUCCESS) {
    // Emptied so a later Unseal reports Damaged instead of working on partly read bytes.
    payload_.clear();
    if (fileError) *fileError = error;
    return PackageError::CannotRead;
  }
  return PackageError::None;
}

PackageError PackageReader::Load(std::span<const uint8_t> file) {
  *this = {};
  if (file.size() < package_trailer::kSize) return PackageError::NotAPackage;
  const auto trailer = LoadPackageTrailer(file.last<package_trailer::kSize>());
  if (!trailer) return PackageError::NotAPackage;
  const auto offset = PackagePayloadOffset(file.size(), *trailer);
  if (!offset) return PackageError::Damaged;
  trailer_ = *trailer;
  payloadOffset_ = *offset;
  // PackagePayloadOffset has placed the payload inside the span, so this subspan stays in bounds.
  return TakePayload(file.subspan(size_t(payloadOffset_), size_t(trailer_.payloadLength)));
}

PackageError PackageReader::TakePayload(std::span<const uint8_t> payload) {
  try {
    payload_.assign(payload.begin(), payload.end());
  } catch (const std::bad_alloc&) {
    return PackageError::OutOfMemory;
  }
  return PackageError::None;
}

PackageError PackageReader::Unseal(std::string_view password) {
  // Unsealing twice would decipher the payload again, so a second call just succeeds.
  if (unsealed_) return PackageError::None;
  if (payload_.empty()) return PackageError::Damaged;
  const Status status = DecipherPayload(payload_, password, trailer_.salt);
  if (status == STATUS_INSUFFICIENT_RESOURCES) return PackageError::OutOfMemory;
  // Any other failure status of the cipher is reported as CannotRead.
  if (status != STATUS_SUCCESS) return PackageError::CannotRead;
  try {
    if (ParsePayload(payload_, &entries_, &problem_)) {
      unsealed_ = true;
      return PackageError::None;
    }
  } catch (const std::bad_alloc&) {
    problem_.clear();
    // Restores the stored bytes on this path too, so the reader stays usable for another attempt.
    EncipherPayload(payload_, password, trailer_.salt);
    return PackageError::OutOfMemory;
  }
  entries_.clear();
  // CBC with the same key and IV gives the stored bytes back exactly.
  EncipherPayload(payload_, password, trailer_.salt);
  // A payload length for which EncipheredLength gives 0 counts as Damaged; any other parse failure
  // counts as a wrong password.
  return EncipheredLength(payload_.size()) == 0 ? PackageError::Damaged : PackageError::WrongPassword;
}

std::span<const uint8_t> PackageReader::Content(const PackageEntry& entry) const {
  // Folders and a sealed reader give an empty span. For files, ParsePayload has bounded dataOffset
  // plus size by the payload.
  if (!unsealed_ || entry.isFolder) return {};
  return std::span<const uint8_t>(payload_).subspan(size_t(entry.dataOffset), size_t(entry.size));
}

}  // namespace quillet
