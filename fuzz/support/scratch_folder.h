// A folder of the fuzzing process's own for the files a target writes and reads back: the user's
// temporary folder for fuzzing, then one folder per process, since libFuzzer may run several
// jobs side by side. Left in place at exit; each run writes over the same few names.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/user_temp_folder.h"

namespace quillet::fuzz {

inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string base;
    if (platform::UserTempFolder("quillet-fuzz", &base) != platform::ERROR_SUCCESS) std::abort();
    const std::string own = platform::JoinPath(base, std::to_string(platform::CurrentProcessId()));
    if (platform::CreateDirectories(own) != platform::ERROR_SUCCESS) std::abort();
    return own;
  }();
  return folder;
}

inline std::string ScratchPath(const std::string& name) { return platform::JoinPath(ScratchFolder(), name); }

}  // namespace quillet::fuzz
