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

}  // namespace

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
  payload_.clear();
  try {
    payload_.push_back(kEntryEnd);
  } catch (const std::bad_alloc&) {
    outOfMemory_ = true;
  }
}

void ExePackageWriter::Add(const std::string& relativeName) {
  if (outOfMemory_) return;
  AddItem(base_ + relativeName, Utf8ToUtf16(relativeName), true);
}

// A selected item is taken as what it points to. Below it, links to folders are not followed,
// which keeps a link cycle from filling the payload; links to files are packed as files. Items
// that are neither file nor folder (pipes, sockets, devices) and items that are gone are left
// out: reading a pipe could block the command for ever.
void ExePackageWriter::AddItem(const std::string& nativePath, const std::u16string& storedPath,
                               bool selected) {
  platform::FileInfo info;
  if (platform::QueryFileInfo(nativePath, selected, &info) != platform::ERROR_SUCCESS) return;
  if (info.kind == platform::FileKind::SymbolicLink &&
      platform::QueryFileInfo(nativePath, true, &info) == platform::ERROR_SUCCESS &&
      info.kind == platform::FileKind::Directory) {
    return;
  }
  if (info.kind == platform::FileKind::Directory) AddFolder(nativePath, storedPath);
  else if (info.kind == platform::FileKind::File) AddFile(nativePath, storedPath);
}

void ExePackageWriter::OpenEntry(uint8_t tag, const std::u16string& storedPath) {
  payload_.back() = tag;
  for (char16_t unit : storedPath) {
    payload_.push_back(uint8_t(unit));
    payload_.push_back(uint8_t(unit >> 8));
  }
  payload_.push_back(0);
  payload_.push_back(0);
}

void ExePackageWriter::AddFolder(const std::string& nativePath, const std::u16string& storedPath) {
  const size_t before = payload_.size();
  try {
    OpenEntry(kEntryFolder, storedPath);
    payload_.push_back(kEntryEnd);
  } catch (const std::bad_alloc&) {
    payload_.resize(before);
    payload_.back() = kEntryEnd;
    outOfMemory_ = true;
    return;
  }
  std::vector<platform::DirectoryEntry> listing;
  if (platform::ListDirectory(nativePath, &listing) != platform::ERROR_SUCCESS) return;
  for (const auto& entry : listing) {
    if (outOfMemory_) return;
    if (entry.name == "." || entry.name == "..") continue;
    AddItem(platform::JoinPath(nativePath, entry.name), storedPath + u"\\" + Utf8ToUtf16(entry.name),
            false);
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
    payload_.resize(sizeAt + 8 + size_t(size) + 1);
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
  uint32_t error = out.WriteAt(0, stub);
  if (error == platform::ERROR_SUCCESS) error = out.WriteAt(stub.size(), payload_);
  if (error == platform::ERROR_SUCCESS) error = out.WriteAt(stub.size() + payload_.size(), rawTrailer);
  if (error == platform::ERROR_SUCCESS) error = out.Flush();
  out.Close();
  if (error == platform::ERROR_SUCCESS) error = platform::MakeExecutable(destination);
  if (error != platform::ERROR_SUCCESS) {
    platform::DeleteFile(destination);
    return ExeWriteResult::WriteFailed;
  }
  return ExeWriteResult::Written;
}

void ExePackageWriter::End() {
  payload_.clear();
  payload_.shrink_to_fit();
  base_.clear();
}

}  // namespace quillet
