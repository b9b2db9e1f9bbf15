// cofferctl pack and unpack: password-protected packages of files and folders, written as the
// file list's "Encrypt files" writes them, and read back without running the package.
#include <iostream>

#include "cli/command.h"
#include "cli/package_building.h"
#include "cli/passwords.h"
#include "common/text.h"
#include "desktop/app/language.h"
#include "desktop/packaging/entry_names.h"
#include "desktop/packaging/package_extractor.h"
#include "desktop/packaging/package_reader.h"
#include "platform/error.h"
#include "platform/file_info.h"
#include "platform/paths.h"

namespace quillet::cli {
namespace {

constexpr uint32_t kMsgDirectoryPath = 2111;  // "You have entered a directory path, please enter a file path"
constexpr uint32_t kMsgNotEncrypted = 214;    // "That is not an encrypted file"

int Pack(const std::vector<std::string>& words);
int Unpack(const std::vector<std::string>& words);

const Command kPack{"pack", "pack --exe|--zip OUTPUT NAME... [--force] [--password-fd N]",
                    "packs files and folders of the current folder into a password-protected self-extracting program or zip archive; prints its path",
                    Pack};
const Command kUnpack{"unpack", "unpack PACKAGE [FOLDER] [--list] [--overwrite] [--password-fd N]",
                      "extracts a self-extracting package without running it (into FOLDER, by default the package's name beside it); prints the folder",
                      Unpack};

std::string Absolute(std::string path) {
  if (!platform::IsRelativePath(path)) return path;
  while (path.size() > 2 && path.compare(0, 2, "./") == 0) path.erase(0, 2);
  return platform::JoinPath(platform::CurrentDirectory(), path);
}

int Pack(const std::vector<std::string>& words) {
  const Arguments args(words, {"password-fd"}, {"exe", "zip", "force"});
  if (!args.error().empty()) return Usage(kPack, args.error());
  if (args.help()) return Usage(kPack);
  std::string problem;
  const auto form = ChosenPackageForm(args, &problem);
  if (!form) return Usage(kPack, problem);
  if (args.positional().empty()) return Usage(kPack, "give the package to write and the items to pack");
  const std::string output = Absolute(args.positional()[0]);
  std::vector<std::string> names(args.positional().begin() + 1, args.positional().end());
  problem = CheckItemNames(&names);
  if (!problem.empty()) return Usage(kPack, problem);

  const std::string folder = platform::CurrentDirectory();
  for (const auto& name : names) {
    if (platform::JoinPath(folder, name) == output) return Usage(kPack, "the package cannot be one of the items it packs");
  }
  platform::FileInfo existing;
  if (platform::QueryFileInfo(output, true, &existing) == platform::ERROR_SUCCESS) {
    if (existing.kind == platform::FileKind::Directory) {
      std::cerr << "cofferctl: " << EnglishString(kMsgDirectoryPath) << "\n";
      return 1;
    }
    if (!args.Has("force")) {
      std::cerr << "cofferctl: " << output << " already exists (--force replaces it)\n";
      return 1;
    }
  }
  if (!ItemsExist(folder, names)) return 1;
  const auto password = NewPackagePassword(args, *form);
  if (!password) return 1;

  std::cerr << "Packing " << names.size() << " item(s) into " << output << "...\n";
  if (const int result = WritePackage(*form, folder, names, output, *password)) return result;
  std::cout << output << "\n";
  return 0;
}

// The stub's default: the package's name beside it without its extension, or with "-files"
// added when it has none, so the folder never takes the package's own name.
std::string DefaultFolder(const std::string& package) {
  const size_t slash = package.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = package.find_last_of('.');
  if (dot != std::string::npos && dot > nameStart && dot + 1 < package.size()) return package.substr(0, dot);
  return package + "-files";
}

void ListEntries(const PackageReader& reader) {
  for (const auto& entry : reader.Entries()) {
    if (entry.isFolder) std::cout << "folder\t" << DisplayEntryPath(entry.path) << "/\n";
    else std::cout << entry.size << "\t" << DisplayEntryPath(entry.path) << "\n";
  }
}

int Extract(const PackageReader& reader, const std::string& folder, bool overwrite) {
  ExtractReport report;
  const ExtractResult result = ExtractPackage(reader, folder, {.overwrite = overwrite}, &report);
  if (result == ExtractResult::DestinationRefused) {
    std::cerr << "cofferctl: nothing was extracted: " << DestinationRefusalText(report.destination, folder)
              << " (name another FOLDER)\n";
    return 1;
  }
  if (result == ExtractResult::FilesExist) {
    for (const auto& name : report.existing) std::cerr << "cofferctl: already present: " << name << "\n";
    std::cerr << "cofferctl: nothing was extracted: files already exist in " << folder
              << " (--overwrite replaces them)\n";
    return 1;
  }
  for (const auto& name : report.refused) {
    std::cerr << "cofferctl: refused " << name << ": the name would leave the destination folder\n";
  }
  for (const auto& [name, error] : report.failed) {
    std::cerr << "cofferctl: cannot write " << name << ": " << ExtractErrorText(error) << "\n";
  }
  std::cerr << "Extracted " << report.files << " file(s) and " << report.folders << " folder(s) into "
            << folder << ".\n";
  if (result != ExtractResult::Done) return 1;
  std::cout << folder << "\n";
  return 0;
}

int Unpack(const std::vector<std::string>& words) {
  const Arguments args(words, {"password-fd"}, {"list", "overwrite"});
  if (!args.error().empty()) return Usage(kUnpack, args.error());
  if (args.help()) return Usage(kUnpack);
  if (args.positional().empty() || args.positional().size() > 2) {
    return Usage(kUnpack, "give the package and, if you like, the folder to extract into");
  }
  if (args.Has("list") && args.positional().size() == 2) return Usage(kUnpack, "--list takes no folder");
  const std::string package = Absolute(args.positional()[0]);

  PackageReader reader;
  uint32_t fileError = 0;
  const PackageError opened = reader.Open(package, &fileError);
  if (opened == PackageError::CannotRead) {
    std::cerr << "cofferctl: cannot read " << package << ": " << platform::Win32ErrorText(fileError) << "\n";
    return 1;
  }
  if (opened == PackageError::NotAPackage) {
    std::cerr << "cofferctl: " << package << ": " << EnglishString(kMsgNotEncrypted) << "\n";
    return 1;
  }
  if (opened != PackageError::None) {
    std::cerr << "cofferctl: " << package << ": " << PackageErrorText(opened) << "\n";
    return 1;
  }

  const auto password = ReadPassword(args, PasswordKind::Vault, "Package password");
  if (!password) return 1;
  const PackageError unsealed = reader.Unseal(PackagePasswordBytes(*password));
  if (unsealed == PackageError::WrongPassword) {
    std::cerr << "cofferctl: wrong password (or the package is damaged); nothing was extracted\n";
    return 1;
  }
  if (unsealed != PackageError::None) {
    std::cerr << "cofferctl: " << package << ": " << PackageErrorText(unsealed) << "\n";
    return 1;
  }
  if (args.Has("list")) {
    ListEntries(reader);
    return 0;
  }
  const std::string folder = args.positional().size() == 2 ? Absolute(args.positional()[1]) : DefaultFolder(package);
  return Extract(reader, folder, args.Has("overwrite"));
}

}  // namespace

std::vector<Command> PackageCommands() { return {kPack, kUnpack}; }

}  // namespace quillet::cli
