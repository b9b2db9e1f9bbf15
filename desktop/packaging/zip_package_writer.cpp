/*
 * Builds the protected zip form of a package. Begin and Add only record the base folder and names;
 * Write checks the password, walks every selected tree into a list of items, then creates the
 * archive and adds each item. A read failure on one item is recorded in skipped and the rest go
 * on. A broken archive, a refused password or a cancel from the file-taken callback abandons the
 * archive and deletes it.
 */
#include "desktop/packaging/zip_package_writer.h"

#include <memory>

#include "common/text.h"
#include "desktop/packaging/exe_package_writer.h"
#include "desktop/packaging/zip_error.h"
#include "desktop/packaging/zip_writer.h"
#include "platform/error.h"
#include "platform/file.h"

namespace quillet {
namespace {

struct ZipItem {
  std::string nativePath;
  std::string entryName;  // '/' between components; ZipWriter ends a folder's name with '/'
  bool isFile = false;
};

// A selected name stands for itself without any folder part.
std::string EntryName(const std::vector<std::string>& path) {
  std::string name;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i == 0) {
      const size_t slash = path[0].find_last_of('/');
      name = slash == std::string::npos ? path[0] : path[0].substr(slash + 1);
    } else {
      name += '/';
      name += path[i];
    }
  }
  return name;
}

}  // namespace

bool ZipPackageWriter::PasswordUsable(std::u16string_view password) {
  return ZipWriter::PasswordUsable(Utf16ToUtf8(password));
}

void ZipPackageWriter::Begin(const std::string& baseFolder) {
  base_ = baseFolder;
  // Ensures the '/' ending, even for an empty folder, which becomes "/".
  if (base_.empty() || base_.back() != '/') base_ += '/';
  names_.clear();
}

void ZipPackageWriter::Add(const std::string& name) { names_.push_back(name); }

ZipPackageResult ZipPackageWriter::Write(const std::string& destination,
                                         std::u16string_view password) {
  ZipPackageResult result;
  const std::string passwordBytes = Utf16ToUtf8(password);
  // Refused before any file is created, so a non-ASCII password never yields an unencrypted
  // archive.
  if (!ZipWriter::PasswordUsable(passwordBytes)) {
    result.passwordRefused = true;
    result.error = platform::ERROR_INVALID_PARAMETER;
    return result;
  }
  std::vector<ZipItem> items;
  try {
    for (const std::string& name : names_) {
      WalkSelectedItem(base_, name, [&](const PackageTreeItem& item) {
        if (item.kind == PackageTreeItem::Kind::Unreadable) {
          result.skipped.emplace_back(EntryName(item.path), item.error);
        } else {
          items.push_back({item.nativePath, EntryName(item.path), item.kind == PackageTreeItem::Kind::File});
        }
        // Always true: this walk does not watch for cancel; a stop is only seen through the
        // callback after each file.
        return true;
      });
    }
  } catch (const std::bad_alloc&) {
    result.error = platform::ERROR_NOT_ENOUGH_MEMORY;
    return result;
  }

  std::unique_ptr<ZipWriter> zip;
  try {
    // Creating the sink can fail with a ZipError, before any archive exists to delete.
    zip = std::make_unique<ZipWriter>(std::make_unique<ZipFileSink>(destination));
  } catch (const ZipError& e) {
    result.error = e.code();
    return result;
  }
  try {
    if (!zip->SetPassword(passwordBytes)) {
      throw ZipError(platform::ERROR_INVALID_PARAMETER, "the password was refused");
    }
    for (const ZipItem& item : items) {
      try {
        zip->Add(item.nativePath, item.entryName, kZipDefaultLevel, kZipDefaultBuffer);
      } catch (const ZipError& e) {
        // A broken archive cannot take further entries, so the error goes to the outer handler,
        // which deletes it; otherwise only this item is skipped.
        if (zip->Broken()) throw;
        result.skipped.emplace_back(item.entryName, e.code());
        continue;
      }
      // Called only for files, and only after their Add succeeded.
      if (item.isFile && fileTaken_ && !fileTaken_(item.nativePath)) {
        result.stopped = true;
        // Thrown so a stop takes the same delete-the-archive path as a write error.
        throw ZipError(platform::ERROR_CANCELLED, "stopped");
      }
    }
    zip->Close();
  } catch (const ZipError& e) {
    // A half-written archive is of no use to anyone.
    zip.reset();
    platform::DeleteFile(destination);
    result.error = e.code();
  } catch (const std::bad_alloc&) {
    zip.reset();
    platform::DeleteFile(destination);
    result.error = platform::ERROR_NOT_ENOUGH_MEMORY;
  }
  return result;
}

void ZipPackageWriter::End() {
  names_.clear();
  // Frees the names' storage as well as clearing them.
  names_.shrink_to_fit();
  fileTaken_ = nullptr;
}

}  // namespace quillet
