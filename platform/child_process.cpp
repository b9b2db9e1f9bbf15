/*
 * Starts a program with posix_spawn, with standard input from /dev/null and standard output and
 * error on one pipe, in an environment forced to the C locale with system folders added to PATH.
 * RunProgram builds that environment, resolves argv[0] against its PATH, then reads the pipe until
 * end of file, or, once waitpid has seen the exit, until a poll finds nothing left. Output is
 * collected and also passed to the callback piece by piece.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/error.h"

extern char** environ;

namespace quillet::platform {
namespace {

// What the child sees: our environment with the C locale (tools' messages are parsed) and the
// system folders on PATH (mkfs and friends live in /sbin, which a user's PATH may lack).
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  std::string path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Dropped so the LC_ALL=C added below is the only one; LC_ALL outranks any other LC_* variable
    // that is kept.
    if (entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("LANG=", 0) == 0) continue;
    if (entry.rfind("PATH=", 0) == 0) {
      // The caller's folders come first, so PATH=/opt/bin becomes
      // /opt/bin:/usr/local/sbin:...:/bin.
      path = std::string(entry.substr(5)) + ":" + path;
      continue;
    }
    env.emplace_back(entry);
  }
  env.push_back("LC_ALL=C");
  env.push_back("PATH=" + path);
  return env;
}

std::string FindProgram(const std::string& name, const std::vector<std::string>& env) {
  if (name.find('/') != std::string::npos) return name;
  std::string path;
  for (const std::string& e : env) {
    if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string candidate = path.substr(start, end - start) + "/" + name;
    // The end > start test skips an empty element (a leading, trailing or doubled colon) instead
    // of trying "/name".
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace

uint32_t RunProgram(const std::vector<std::string>& argv, ProgramResult* result,
                    const std::function<void(std::string_view)>& onOutput) {
  if (argv.empty()) return ERROR_INVALID_PARAMETER;
  const std::vector<std::string> env = ChildEnvironment();
  const std::string program = FindProgram(argv[0], env);
  if (program.empty()) return ERROR_FILE_NOT_FOUND;

  int pipeFds[2];
  // Close-on-exec keeps both ends out of the child; the dup2 copies on descriptors 1 and 2 do not
  // carry the flag.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return LastError();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigfillset(&all);
  // Every signal back to its default action and none blocked, so the child inherits neither
  // ignored nor blocked signals.
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    // posix_spawn returns the error number rather than setting errno.
    return Win32FromErrno(spawned, program);
  }

  result->output.clear();
  int status = 0;
  bool exited = false;
  char chunk[4096];
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    // While the child runs, the 100 ms timeout lets waitpid be checked between reads; after its
    // exit a zero timeout only drains what is already buffered.
    const int ready = ::poll(&p, 1, exited ? 0 : 100);
    if (ready > 0) {
      const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
      if (n > 0) {
        result->output.append(chunk, size_t(n));
        if (onOutput) onOutput(std::string_view(chunk, size_t(n)));
        continue;
      }
      // 0 means every writer, background ones included, has closed its end.
      if (n == 0 || errno != EINTR) break;
      continue;
    }
    if (ready < 0 && errno == EINTR) continue;
    // Nothing to read: once the program has ended, a background child of it may still hold the
    // pipe, so stop after the last of what was already written.
    if (exited) break;
    if (::waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  ::close(pipeFds[0]);
  if (!exited) {
    // Reached when end of file came before waitpid saw the exit; blocks for the status, retrying
    // on EINTR.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  result->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ERROR_SUCCESS;
}

}  // namespace quillet::platform
