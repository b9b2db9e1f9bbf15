#include "cli/package_building.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli/passwords.h"
#include "common/text.h"
#include "desktop/app/language.h"
#include "desktop/packaging/exe_package_writer.h"
#include "desktop/packaging/package_format.h"
#include "desktop/packaging/zip_package_writer.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_info.h"
#include "platform/paths.h"
#include "platform/random.h"

namespace quillet::cli {
namespace {

constexpr size_t kMinimumPassword = 6;
constexpr uint32_t kMsgShortPassword = 204;  // "Password must have at least 6 characters"

// A name beside the destination that no one else picks: "<destination>.part-<8 hex digits>".
std::string TemporaryName(const std::string& destination) {
  uint8_t bytes[4];
  platform::FillRandom(bytes);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
  return destination + ".part-" + hex;
}

int WriteExe(const std::string& folder, const std::vector<std::string>& names,
             const std::string& temporary, const std::u16string& password) {
  ExePackageWriter writer;
  writer.Begin(folder);
  for (const auto& name : names) writer.Add(name);
  const ExeWriteResult result = writer.Write(temporary, password);
  writer.End();
  switch (result) {
    case ExeWriteResult::Written: return 0;
    case ExeWriteResult::OutOfMemory:
      std::cerr << "cofferctl: " << EnglishString(kMsgCannotAllocateMemory)
                << " (the whole selection is held in memory, and no file may reach 4 GiB)\n";
      return 1;
    case ExeWriteResult::CannotCreate:
      std::cerr << "cofferctl: cannot create a file in " << platform::ParentPath(temporary) << "\n";
      return 1;
    case ExeWriteResult::NoStub:
      platform::DeleteFile(temporary);
      std::cerr << "cofferctl: " << EnglishString(kMsgCannotGetExtractModule) << " ("
                << platform::JoinPath(platform::ProgramDir(), kStubFileName) << ")\n";
      return 1;
    case ExeWriteResult::WriteFailed:
      std::cerr << "cofferctl: the package could not be written in "
                << platform::ParentPath(temporary) << "\n";
      return 1;
  }
  return 1;
}

int WriteZip(const std::string& folder, const std::vector<std::string>& names,
             const std::string& temporary, const std::u16string& password) {
  ZipPackageWriter writer;
  writer.Begin(folder);
  for (const auto& name : names) writer.Add(name);
  const ZipPackageResult result = writer.Write(temporary, password);
  writer.End();
  if (result.passwordRefused) {
    std::cerr << "cofferctl: " << kZipPasswordRefusedText << "; no archive was written\n";
    return 1;
  }
  if (result.error != 0) {
    std::cerr << "cofferctl: the archive could not be written: " << platform::Win32ErrorText(result.error) << "\n";
    return 1;
  }
  // The user asked for every item; an archive without some of them is not what was asked for.
  if (!result.skipped.empty()) {
    platform::DeleteFile(temporary);
    for (const auto& [name, error] : result.skipped) {
      std::cerr << "cofferctl: cannot read " << name << ": " << platform::Win32ErrorText(error) << "\n";
    }
    std::cerr << "cofferctl: no archive was written\n";
    return 1;
  }
  return 0;
}

}  // namespace

std::optional<PackageForm> ChosenPackageForm(const Arguments& args, std::string* problem) {
  const bool exe = args.Has("exe");
  const bool zip = args.Has("zip");
  if (exe == zip) {
    *problem = exe ? "choose one of --exe and --zip" : "choose --exe (self-extracting program) or --zip (protected zip archive)";
    return std::nullopt;
  }
  return exe ? PackageForm::Exe : PackageForm::Zip;
}

std::string CheckItemNames(std::vector<std::string>* names) {
  if (names->empty()) return "name at least one file or folder of the current folder";
  for (auto& name : *names) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      return "'" + name + "' is not the name of an item in the current folder (cd to the folder that holds it)";
    }
  }
  for (size_t i = 0; i < names->size(); ++i) {
    if (std::find(names->begin(), names->begin() + long(i), (*names)[i]) != names->begin() + long(i)) {
      return "'" + (*names)[i] + "' is named twice";
    }
  }
  return {};
}

bool ItemsExist(const std::string& folder, const std::vector<std::string>& names) {
  bool all = true;
  for (const auto& name : names) {
    platform::FileInfo info;
    const uint32_t error = platform::QueryFileInfo(platform::JoinPath(folder, name), true, &info);
    if (error != platform::ERROR_SUCCESS) {
      std::cerr << "cofferctl: " << name << ": " << platform::Win32ErrorText(error) << "\n";
      all = false;
    } else if (info.kind != platform::FileKind::File && info.kind != platform::FileKind::Directory) {
      std::cerr << "cofferctl: " << name << " is neither a file nor a folder\n";
      all = false;
    }
  }
  return all;
}

std::optional<std::u16string> NewPackagePassword(const Arguments& args, PackageForm form) {
  auto password = ReadPassword(args, PasswordKind::Vault, "Package password", /*confirm=*/true);
  if (!password) return std::nullopt;
  if (password->size() < kMinimumPassword) {
    std::cerr << "cofferctl: " << EnglishString(kMsgShortPassword) << "\n";
    return std::nullopt;
  }
  if (form == PackageForm::Zip) {
    // Asked before any item is read; the writer refuses it again before writing.
    if (!ZipPackageWriter::PasswordUsable(*password)) {
      std::cerr << "cofferctl: " << kZipPasswordRefusedText << "\n";
      return std::nullopt;
    }
    return password;
  }
  // A self-extracting package uses the password up to its first character above U+00FF, and
  // at most 255 characters of it.
  const size_t used = PackagePasswordBytes(*password).size();
  if (used < password->size()) {
    if (used < kMinimumPassword) {
      std::cerr << "cofferctl: a self-extracting package uses the password only up to its first"
                   " character above U+00FF, which leaves "
                << used << " character(s) here; " << EnglishString(kMsgShortPassword) << "\n";
      return std::nullopt;
    }
    std::cerr << "cofferctl: note: only the first " << used << " characters of the password protect the package\n";
  }
  return password;
}

int WritePackage(PackageForm form, const std::string& folder, const std::vector<std::string>& names,
                 const std::string& destination, const std::u16string& password) {
  const std::string parent = platform::ParentPath(destination);
  if (!platform::DirectoryExists(parent)) {
    std::cerr << "cofferctl: there is no folder " << parent << "\n";
    return 1;
  }
  const std::string temporary = TemporaryName(destination);
  const int result = form == PackageForm::Exe ? WriteExe(folder, names, temporary, password)
                                              : WriteZip(folder, names, temporary, password);
  if (result != 0) return result;
  if (const uint32_t error = platform::RenameFile(temporary, destination)) {
    platform::DeleteFile(temporary);
    std::cerr << "cofferctl: cannot put the package at " << destination << ": "
              << platform::Win32ErrorText(error) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace quillet::cli
