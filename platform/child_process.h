// Running another program and reading what it prints, e.g. the tools that make and label file
// systems. The program is found on PATH (and in the system folders, where those tools live).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::platform {

struct ProgramResult {
  int exitCode = -1;   // -1 when it ended by a signal
  std::string output;  // standard output and standard error together
};

// Runs `argv` with standard input from /dev/null and messages in the C locale, waits for it, and
// hands every piece of output to `onOutput` as it arrives (for progress). A program that leaves a
// background process behind (a FUSE file system daemon) is waited for only until it exits itself.
// Win32 error code of starting it; its own failure is in the exit code.
uint32_t RunProgram(const std::vector<std::string>& argv, ProgramResult* result,
                    const std::function<void(std::string_view)>& onOutput = {});

}  // namespace quillet::platform
