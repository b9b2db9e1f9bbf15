/*
 * Starts services fully detached and identifies processes through /proc. StartDetachedProcess
 * builds argv and envp before forking. A middle process starts its own session, forks the service
 * and reports the service's pid or the fork's errno through one pipe. The service writes its errno
 * through a second pipe only when execve fails; both pipes are close-on-exec, so a successful exec
 * closes that second pipe with nothing written. ProcessStartTime reads field 22 of
 * /proc/<pid>/stat, and ProcessAlive compares it with a recorded value.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/error.h"

extern char** environ;

namespace quillet::platform {
namespace {

// Closes its descriptor on every early return of the starter.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool ReadFull(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // An end of file before `size` bytes gives false; that is how the caller learns that the other
    // side closed its pipe without writing.
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

// Only async-signal-safe calls from here on: the caller may have other threads.
void WriteFull(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // Failures are dropped: there is no one left to report them to.
    if (n <= 0) return;
    p += n;
    size -= size_t(n);
  }
}

[[noreturn]] void RunChild(const DetachedProcessOptions& options, char* const* argv,
                           char* const* envp, int input, int output, int errorPipe, int maxFd) {
  ::dup2(input, 0);
  ::dup2(output, 1);
  ::dup2(output, 2);
  // Everything else the caller had open is closed at exec; the error pipe stays usable until then.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    // When close_range fails, each descriptor from 3 up to maxFd is marked close-on-exec one by
    // one.
    for (int fd = 3; fd < maxFd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // sigaction fails for SIGKILL and SIGSTOP; those failures are ignored.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // A working directory that cannot be entered falls back to "/".
  if (::chdir(options.workingDirectory.c_str()) != 0) (void)::chdir("/");
  ::execve(options.program.c_str(), argv, envp);
  // execve returns only on failure. The errno goes to the error pipe, and exit code 127 ends the
  // service process.
  const int err = errno;
  WriteFull(errorPipe, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

uint32_t StartDetachedProcess(const DetachedProcessOptions& options, int* pid) {
  *pid = 0;
  // An absolute path is required because execve does not search PATH.
  if (options.program.empty() || options.program[0] != '/') return ERROR_INVALID_PARAMETER;

  std::vector<char*> argv;
  // The vectors are built before fork, since the children may only make async-signal-safe calls.
  // The casts only satisfy execve's signature; the strings are not written to.
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : options.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  Descriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (input.get() < 0) return LastError();
  const std::string outputPath = options.outputPath.empty() ? "/dev/null" : options.outputPath;
  // An existing file is appended to; a new one is created with mode 0640.
  Descriptor output(::open(outputPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640));
  if (output.get() < 0) return LastError(outputPath);

  int pidPipe[2], errorPipe[2];
  if (::pipe2(pidPipe, O_CLOEXEC) != 0) return LastError();
  Descriptor pidRead(pidPipe[0]), pidWrite(pidPipe[1]);
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) return LastError();
  Descriptor errorRead(errorPipe[0]), errorWrite(errorPipe[1]);
  const long openMax = ::sysconf(_SC_OPEN_MAX);
  // When sysconf fails or gives more than 65536, 65536 is used.
  const int maxFd = openMax > 0 && openMax < 65536 ? int(openMax) : 65536;

  // Two forks: the middle process leaves the caller's session and exits at once, so the
  // service is re-parented and never becomes a zombie of the caller.
  const pid_t middle = ::fork();
  if (middle < 0) return LastError();
  if (middle == 0) {
    ::setsid();
    const pid_t child = ::fork();
    if (child == 0) {
      RunChild(options, argv.data(), envp.data(), input.get(), output.get(), errorWrite.get(),
               maxFd);
    }
    // The service's pid is positive, and a failed fork is sent as a negative errno, so one int
    // carries either.
    const int reported = child > 0 ? int(child) : -errno;
    WriteFull(pidWrite.get(), &reported, sizeof reported);
    ::_exit(0);
  }
  // The parent's own write ends are closed so that its reads see end of file once the children
  // have closed theirs; otherwise those reads would block for ever.
  pidWrite.Close();
  errorWrite.Close();
  int status = 0;
  // The middle process is reaped here, so it never stays behind as a zombie.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int reported = 0;
  // The middle process sends the pid before it exits, so a failed read means it ended without
  // reporting.
  if (!ReadFull(pidRead.get(), &reported, sizeof reported)) return ERROR_GEN_FAILURE;
  if (reported < 0) return Win32FromErrno(-reported);
  int execError = 0;
  // This read returns once the service has exec'd (the pipe is closed and the read fails) or once
  // the exec's errno arrives.
  if (ReadFull(errorRead.get(), &execError, sizeof execError)) {
    // ENOEXEC gives ERROR_BAD_EXE_FORMAT, code 193.
    if (execError == ENOEXEC) return ERROR_BAD_EXE_FORMAT;
    return Win32FromErrno(execError, options.program);
  }
  *pid = reported;
  return ERROR_SUCCESS;
}

uint64_t ProcessStartTime(int pid) {
  if (pid <= 0) return 0;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return 0;
  // A single read of at most 1023 bytes leaves room for the terminating NUL.
  char buffer[1024];
  ssize_t n;
  while ((n = ::read(fd.get(), buffer, sizeof buffer - 1)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return 0;
  buffer[n] = '\0';
  // The command name (field 2) may hold spaces and parentheses; fields after it are plain.
  const char* p = std::strrchr(buffer, ')');
  if (p == nullptr) return 0;
  ++p;
  // Field 3 is the state, field 22 the start time.
  char* end = nullptr;
  // After the ')', each pass skips spaces and then one field, so the 20th pass stops on field 22
  // and parses it.
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ') ++p;
    if (*p == '\0') return 0;
    // A zombie ('Z') or dead ('X', 'x') process counts as gone.
    if (field == 3 && (*p == 'Z' || *p == 'X' || *p == 'x')) return 0;
    if (field == 22) {
      const unsigned long long start = std::strtoull(p, &end, 10);
      return end == p ? 0 : uint64_t(start);
    }
    while (*p != ' ' && *p != '\0') ++p;
  }
  return 0;
}

bool ProcessAlive(int pid, uint64_t startTime) {
  const uint64_t now = ProcessStartTime(pid);
  // A recorded start time of 0 only asks whether some process has this pid.
  return now != 0 && (startTime == 0 || now == startTime);
}

int CurrentProcessId() { return int(::getpid()); }

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> entries;
  // environ may be null when the environment has been cleared.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

}  // namespace quillet::platform
