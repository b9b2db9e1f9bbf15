// Processes the system starts and watches: services run detached from whoever started them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::platform {

struct DetachedProcessOptions {
  std::string program;                   // absolute path of the file to run
  std::vector<std::string> arguments;    // argv[1..]; argv[0] is `program`
  std::vector<std::string> environment;  // "NAME=value" entries, the whole environment
  std::string outputPath;                // stdout and stderr are appended here; /dev/null if empty
  std::string workingDirectory = "/";
};

// Starts the program in a session of its own, re-parented away from the caller (so the caller
// never has to reap it), with stdin on /dev/null, no descriptor of the caller's but the output
// file, default signal dispositions and an empty signal mask. Returns a Win32 error code: a
// program that cannot be executed fails here with its code (2 missing, 5 not executable, 193 not
// a program), not later.
uint32_t StartDetachedProcess(const DetachedProcessOptions& options, int* pid);

// The kernel's start time of a live process (clock ticks since boot), 0 when there is no such
// process or it has already ended (a zombie). With the process id it names one process for good,
// however the ids are reused.
uint64_t ProcessStartTime(int pid);
bool ProcessAlive(int pid, uint64_t startTime);

int CurrentProcessId();

// The caller's environment as "NAME=value" entries.
std::vector<std::string> CurrentEnvironment();

}  // namespace quillet::platform
