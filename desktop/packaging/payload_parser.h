// Reading a deciphered package payload back into its entries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillet {

struct PackageEntry {
  bool isFolder = false;
  std::u16string path;      // as stored: components separated by '\'
  uint64_t dataOffset = 0;  // files: where the content starts in the payload
  uint64_t size = 0;        // files: content length
};

// Walks the payload. Returns false, with a description in `problem`, when it does not follow the
// format: an unknown tag, an empty or unterminated path, a size running past the end, or an
// EntryEnd that is not the last byte. A wrong password almost always shows up this way, because
// the deciphered bytes then look like noise.
bool ParsePayload(std::span<const uint8_t> payload, std::vector<PackageEntry>* entries,
                  std::string* problem);

}  // namespace quillet
