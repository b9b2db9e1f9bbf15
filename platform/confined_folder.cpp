/*
 * Creates folders and writes files below one root folder that Open holds as a descriptor, never
 * leaving it. Each public call checks the component list, then OpenParent walks from a duplicate
 * of the root through each folder with openat and O_NOFOLLOW, optionally making missing ones, and
 * hands back the parent's descriptor, which the caller must close. The last component is then
 * made, inspected or written relative to that parent. The results are Win32 codes, and a symbolic
 * link met anywhere on the way gives ERROR_ACCESS_DENIED.
 */
#include "platform/confined_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/file.h"

namespace quillet::platform {
namespace {

bool ValidComponent(const std::string& c) {
  // The NUL check matters because c_str() would silently cut the name at an embedded NUL.
  return !c.empty() && c != "." && c != ".." && c.find('/') == std::string::npos &&
         c.find('\0') == std::string::npos;
}

bool ValidPath(std::span<const std::string> components) {
  // An empty list names the root itself, which no call may create, query or write.
  if (components.empty()) return false;
  for (const auto& c : components) {
    if (!ValidComponent(c)) return false;
  }
  return true;
}

// A link where a folder or file was expected is refused rather than followed.
uint32_t ErrorOfStep(int err) {
  // O_NOFOLLOW makes openat fail with ELOOP on a link, so a link on the way reads as a refusal
  // rather than a missing folder.
  if (err == ELOOP) return ERROR_ACCESS_DENIED;
  if (err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  return Win32FromErrno(err);
}

uint32_t WriteAll(int fd, std::span<const uint8_t> data) {
  size_t done = 0;
  // Loops over short writes and retries when a signal interrupts; empty data writes nothing and
  // succeeds, leaving an empty file.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    done += size_t(n);
  }
  return ERROR_SUCCESS;
}

}  // namespace

ConfinedFolder::~ConfinedFolder() {
  if (rootFd_ >= 0) ::close(rootFd_);
}

uint32_t ConfinedFolder::Open(const std::string& root) {
  // Opening again drops any earlier root; if this open fails rootFd_ stays -1 and every later call
  // returns ERROR_INVALID_HANDLE.
  if (rootFd_ >= 0) ::close(rootFd_);
  rootFd_ = -1;
  if (!DirectoryExists(root)) {
    if (const uint32_t error = CreateDirectories(root); error != ERROR_SUCCESS) return error;
  }
  rootFd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return rootFd_ >= 0 ? ERROR_SUCCESS : LastError(root);
}

uint32_t ConfinedFolder::OpenParent(std::span<const std::string> components, bool create,
                                    int* fd) const {
  if (rootFd_ < 0) return ERROR_INVALID_HANDLE;
  // Starting from a duplicate lets the loop close `current` at every step without ever closing the
  // held root.
  int current = ::dup(rootFd_);
  if (current < 0) return LastError();
  // Stops before the last component; for {"a", "b", "f.txt"} it opens a, then b, and returns b's
  // descriptor, while one component returns the root's duplicate.
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    const char* name = components[i].c_str();
    // EEXIST is fine here, because the openat below decides whether the existing entry is a usable
    // folder.
    if (create && ::mkdirat(current, name, 0755) != 0 && errno != EEXIST) {
      const uint32_t error = ErrorOfStep(errno);
      ::close(current);
      return error;
    }
    const int next = ::openat(current, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is saved before close, which may overwrite it.
    const int err = errno;
    ::close(current);
    if (next < 0) return ErrorOfStep(err);
    current = next;
  }
  *fd = current;
  return ERROR_SUCCESS;
}

uint32_t ConfinedFolder::CreateFolder(std::span<const std::string> components) {
  if (!ValidPath(components)) return ERROR_INVALID_NAME;
  int parent = -1;
  if (const uint32_t error = OpenParent(components, true, &parent); error != ERROR_SUCCESS) {
    return error;
  }
  const char* name = components.back().c_str();
  uint32_t error = ERROR_SUCCESS;
  if (::mkdirat(parent, name, 0755) != 0) {
    if (errno != EEXIST) {
      error = ErrorOfStep(errno);
    } else {
      // An existing entry counts as success only when it is a real folder; a link or a file of
      // that name is refused.
      struct stat st {};
      if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) error = LastError();
      else if (S_ISLNK(st.st_mode)) error = ERROR_ACCESS_DENIED;
      else if (!S_ISDIR(st.st_mode)) error = ERROR_FILE_EXISTS;
    }
  }
  ::close(parent);
  return error;
}

uint32_t ConfinedFolder::Query(std::span<const std::string> components, FileKind* kind) const {
  if (!ValidPath(components)) return ERROR_INVALID_NAME;
  int parent = -1;
  if (const uint32_t error = OpenParent(components, false, &parent); error != ERROR_SUCCESS) {
    // A folder missing on the way becomes ERROR_PATH_NOT_FOUND, so ERROR_FILE_NOT_FOUND is left
    // for an absent last component.
    return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
  }
  struct stat st {};
  const int rc = ::fstatat(parent, components.back().c_str(), &st, AT_SYMLINK_NOFOLLOW);
  const int err = errno;
  ::close(parent);
  if (rc != 0) return Win32FromErrno(err);
  if (S_ISREG(st.st_mode)) *kind = FileKind::File;
  else if (S_ISDIR(st.st_mode)) *kind = FileKind::Directory;
  else if (S_ISLNK(st.st_mode)) *kind = FileKind::SymbolicLink;
  else *kind = FileKind::Other;
  return ERROR_SUCCESS;
}

uint32_t ConfinedFolder::WriteFile(std::span<const std::string> components,
                                   std::span<const uint8_t> data, bool replace) {
  if (!ValidPath(components)) return ERROR_INVALID_NAME;
  int parent = -1;
  if (const uint32_t error = OpenParent(components, true, &parent); error != ERROR_SUCCESS) {
    return error;
  }
  const char* name = components.back().c_str();
  // O_NONBLOCK keeps a FIFO in the file's place from stalling the open; it does nothing to a
  // regular file.
  int fd = ::openat(parent, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  uint32_t error = fd >= 0 ? ERROR_SUCCESS : ErrorOfStep(errno);
  // O_EXCL with O_NOFOLLOW fails with EEXIST for any existing entry, a link included, so the
  // lstat-like check below tells them apart.
  if (fd < 0 && errno == EEXIST) {
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      error = LastError();
    } else if (S_ISLNK(st.st_mode)) {
      error = ERROR_ACCESS_DENIED;
    } else if (!replace || !S_ISREG(st.st_mode)) {
      error = ERROR_FILE_EXISTS;
    } else {
      fd = ::openat(parent, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      error = fd >= 0 ? ERROR_SUCCESS : ErrorOfStep(errno);
      // The second open may meet an entry swapped in after fstatat, so the opened descriptor
      // itself is checked to be a regular file.
      if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) error = ERROR_FILE_EXISTS;
      if (error == ERROR_SUCCESS && ::ftruncate(fd, 0) != 0) error = LastError();
    }
  }
  ::close(parent);
  if (error == ERROR_SUCCESS) error = WriteAll(fd, data);
  // A failing close is reported only when nothing failed before it.
  if (fd >= 0 && ::close(fd) != 0 && error == ERROR_SUCCESS) error = LastError();
  return error;
}

}  // namespace quillet::platform
