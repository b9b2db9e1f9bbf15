// Feeds arbitrary bytes to the package reader. The first byte chooses the path:
//   even: the bytes are a deciphered payload; parse it and check every entry name.
//   odd:  the rest is a whole package file; find the trailer, unseal with a fixed password,
//         and walk the entries (most inputs then fail the parse, as a wrong password would).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "desktop/packaging/entry_names.h"
#include "desktop/packaging/package_reader.h"
#include "desktop/packaging/payload_parser.h"

namespace {

void CheckEntries(const std::vector<quillet::PackageEntry>& entries, size_t payloadSize) {
  for (const auto& entry : entries) {
    if (!entry.isFolder && entry.dataOffset + entry.size >= payloadSize) __builtin_trap();
    if (const auto parts = quillet::ConfinedEntryPath(entry.path)) {
      for (const auto& part : *parts) {
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
          __builtin_trap();
        }
      }
    }
    (void)quillet::DisplayEntryPath(entry.path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    std::vector<quillet::PackageEntry> entries;
    std::string problem;
    if (quillet::ParsePayload(rest, &entries, &problem)) CheckEntries(entries, rest.size());
    return 0;
  }
  quillet::PackageReader reader;
  if (reader.Load(rest) != quillet::PackageError::None) return 0;
  if (reader.Unseal("password") == quillet::PackageError::None) {
    CheckEntries(reader.Entries(), size_t(reader.Trailer().payloadLength));
    for (const auto& entry : reader.Entries()) (void)reader.Content(entry);
  }
  return 0;
}
