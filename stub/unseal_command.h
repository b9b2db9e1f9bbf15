// The self-extractor's command: what a package does when it is run.
#pragma once

#include <string>
#include <vector>

namespace quillet {

// Exit codes, also listed by --help.
inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitNotPackage = 2;
inline constexpr int kExitWrongPassword = 3;
inline constexpr int kExitSomeRefused = 4;
inline constexpr int kExitFilesExist = 5;
inline constexpr int kExitWriteFailed = 6;

// `args` without the program name. `self` is the package file to read (normally
// "/proc/self/exe"), `selfName` its real path, for the default destination and messages.
int RunUnseal(const std::vector<std::string>& args, const std::string& self,
              const std::string& selfName);

// The folder a package extracts into by default: its own name beside it, without extension
// ("/home/u/Report.exe" gives "/home/u/Report"), or with "-files" added when the name has no
// extension, so that the folder never takes the package's own name.
std::string DefaultDestination(const std::string& packagePath);

}  // namespace quillet
