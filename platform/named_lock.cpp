#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/paths.h"

namespace quillet::platform {
namespace {

std::string LockFolder() {
  const std::string folder = MachinePath("run/locks");
  if (!DirectoryExists(folder)) {
    CreateDirectories(ParentPath(folder));
    if (::mkdir(folder.c_str(), 01777) == 0) ::chmod(folder.c_str(), 01777);  // past the umask
  }
  return folder;
}

// Lock names may hold any character but '/' and NUL; those become '_'.
std::string FileNameFor(const std::string& name) {
  std::string file = name.empty() ? std::string("_") : name;
  for (char& c : file) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (file == "." || file == "..") file = "_" + file;
  return file;
}

}  // namespace

NamedLock::NamedLock(const std::string& name)
    : path_(JoinPath(LockFolder(), FileNameFor(name))) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    ::fchmod(fd_, 0666);  // another user's process must be able to open it too
  } else {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  }
}

NamedLock::~NamedLock() {
  if (fd_ >= 0) ::close(fd_);
}

void NamedLock::lock() {
  threads_.lock();
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void NamedLock::unlock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
  threads_.unlock();
}

}  // namespace quillet::platform
