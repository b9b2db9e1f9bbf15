/*
 * Runs a self-extracting package from the command line: it parses the options, opens the package
 * file through PackageReader, asks for the password and unseals, then lists or extracts the
 * entries. The reader is used in a fixed order. Open must succeed before Unseal, and Entries or
 * ExtractPackage are reached only after Unseal returns None. Every failure maps to one of the exit
 * codes declared in the header. All messages go to standard error, so standard output carries only
 * the help text and the listing.
 */
#include "stub/unseal_command.h"

#include <cstdio>
#include <optional>

#include "common/text.h"
#include "desktop/packaging/entry_names.h"
#include "desktop/packaging/package_extractor.h"
#include "desktop/packaging/package_reader.h"
#include "platform/error.h"
#include "platform/terminal.h"

namespace quillet {
namespace {

// Number of password attempts when asking on the terminal; a password read from standard input
// gets a single attempt instead.
constexpr int kInteractiveTries = 3;

// Settings gathered from the command line; an empty output later means the default folder derived
// from the package name.
struct Options {
  std::string output;
  bool passwordFromStdin = false;
  bool overwrite = false;
  bool list = false;
  bool help = false;
};

// Writes one message plus a newline to standard error, keeping standard output for help and the
// listing.
void Say(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// The default folder shown is computed by the same DefaultDestination call the extraction uses, so
// the help matches what happens.
void PrintHelp(const std::string& name) {
  std::printf(
      "Usage: %s [options]\n"
      "Unpacks the files and folders of this password-protected package.\n"
      "\n"
      "  -o, --output DIR      extract into DIR (default: %s)\n"
      "      --password-stdin  read the password from the first line of standard input\n"
      "                        instead of asking on the terminal\n"
      "      --overwrite       replace files that already exist\n"
      "  -l, --list            list the contents instead of extracting them\n"
      "  -h, --help            show this help\n"
      "\n"
      "Exit status: 0 done; 1 bad usage or no password; 2 not a package or damaged;\n"
      "3 wrong password; 4 entries with unsafe names refused, the rest extracted;\n"
      "5 files already present, nothing written; 6 files could not be written, or the\n"
      "destination is a symbolic link or another user's folder (nothing written).\n",
      name.c_str(), DefaultDestination(name).c_str());
}

// Walks the arguments once, and a repeated option overrides the earlier one. An unknown argument,
// or -o as the last argument, prints a message and gives nullopt, which RunUnseal turns into
// kExitUsage; positional arguments are not accepted.
std::optional<Options> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" || a == "--output") {
      if (i + 1 == args.size()) {
        Say(a + " needs a folder");
        return std::nullopt;
      }
      // The next argument is taken as the folder even if it starts with a dash, so "-o --list"
      // extracts into a folder named --list.
      options.output = args[++i];
    } else if (a.rfind("--output=", 0) == 0) {
      // 9 is the length of "--output=", so "--output=out" gives "out"; a bare "--output=" gives an
      // empty folder, which later means the default.
      options.output = a.substr(9);
    } else if (a == "--password-stdin") {
      options.passwordFromStdin = true;
    } else if (a == "--overwrite") {
      options.overwrite = true;
    } else if (a == "-l" || a == "--list") {
      options.list = true;
    } else if (a == "-h" || a == "--help") {
      options.help = true;
    } else {
      Say("unknown option: " + a + " (try --help)");
      return std::nullopt;
    }
  }
  return options;
}

// The password as the package's key derivation takes it, from the UTF-8 text typed.
std::string PasswordBytes(const std::string& typed) {
  return PackagePasswordBytes(Utf8ToUtf16(typed));
}

// Prints one line per entry in reader order: folders show the word folder in the 12-character size
// column and end with a slash, and files show their size right-aligned in that column.
void ListEntries(const PackageReader& reader) {
  for (const auto& entry : reader.Entries()) {
    if (entry.isFolder) {
      std::printf("%12s  %s/\n", "folder", DisplayEntryPath(entry.path).c_str());
    } else {
      std::printf("%12llu  %s\n", static_cast<unsigned long long>(entry.size),
                  DisplayEntryPath(entry.path).c_str());
    }
  }
}

