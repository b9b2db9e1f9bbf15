/*
 * Parses a deciphered payload as a run of tagged entries closed by one end byte. Each entry is a
 * tag, a NUL-terminated little-endian UTF-16 path, and for files an 8-byte little-endian size
 * followed by the content. Every read is checked against the bytes left, and a breach names the
 * offset of the entry at fault.
 */
#include "desktop/packaging/payload_parser.h"

#include "common/byte_order.h"
#include "desktop/packaging/package_format.h"

namespace quillet {
namespace {

bool Fail(std::string* problem, std::string text, size_t offset) {
  if (problem) *problem = text + " at payload offset " + std::to_string(offset);
  return false;
}

}  // namespace

bool ParsePayload(std::span<const uint8_t> payload, std::vector<PackageEntry>* entries,
                  std::string* problem) {
  // On failure, entries keeps those parsed before the fault.
  entries->clear();
  size_t pos = 0;
  while (pos < payload.size()) {
    const uint8_t tag = payload[pos];
    if (tag == kEntryEnd) {
      if (pos + 1 != payload.size()) return Fail(problem, "end mark before the end", pos);
      return true;
    }
    if (tag != kEntryFolder && tag != kEntryFile) return Fail(problem, "unknown entry tag", pos);
    const size_t entryStart = pos++;
    PackageEntry entry;
    entry.isFolder = tag == kEntryFolder;
    for (;;) {
      if (payload.size() - pos < 2) return Fail(problem, "unterminated entry path", entryStart);
      const char16_t unit = char16_t(LoadLe16(payload.data() + pos));
      pos += 2;
      if (unit == 0) break;
      entry.path += unit;
    }
    if (entry.path.empty()) return Fail(problem, "empty entry path", entryStart);
    if (!entry.isFolder) {
      if (payload.size() - pos < 8) return Fail(problem, "missing file size", entryStart);
      entry.size = LoadLe64(payload.data() + pos);
      pos += 8;
      // The end mark must still follow the content.
      if (entry.size >= payload.size() - pos) return Fail(problem, "file runs past the end", entryStart);
      entry.dataOffset = pos;
      pos += size_t(entry.size);
    }
    entries->push_back(std::move(entry));
  }
  return Fail(problem, "missing end mark", pos);
}

}  // namespace quillet
