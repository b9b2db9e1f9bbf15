// Helpers for the packaging tests: hand-made payloads and packages, a program folder of the
// test's own, and small file trees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::test {

struct RawEntry {
  bool folder = false;
  std::u16string path;
  std::string content;
};

// A payload as a writer lays it out, from any entries, hostile ones included.
std::vector<uint8_t> BuildPayload(const std::vector<RawEntry>& entries);

// stub + payload enciphered with the password + trailer, with a fixed or random salt.
void WriteRawPackage(const std::string& path, const std::vector<uint8_t>& stub,
                     std::vector<uint8_t> payload, const std::string& password);

// Points QUILLET_PROGRAM_DIR at a folder for the lifetime of the scope.
class ProgramDirScope {
 public:
  explicit ProgramDirScope(const std::string& folder);
  ~ProgramDirScope();

 private:
  std::string saved_;
  bool hadValue_ = false;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed);

// Hands `path` to a user id other than the running one, as another user's folder would be; false
// when the running user may not give files away (only root may).
bool GiveToAnotherUser(const std::string& path);

// Every file and folder below `root`, as "relative/path" -> content ("/" marks a folder).
std::vector<std::pair<std::string, std::string>> SnapshotTree(const std::string& root);

}  // namespace quillet::test
