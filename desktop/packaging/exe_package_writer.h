// ExePackageWriter: packs selected files and folders into a self-extracting package, the stub
// "UnsealStub.dat" from the program folder followed by the enciphered payload and the trailer.
// One writer serves one command: Begin, any number of Add, one Write, End.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

inline constexpr const char* kStubFileName = "UnsealStub.dat";

enum class ExeWriteResult {
  Written,
  OutOfMemory,     // the payload could not hold the selection: message 259, nothing written
  CannotCreate,    // the destination cannot be created: no message, no package
  NoStub,          // "UnsealStub.dat" missing or unreadable: message 258, empty file left
  WriteFailed,     // writing the package failed part way: the partial file is removed
};

// The string id the command shows for a result, 0 for none.
uint32_t MessageIdFor(ExeWriteResult result);
inline constexpr uint32_t kMsgCannotGetExtractModule = 258;  // "Cannot get extract module"
inline constexpr uint32_t kMsgCannotAllocateMemory = 259;    // "Cannot allocate memory"

class ExePackageWriter {
 public:
  // `baseFolder` is the folder the file list shows; names given to Add are relative to it.
  void Begin(const std::string& baseFolder);
  // Adds one selected item: a file, or a folder followed by its whole contents, depth first.
  void Add(const std::string& relativeName);
  // Writes the package. The payload is enciphered in place, so Write is called once.
  ExeWriteResult Write(const std::string& destination, std::u16string_view password);
  void End();

  std::span<const uint8_t> Payload() const { return payload_; }
  bool OutOfMemory() const { return outOfMemory_; }

 private:
  void AddItem(const std::string& nativePath, const std::u16string& storedPath, bool selected);
  void AddFolder(const std::string& nativePath, const std::u16string& storedPath);
  void AddFile(const std::string& nativePath, const std::u16string& storedPath);
  // Appends tag and stored path in place of the end mark; the caller puts the end mark back.
  void OpenEntry(uint8_t tag, const std::u16string& storedPath);

  std::string base_;  // ends in '/'
  std::vector<uint8_t> payload_;
  bool outOfMemory_ = false;
};

}  // namespace quillet
