// Opening a self-extracting package: find the trailer, take the payload, and unseal it with a
// password. Used by the stub (on its own file) and by the command-line client.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/packaging/package_format.h"
#include "desktop/packaging/payload_parser.h"

namespace quillet {

enum class PackageError {
  None,
  CannotRead,     // the file cannot be opened or read
  NotAPackage,    // no "CxSig" at the end
  Damaged,        // the trailer's length does not fit, or a payload without cipher is malformed
  WrongPassword,  // the deciphered payload is not well formed: wrong password, or damage
  OutOfMemory,
};

const char* PackageErrorText(PackageError error);

// The "Decrypt..." check: does the file end in the package signature? False for a file shorter
// than five bytes or one that cannot be read.
bool HasPackageSignature(const std::string& path);

class PackageReader {
 public:
  // Reads trailer and payload of a package file. `fileError` receives the Win32 code when the
  // file cannot be read.
  PackageError Open(const std::string& path, uint32_t* fileError = nullptr);
  // The same from a whole package held in memory.
  PackageError Load(std::span<const uint8_t> file);

  // Deciphers the payload with the password's 8-bit bytes (PackagePasswordBytes) and reads its
  // entries. On failure the payload is enciphered again, so another password can be tried.
  PackageError Unseal(std::string_view password);

  bool Unsealed() const { return unsealed_; }
  const PackageTrailer& Trailer() const { return trailer_; }
  uint64_t PayloadOffset() const { return payloadOffset_; }
  // Valid after Unseal succeeded.
  const std::vector<PackageEntry>& Entries() const { return entries_; }
  std::span<const uint8_t> Content(const PackageEntry& entry) const;
  // Why the payload was refused, for a detailed message.
  const std::string& Problem() const { return problem_; }

 private:
  PackageError TakePayload(std::span<const uint8_t> payload);

  PackageTrailer trailer_;
  uint64_t payloadOffset_ = 0;
  std::vector<uint8_t> payload_;
  std::vector<PackageEntry> entries_;
  std::string problem_;
  bool unsealed_ = false;
};

}  // namespace quillet
