// A folder of the fuzzing process's own for the files a target writes and reads back: the user's
// temporary folder for fuzzing, then one folder per process, since libFuzzer may run several
// jobs side by side. Each run writes over the same few names; they are deleted at a normal exit
// and left after a crash, beside the input that caused it.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/user_temp_folder.h"

namespace quillet::fuzz {

inline const std::string& ScratchFolder() {
  // Never destroyed, so that the clean-up at exit can still name it.
  static const std::string* const folder = [] {
    std::string base;
    if (platform::UserTempFolder("quillet-fuzz", &base) != platform::ERROR_SUCCESS) std::abort();
    const std::string own = platform::JoinPath(base, std::to_string(platform::CurrentProcessId()));
    if (platform::CreateDirectories(own) != platform::ERROR_SUCCESS) std::abort();
    std::atexit([] {
      std::vector<platform::DirectoryEntry> entries;
      if (platform::ListDirectory(ScratchFolder(), &entries) != platform::ERROR_SUCCESS) return;
      for (const auto& entry : entries) {
        if (!entry.isDirectory) platform::DeleteFile(platform::JoinPath(ScratchFolder(), entry.name));
      }
    });
    return new std::string(own);
  }();
  return *folder;
}

inline std::string ScratchPath(const std::string& name) { return platform::JoinPath(ScratchFolder(), name); }

}  // namespace quillet::fuzz
