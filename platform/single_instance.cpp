/*
 * Takes a non-blocking exclusive flock on a per-name file under run/locks and keeps the descriptor
 * in fd_ until Release. Acquire drops any earlier hold first. It falls back to opening the file
 * read-only, since flock needs no write access.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace quillet::platform {
namespace {

// The same folder and file names as NamedLock's, so one name means one lock file.
std::string LockFile(const std::string& name) {
  const std::string folder = MachinePath("run/locks");
  if (!DirectoryExists(folder)) {
    CreateDirectories(ParentPath(folder));
    // Mode 01777 lets every user create lock files in the folder; chmod sets it again because
    // mkdir's mode is cut by the umask.
    if (::mkdir(folder.c_str(), 01777) == 0) ::chmod(folder.c_str(), 01777);
  }
  // Empty becomes "_", each '/' becomes '_', and "." or ".." get a "_" prefix, so "a/b" locks the
  // file a_b.
  std::string file = name.empty() ? std::string("_") : name;
  for (char& c : file) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (file == "." || file == "..") file = "_" + file;
  return JoinPath(folder, file);
}

}  // namespace

uint32_t SingleInstanceLock::Acquire(const std::string& name) {
  Release();
  const std::string path = LockFile(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::fchmod(fd, 0666);
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return Win32FromErrno(errno);
  int result;
  while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : Win32FromErrno(error);
  }
  fd_ = fd;
  return 0;
}

void SingleInstanceLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace quillet::platform