// Runs the extraction and turns its result and report into messages and an exit code. A refused
// destination, or files that already exist, end the run with nothing written. Otherwise refused
// names and write failures are listed one by one before the summary.
int Extract(const PackageReader& reader, const std::string& destination, bool overwrite) {
  ExtractReport report;
  const ExtractResult result = ExtractPackage(reader, destination, {.overwrite = overwrite}, &report);
  // Checked first, so when the destination itself is refused no per-entry lists are printed.
  if (result == ExtractResult::DestinationRefused) {
    Say("Nothing was extracted: " + DestinationRefusalText(report.destination, destination) +
        ". Use --output to choose another folder.");
    return kExitWriteFailed;
  }
  // Refused names are reported before the FilesExist check, so they appear both for a partial
  // extraction and for the nothing-written outcome.
  for (const auto& name : report.refused) {
    Say("refused: " + name + " (the name would leave the destination folder)");
  }
  if (result == ExtractResult::FilesExist) {
    for (const auto& name : report.existing) Say("already present: " + name);
    Say("Nothing was extracted: files already exist in " + destination +
        ". Use --overwrite to replace them, or --output to choose another folder.");
    return kExitFilesExist;
  }
  for (const auto& [name, error] : report.failed) {
    Say("cannot write " + name + ": " + ExtractErrorText(error));
  }
  Say("Extracted " + std::to_string(report.files) + " file(s) and " +
      std::to_string(report.folders) + " folder(s) into " + destination + ".");
  // Any result other than Done or SomeRefused gives kExitWriteFailed, and the summary above is
  // printed in each of these cases.
  switch (result) {
    case ExtractResult::Done: return kExitDone;
    case ExtractResult::SomeRefused: return kExitSomeRefused;
    default: return kExitWriteFailed;
  }
}

}  // namespace

// The extension is what follows the last dot, and it counts only when that dot lies inside the
// last path part, is not its first character and is not the final character. For example
// "/a/b.c/pkg" gives "/a/b.c/pkg-files", "/a/.hidden" gives "/a/.hidden-files" and "/a/pkg." gives
// "/a/pkg.-files".
std::string DefaultDestination(const std::string& packagePath) {
  const size_t slash = packagePath.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = packagePath.find_last_of('.');
  if (dot != std::string::npos && dot > nameStart && dot + 1 < packagePath.size()) {
    return packagePath.substr(0, dot);
  }
  return packagePath + "-files";
}

// Help is handled before the package is opened, so it works even on a damaged file. The package
// bytes come from self, while messages and the default folder use selfName.
int RunUnseal(const std::vector<std::string>& args, const std::string& self,
              const std::string& selfName) {
  const auto options = ParseOptions(args);
  if (!options) return kExitUsage;
  if (options->help) {
    PrintHelp(selfName);
    return kExitDone;
  }

  PackageReader reader;
  uint32_t fileError = 0;
  const PackageError opened = reader.Open(self, &fileError);
  if (opened != PackageError::None) {
    std::string text = std::string("Cannot open the package: ") + PackageErrorText(opened);
    // Only for CannotRead is the system error code filled in by Open appended to the message.
    if (opened == PackageError::CannotRead) text += " (" + platform::Win32ErrorText(fileError) + ")";
    Say(text + ".");
    return kExitNotPackage;
  }

  // With --password-stdin only one line is read and tried; a terminal user gets kInteractiveTries
  // attempts.
  const int tries = options->passwordFromStdin ? 1 : kInteractiveTries;
  PackageError unsealed = PackageError::WrongPassword;
  // The loop stops on the first result that is not WrongPassword, so any other Unseal error leaves
  // the loop at once and is handled below.
  for (int attempt = 0; attempt < tries && unsealed == PackageError::WrongPassword; ++attempt) {
    const std::optional<std::string> typed = options->passwordFromStdin
                                                 ? platform::ReadLineFromDescriptor(0)
                                                 : platform::ReadSecretFromTerminal("Password: ");
    // A missing line, such as end of input or no terminal, ends the run with kExitUsage rather
    // than counting as a wrong attempt.
    if (!typed) {
      Say(options->passwordFromStdin
              ? "No password given on standard input."
              : "No password given (without a terminal, pass it with --password-stdin).");
      return kExitUsage;
    }
    unsealed = reader.Unseal(PasswordBytes(*typed));
    // The retry hint is skipped after the last attempt, because the final message below is printed
    // instead.
    if (unsealed == PackageError::WrongPassword && attempt + 1 < tries) Say("Wrong password, try again.");
  }
  // Still WrongPassword at this point means every allowed attempt failed.
  if (unsealed == PackageError::WrongPassword) {
    Say("Wrong password (or the package is damaged); nothing was extracted.");
    return kExitWrongPassword;
  }
  if (unsealed != PackageError::None) {
    Say(std::string("Cannot open the package: ") + PackageErrorText(unsealed) + ".");
    return kExitNotPackage;
  }

  if (options->list) {
    ListEntries(reader);
    return kExitDone;
  }
  // The default folder is derived from selfName, not from self, so it sits beside the package's
  // real path.
  return Extract(reader, options->output.empty() ? DefaultDestination(selfName) : options->output,
                 options->overwrite);
}

}  // namespace quillet
