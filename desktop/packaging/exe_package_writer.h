// ExePackageWriter: packs selected files and folders into a self-extracting package, the stub
// "UnsealStub.dat" from the program folder followed by the enciphered payload and the trailer.
// One writer serves one command: Begin, any number of Add, one Write, End.
#pragma once

#include <cstdint>
#include <functional>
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

// One thing met by WalkSelectedItem. `path` is the selected name followed by the name of each
// folder below it and the item's own name; the writers join it with their separators.
struct PackageTreeItem {
  enum class Kind {
    File,
    Folder,      // visited before its contents
    Unreadable,  // gone, not a file or folder (a selected item only), or a folder whose
                 // contents cannot be listed (after its own Folder visit)
  };
  Kind kind = Kind::File;
  std::string nativePath;
  std::vector<std::string> path;
  uint32_t error = 0;  // Unreadable: the Win32 code
};

// The walk both package forms take over one selected item `name` of `baseFolder`: the item,
// then, for a folder, its whole tree, depth first, each folder before its contents, in listing
// order. A selected item is taken as what it points to. Below it, links to folders are not
// followed and give nothing (a link back up would never end); links to files are taken as
// files. Pipes, sockets and devices below it give nothing (reading a pipe could block for ever). `visit` returns false to stop the walk; WalkSelectedItem then returns false.
bool WalkSelectedItem(const std::string& baseFolder, const std::string& name,
                      const std::function<bool(const PackageTreeItem&)>& visit);

// Told by the writers after each file has been taken into a package, with its native path; false
// stops the work (the writer then writes nothing).
using PackageFileTaken = std::function<bool(const std::string& nativePath)>;

class ExePackageWriter {
 public:
  // `baseFolder` is the folder the file list shows; names given to Add are relative to it.
  void Begin(const std::string& baseFolder);
  // Adds one selected item: a file, or a folder followed by its whole contents, depth first.
  void Add(const std::string& relativeName);
  // Called after each file Add takes in; once it returns false, Add takes nothing more and
  // Stopped() holds.
  void SetFileTaken(PackageFileTaken fileTaken) { fileTaken_ = std::move(fileTaken); }
  bool Stopped() const { return stopped_; }
  // Writes the package. The payload is enciphered in place, so Write is called once.
  ExeWriteResult Write(const std::string& destination, std::u16string_view password);
  void End();

  std::span<const uint8_t> Payload() const { return payload_; }
  bool OutOfMemory() const { return outOfMemory_; }

 private:
  void AddFolder(const std::u16string& storedPath);
  void AddFile(const std::string& nativePath, const std::u16string& storedPath);
  // Appends tag and stored path in place of the end mark; the caller puts the end mark back.
  void OpenEntry(uint8_t tag, const std::u16string& storedPath);

  std::string base_;  // ends in '/'
  std::vector<uint8_t> payload_;
  bool outOfMemory_ = false;
  bool stopped_ = false;
  PackageFileTaken fileTaken_;
};

}  // namespace quillet
