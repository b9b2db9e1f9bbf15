/*
 * Builds raw packages and checks file trees for the packaging tests. BuildPayload lays entries out
 * byte by byte with no checks of its own, and WriteRawPackage enciphers such a payload and frames
 * it between a stub and a trailer, so tests can hand readers and extractors packages that no real
 * writer would make. ProgramDirScope swaps QUILLET_PROGRAM_DIR for the length of a scope and then
 * puts back what was there. ReadBytes, WriteBytes and SnapshotTree let a test compare what an
 * extraction wrote with what was packed.
 */
#include "tests/packaging/package_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "common/byte_order.h"
#include "desktop/packaging/package_format.h"
#include "platform/random.h"

namespace quillet::test {

// The id is checked first because, when the test already runs as that id, a chown would give
// nothing away; in that case false comes back without trying.
bool GiveToAnotherUser(const std::string& path) {
  constexpr uid_t kOtherUser = 54321;
  return ::geteuid() != kOtherUser && ::chown(path.c_str(), kOtherUser, kOtherUser) == 0;
}

// Each entry is a tag byte, the path as little-endian UTF-16 units, and a closing zero unit; a
// file then adds an eight-byte size and its content. One end byte closes the whole list. For
// {false, u"f", "x"} that is 1 + 2 + 2 + 8 + 1 = 14 bytes, plus the end byte.
std::vector<uint8_t> BuildPayload(const std::vector<RawEntry>& entries) {
  std::vector<uint8_t> payload;
  for (const auto& entry : entries) {
    payload.push_back(entry.folder ? kEntryFolder : kEntryFile);
    for (char16_t unit : entry.path) {
      payload.push_back(uint8_t(unit));
      payload.push_back(uint8_t(unit >> 8));
    }
    payload.insert(payload.end(), {0, 0});
    if (!entry.folder) {
      uint8_t size[8];
      StoreLe64(size, entry.content.size());
      payload.insert(payload.end(), size, size + 8);
      payload.insert(payload.end(), entry.content.begin(), entry.content.end());
    }
  }
  payload.push_back(kEntryEnd);
  return payload;
}

void WriteRawPackage(const std::string& path, const std::vector<uint8_t>& stub,
                     std::vector<uint8_t> payload, const std::string& password) {
  PackageTrailer trailer;
  platform::FillRandom(trailer.salt);
  // The length is taken from the plain payload, before enciphering.
  trailer.payloadLength = payload.size();
  EncipherPayload(payload, password, trailer.salt);
  std::vector<uint8_t> file = stub;
  file.insert(file.end(), payload.begin(), payload.end());
  uint8_t raw[package_trailer::kSize];
  StorePackageTrailer(trailer, raw);
  file.insert(file.end(), raw, raw + sizeof raw);
  WriteBytes(path, file);
  // Owner execute is added so that the stub tests can run the file as a program.
  std::filesystem::permissions(path, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
}

ProgramDirScope::ProgramDirScope(const std::string& folder) {
  if (const char* old = std::getenv("QUILLET_PROGRAM_DIR")) {
    saved_ = old;
    hadValue_ = true;
  }
  ::setenv("QUILLET_PROGRAM_DIR", folder.c_str(), 1);
}

ProgramDirScope::~ProgramDirScope() {
  if (hadValue_) ::setenv("QUILLET_PROGRAM_DIR", saved_.c_str(), 1);
  else ::unsetenv("QUILLET_PROGRAM_DIR");
}

// A missing file reads as an empty vector.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = uint8_t(gen());
  return bytes;
}

// The root itself is left out. Sorting makes two snapshots comparable whatever order the directory
// walk took.
std::vector<std::pair<std::string, std::string>> SnapshotTree(const std::string& root) {
  std::vector<std::pair<std::string, std::string>> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    std::string relative = std::filesystem::relative(item.path(), root).string();
    if (item.is_directory()) {
      tree.emplace_back(relative + "/", "");
    } else {
      const auto bytes = ReadBytes(item.path().string());
      tree.emplace_back(relative, std::string(bytes.begin(), bytes.end()));
    }
  }
  std::sort(tree.begin(), tree.end());
  return tree;
}

}  // namespace quillet::test
