/*
 * Builds a self-extracting package. Begin starts an in-memory payload, and each Add walks a
 * selected file or folder, appending folder and file entries. Write enciphers the payload with a
 * password and a random salt, then writes the stub, payload and trailer; End frees the buffers.
 * The payload ends with a kEntryEnd tag, which each new entry overwrites and then appends afresh.
 * Memory shortage, or a file too large for the size field, sets outOfMemory_, which makes later
 * Adds do nothing and Write fail.
 */
#include "desktop/packaging/exe_package_writer.h"

#include <new>

#include "common/byte_order.h"
#include "common/text.h"
#include "desktop/packaging/package_format.h"
#include "platform/directory.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_info.h"
#include "platform/file_mode.h"
#include "platform/paths.h"
#include "platform/random.h"

namespace quillet {
namespace {

constexpr platform::OpenOptions kReadOnly{.write = false, .exclusive = false, .unbuffered = false};
constexpr platform::OpenOptions kWriteBuffered{.write = true, .exclusive = false, .unbuffered = false};

// The stored size field carries 32 bits of size; larger files cannot be described.
constexpr uint64_t kMaxStoredFileSize = 0xFFFFFFFFull;

// Entry paths of the payload carry a backslash between components.
std::u16string StoredPath(const std::vector<std::string>& path) {
  std::u16string stored;
  for (const std::string& component : path) {
    if (!stored.empty()) stored += u'\\';
    stored += Utf8ToUtf16(component);
  }
  return stored;
}

// Visits the contents of `folder`, already visited itself, and below.
bool WalkFolder(const PackageTreeItem& folder, const std::function<bool(const PackageTreeItem&)>& visit) {
  std::vector<platform::DirectoryEntry> listing;
  // A folder that cannot be listed is visited once more as Unreadable with its error, and visit's
  // answer decides whether the walk goes on.
  if (const uint32_t error = platform::ListDirectory(folder.nativePath, &listing)) {
    PackageTreeItem unlisted = folder;
    unlisted.kind = PackageTreeItem::Kind::Unreadable;
    unlisted.error = error;
    return visit(unlisted);
  }
  for (const auto& entry : listing) {
    if (entry.name == "." || entry.name == "..") continue;
    PackageTreeItem item;
    item.nativePath = platform::JoinPath(folder.nativePath, entry.name);
    item.path = folder.path;
    item.path.push_back(entry.name);
    platform::FileInfo info;
    if (const uint32_t error = platform::QueryFileInfo(item.nativePath, false, &info)) {
      item.kind = PackageTreeItem::Kind::Unreadable;
      item.error = error;
      if (!visit(item)) return false;
      continue;
    }
    // A symbolic link is kept only when it leads to a regular file. Links to folders, broken links
    // and other targets are skipped, so a link met inside a folder never leads the walk into
    // another folder.
    if (info.kind == platform::FileKind::SymbolicLink &&
        (platform::QueryFileInfo(item.nativePath, true, &info) != platform::ERROR_SUCCESS ||
         info.kind != platform::FileKind::File)) {
      continue;
    }
    if (info.kind == platform::FileKind::File) {
      item.kind = PackageTreeItem::Kind::File;
      if (!visit(item)) return false;
    } else if (info.kind == platform::FileKind::Directory) {
      item.kind = PackageTreeItem::Kind::Folder;
      // Folders are visited before their contents, depth first, and a false from visit stops the
      // whole walk.
      if (!visit(item) || !WalkFolder(item, visit)) return false;
    }
  }
  return true;
}

}  // namespace

bool WalkSelectedItem(const std::string& baseFolder, const std::string& name,
                      const std::function<bool(const PackageTreeItem&)>& visit) {
  PackageTreeItem item;
  item.nativePath = baseFolder;
  // A separator is added only when missing: base "/home/a" or "/home/a/" with name "x" both give
  // "/home/a/x".
  if (item.nativePath.empty() || item.nativePath.back() != '/') item.nativePath += '/';
  item.nativePath += name;
  item.path = {name};
  platform::FileInfo info;
  // The selected item is queried with links followed, so a picked link to a folder is walked,
  // unlike links met inside a folder.
  const uint32_t error = platform::QueryFileInfo(item.nativePath, true, &info);
  if (error == platform::ERROR_SUCCESS && info.kind == platform::FileKind::File) {
    item.kind = PackageTreeItem::Kind::File;
    return visit(item);
  }
  if (error == platform::ERROR_SUCCESS && info.kind == platform::FileKind::Directory) {
    item.kind = PackageTreeItem::Kind::Folder;
    return visit(item) && WalkFolder(item, visit);
  }
  item.kind = PackageTreeItem::Kind::Unreadable;
  // An item that exists but is neither file nor folder gets ERROR_INVALID_PARAMETER, so an
  // Unreadable item always carries an error.
  item.error = error != platform::ERROR_SUCCESS ? error : platform::ERROR_INVALID_PARAMETER;
  return visit(item);
}

uint32_t MessageIdFor(ExeWriteResult result) {
  switch (result) {
    case ExeWriteResult::OutOfMemory: return kMsgCannotAllocateMemory;
    case ExeWriteResult::NoStub: return kMsgCannotGetExtractModule;
    default: return 0;
  }
}

void ExePackageWriter::Begin(const std::string& baseFolder) {
  base_ = baseFolder;
  if (base_.empty() || base_.back() != '/') base_ += '/';
  outOfMemory_ = false;
  stopped_ = false;
  payload_.clear();
  try {
    // The lone end tag is the empty payload, and it gives OpenEntry a last byte to overwrite.
    payload_.push_back(kEntryEnd);
  } catch (const std::bad_alloc&) {
    outOfMemory_ = true;
  }
}

void ExePackageWriter::Add(const std::string& relativeName) {
  if (outOfMemory_ || stopped_) return;
  try {
    WalkSelectedItem(base_, relativeName, [this](const PackageTreeItem& item) {
      if (item.kind == PackageTreeItem::Kind::Folder) {
        AddFolder(StoredPath(item.path));
      } else if (item.kind == PackageTreeItem::Kind::File) {
        AddFile(item.nativePath, StoredPath(item.path));
        // After each stored file, fileTaken_ (when set) can stop adding by returning false. Later
        // Adds then do nothing until Begin.
        if (!outOfMemory_ && fileTaken_ && !fileTaken_(item.nativePath)) stopped_ = true;
      }
      return !outOfMemory_ && !stopped_;
    });
  } catch (const std::bad_alloc&) {
    // Only the walk's own names can fail here; the payload is whole, as AddFolder and AddFile
    // leave it.
    outOfMemory_ = true;
  }
}

void ExePackageWriter::OpenEntry(uint8_t tag, const std::u16string& storedPath) {
  // Replaces the end tag with the entry's tag, then appends the path as little-endian UTF-16 and a
  // zero unit: "a" becomes 61 00 00 00.
  payload_.back() = tag;
  for (char16_t unit : storedPath) {
    payload_.push_back(uint8_t(unit));
    payload_.push_back(uint8_t(unit >> 8));
  }
  payload_.push_back(0);
  payload_.push_back(0);
}

void ExePackageWriter::AddFolder(const std::u16string& storedPath) {
  // before counts the old end tag, so resizing to it and rewriting the last byte restores the
  // payload exactly.
  const size_t before = payload_.size();
  try {
    OpenEntry(kEntryFolder, storedPath);
    payload_.push_back(kEntryEnd);
  } catch (const std::bad_alloc&) {
    payload_.resize(before);
    payload_.back() = kEntryEnd;
    outOfMemory_ = true;
  }
}

// The content is read straight into the payload in one piece. A file that cannot be opened or
// read is stored with size 0; one too large for the size field counts as a payload that cannot
// grow.
void ExePackageWriter::AddFile(const std::string& nativePath, const std::u16string& storedPath) {
  const size_t before = payload_.size();
  platform::File file;
  uint64_t size = 0;
  if (file.Open(nativePath, platform::Disposition::OpenExisting, kReadOnly) != platform::ERROR_SUCCESS ||
      file.Length(&size) != platform::ERROR_SUCCESS) {
    file.Close();
    size = 0;
  }
  if (size > kMaxStoredFileSize) {
    outOfMemory_ = true;
    return;
  }
  try {
    OpenEntry(kEntryFile, storedPath);
    const size_t sizeAt = payload_.size();
    // Room for the 8-byte little-endian size, the content and the next end tag; a 10-byte file
    // adds 19 bytes after the path.
    payload_.resize(sizeAt + 8 + size_t(size) + 1);
    // If the read fails, the content space is cut off again, leaving only the size field and the
    // end tag.
    if (size > 0 && file.ReadAt(0, std::span(payload_).subspan(sizeAt + 8, size_t(size))) !=
                        platform::ERROR_SUCCESS) {
      size = 0;
      payload_.resize(sizeAt + 8 + 1);
    }
    StoreLe64(payload_.data() + sizeAt, size);
    payload_.back() = kEntryEnd;
  } catch (const std::bad_alloc&) {
    payload_.resize(before);
    payload_.back() = kEntryEnd;
    outOfMemory_ = true;
  }
}

ExeWriteResult ExePackageWriter::Write(const std::string& destination, std::u16string_view password) {
  if (outOfMemory_ || payload_.empty()) return ExeWriteResult::OutOfMemory;
  platform::File out;
  if (out.Open(destination, platform::Disposition::CreateAlways, kWriteBuffered) !=
      platform::ERROR_SUCCESS) {
    return ExeWriteResult::CannotCreate;
  }
  const std::string passwordBytes = PackagePasswordBytes(password);
  PackageTrailer trailer;
  // The salt must differ for every package, including the first one of each run.
  platform::FillRandom(trailer.salt);
  trailer.payloadLength = payload_.size();
  const Status status = EncipherPayload(payload_, passwordBytes, trailer.salt);
  if (status != STATUS_SUCCESS) {
    out.Close();
    // A half-made file is removed. Resource shortage maps to OutOfMemory; any other failure maps
    // to WriteFailed.
    platform::DeleteFile(destination);
    return status == STATUS_INSUFFICIENT_RESOURCES ? ExeWriteResult::OutOfMemory
                                                   : ExeWriteResult::WriteFailed;
  }

  std::vector<uint8_t> stub;
  if (platform::ReadWholeFile(platform::JoinPath(platform::ProgramDir(), kStubFileName), &stub) !=
      platform::ERROR_SUCCESS) {
    return ExeWriteResult::NoStub;
  }
  uint8_t rawTrailer[package_trailer::kSize];
  StorePackageTrailer(trailer, rawTrailer);
  // The stub goes at offset 0, the payload right after it, then the trailer. A 1000-byte stub with
  // a 500-byte payload puts the trailer at 1500.
  uint32_t error = out.WriteAt(0, stub);
  if (error == platform::ERROR_SUCCESS) error = out.WriteAt(stub.size(), payload_);
  if (error == platform::ERROR_SUCCESS) error = out.WriteAt(stub.size() + payload_.size(), rawTrailer);
  if (error == platform::ERROR_SUCCESS) error = out.Flush();
  out.Close();
  // Execute permission is set only after the file is written, flushed and closed; any failure up
  // to here deletes the file.
  if (error == platform::ERROR_SUCCESS) error = platform::MakeExecutable(destination);
  if (error != platform::ERROR_SUCCESS) {
    platform::DeleteFile(destination);
    return ExeWriteResult::WriteFailed;
  }
  return ExeWriteResult::Written;
}

void ExePackageWriter::End() {
  payload_.clear();
  // shrink_to_fit releases the memory that clear alone keeps.
  payload_.shrink_to_fit();
  base_.clear();
  fileTaken_ = nullptr;
}

}  // namespace quillet
