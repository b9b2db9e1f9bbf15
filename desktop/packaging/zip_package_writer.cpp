#include "desktop/packaging/zip_package_writer.h"

#include <memory>

#include "common/text.h"
#include "desktop/packaging/zip_error.h"
#include "desktop/packaging/zip_writer.h"
#include "platform/error.h"
#include "platform/file.h"

namespace quillet {

void ZipPackageWriter::Begin(const std::string& baseFolder) {
  base_ = baseFolder;
  if (base_.empty() || base_.back() != '/') base_ += '/';
  names_.clear();
}

void ZipPackageWriter::Add(const std::string& name) { names_.push_back(name); }

ZipPackageResult ZipPackageWriter::Write(const std::string& destination,
                                         std::u16string_view password) {
  ZipPackageResult result;
  std::unique_ptr<ZipWriter> zip;
  try {
    zip = std::make_unique<ZipWriter>(std::make_unique<ZipFileSink>(destination));
  } catch (const ZipError& e) {
    result.error = e.code();
    return result;
  }
  result.passwordRefused = !zip->SetPassword(Utf16ToUtf8(password));
  try {
    for (const std::string& name : names_) {
      const size_t slash = name.find_last_of('/');
      const std::string entryName = slash == std::string::npos ? name : name.substr(slash + 1);
      try {
        zip->Add(base_ + name, entryName, kZipDefaultLevel, kZipDefaultBuffer);
      } catch (const ZipError& e) {
        if (zip->Broken()) throw;
        result.skipped.emplace_back(name, e.code());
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
  names_.shrink_to_fit();
}

}  // namespace quillet
