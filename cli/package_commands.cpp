// cofferctl pack and unpack: password-protected packages of files and folders, written as the
// file list's "Encrypt files" writes them, and read back without running the package.
#include <iostream>

#include "cli/command.h"
#include "cli/package_building.h"
#include "cli/passwords.h"
#include "cli/terminal_prompts.h"
#include "desktop/packaging/entry_names.h"
#include "desktop/packaging/extract_job.h"
#include "desktop/packaging/package_reader.h"
#include "platform/paths.h"

namespace quillet::cli {
namespace {

int Pack(const std::vector<std::string>& words);
int Unpack(const std::vector<std::string>& words);

const Command kPack{"pack", "pack --exe|--zip OUTPUT NAME... [--force] [--password-fd N]",
                    "packs files and folders of the current folder into a password-protected self-extracting program or zip archive; prints its path",
                    Pack};
const Command kUnpack{"unpack", "unpack PACKAGE [FOLDER] [--list] [--overwrite] [--password-fd N]",
                      "extracts a self-extracting package without running it (into FOLDER, by default the package's name beside it); prints the folder",
                      Unpack};

// Makes a command-line path absolute against the current folder, dropping leading "./" first:
// "././out.zip" becomes the current folder joined with "out.zip". Absolute paths come back
// unchanged, and a bare "./" is kept because the loop needs more than two characters.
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
  // The first word is the package to write; the rest name the items, taken relative to the current
  // folder, which becomes the request's folder below.
  const std::string output = Absolute(args.positional()[0]);
  std::vector<std::string> names(args.positional().begin() + 1, args.positional().end());

  PackageRequest request{.form = *form, .folder = platform::CurrentDirectory(), .names = std::move(names),
                         .destination = output, .password = {}, .replace = args.Has("force")};
  // The request is checked before the password is read, so a request the core refuses is reported
  // before anyone has typed a password.
  problem = PackageRequestProblem(&request);
  if (!problem.empty()) return Usage(kPack, problem);
  const auto password = ReadPackagePassword(args);
  if (!password) return 1;
  request.password = *password;
  PackageOutcome outcome;
  RunCoreJob(args, PackageJob(std::move(request), &outcome));
  // Only a written package prints its absolute path on stdout, where scripts can pick it up.
  if (!outcome.written) return 1;
  std::cout << output << "\n";
  return 0;
}

int Unpack(const std::vector<std::string>& words) {
  const Arguments args(words, {"password-fd"}, {"list", "overwrite"});
  if (!args.error().empty()) return Usage(kUnpack, args.error());
  if (args.help()) return Usage(kUnpack);
  if (args.positional().empty() || args.positional().size() > 2) {
    return Usage(kUnpack, "give the package and, if you like, the folder to extract into");
  }
  // Listing writes nothing, so a target folder makes no sense with it.
  if (args.Has("list") && args.positional().size() == 2) return Usage(kUnpack, "--list takes no folder");
  ExtractRequest request;
  request.package = Absolute(args.positional()[0]);
  request.destination =
      args.positional().size() == 2 ? Absolute(args.positional()[1]) : DefaultExtractFolder(request.package);
  request.overwrite = args.Has("overwrite");
  request.listOnly = args.Has("list");
  // A file that cannot be a package is told before any password is asked.
  {
    // The reader lives only in this block, so it is gone before the extract job reads the package.
    PackageReader reader;
    if (const std::string problem = OpenPackage(request.package, &reader); !problem.empty()) {
      std::cerr << "cofferctl: " << problem << "\n";
      return 1;
    }
  }
  // Asked once, since the package already has its password and a second typing would check
  // nothing.
  const auto password = ReadPassword(args, PasswordKind::Vault, "Package password");
  if (!password) return 1;
  request.password = *password;
  ExtractOutcome outcome;
  RunCoreJob(args, ExtractJob(request, &outcome));
  if (!outcome.Succeeded()) return 1;
  if (request.listOnly) {
    for (const auto& entry : outcome.entries) {
      // Listing lines are tab-separated: "folder" and the path with a trailing slash, or the
      // entry's size and its path.
      if (entry.isFolder) std::cout << "folder\t" << DisplayEntryPath(entry.path) << "/\n";
      else std::cout << entry.size << "\t" << DisplayEntryPath(entry.path) << "\n";
    }
  } else {
    std::cout << request.destination << "\n";
  }
  return 0;
}

}  // namespace

// The order here is the order of these two commands in the help listing.
std::vector<Command> PackageCommands() { return {kPack, kUnpack}; }

}  // namespace quillet::cli
