/*
 * Holds one folder open and creates or inspects entries below it, each step taken through a
 * descriptor rather than a path. Open sets rootFd_ and created_, and must succeed before anything
 * else: until then OpenParent gives ERROR_INVALID_HANDLE. CreateFolder, Query and WriteFile each
 * check the components, call OpenParent to walk from a copy of rootFd_ to the folder holding the
 * last component, act on that last name with an *at call that does not follow links, and close the
 * walked folder. Failures come back as Win32 codes, with ELOOP turned into
 * ERROR_STOPPED_ON_SYMLINK.
 */
#include "platform/owned_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/file.h"

namespace quillet::platform {
namespace {

// A component must name one entry of the folder it is looked up in: "." and ".." would name that
// folder or its parent, a '/' would make openat walk several steps, and a NUL would cut c_str()
// short.
bool ValidComponent(const std::string& c) {
  return !c.empty() && c != "." && c != ".." && c.find('/') == std::string::npos &&
         c.find('\0') == std::string::npos;
}

bool ValidPath(std::span<const std::string> components) {
  // An empty list is refused as well, since every caller takes components.back() as the entry to
  // act on.
  if (components.empty()) return false;
  for (const auto& c : components) {
    if (!ValidComponent(c)) return false;
  }
  return true;
}

// A link where a folder or file was expected is refused rather than followed.
uint32_t ErrorOfStep(int err) {
  if (err == ELOOP) return ERROR_STOPPED_ON_SYMLINK;
  if (err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  // ELOOP is what O_NOFOLLOW gives for a link in the last name, and ENOTDIR comes from a
  // non-folder met where O_DIRECTORY needed a folder. Any other errno goes to Win32FromErrno.
  return Win32FromErrno(err);
}

uint32_t WriteAll(int fd, std::span<const uint8_t> data) {
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes at `done`. A signal retries the
  // call; any other failure returns at once with only part of the data written. Empty data writes
  // nothing and succeeds.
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

// The folder `fd` is taken only when it is the running user's own.
uint32_t CheckOwnFolder(int fd, FolderRefusal* refusal) {
  struct stat st {};
  // fstat judges the object that was actually opened, not whatever the name points to by now.
  if (::fstat(fd, &st) != 0) return LastError();
  if (!S_ISDIR(st.st_mode)) {
    *refusal = FolderRefusal::NotAFolder;
    return ERROR_ALREADY_EXISTS;
  }
  // Ownership is compared with the effective user id.
  if (st.st_uid != ::geteuid()) {
    *refusal = FolderRefusal::OtherOwner;
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

// What stands at `name` when it could not be opened as a folder without following links.
uint32_t ClassifyRefused(int parentFd, const char* name, int openError, FolderRefusal* refusal) {
  struct stat st {};
  // When the name cannot even be examined, for instance because it vanished in the meantime, the
  // open's own error is what gets reported.
  if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Win32FromErrno(openError);
  if (S_ISLNK(st.st_mode)) {
    *refusal = FolderRefusal::SymbolicLink;
    return ERROR_ACCESS_DENIED;
  }
  if (!S_ISDIR(st.st_mode)) {
    *refusal = FolderRefusal::NotAFolder;
    return ERROR_ALREADY_EXISTS;
  }
  // A real folder that still failed to open, for instance for lack of permission, keeps the open's
  // error and sets no refusal.
  return Win32FromErrno(openError);
}

}  // namespace

OwnedFolder::~OwnedFolder() {
  if (rootFd_ >= 0) ::close(rootFd_);
}

uint32_t OwnedFolder::Open(const std::string& root, FolderRefusal* refusal) {
  *refusal = FolderRefusal::None;
  // Any earlier folder is let go first, so a failed Open leaves none held and created_ false.
  if (rootFd_ >= 0) ::close(rootFd_);
  rootFd_ = -1;
  created_ = false;
  if (root.empty()) return ERROR_PATH_NOT_FOUND;

  std::string path = root;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes are trimmed before the split: "/srv/q/" gives name "q" and parent "/srv"; "q"
  // alone gives parent "."; "/" stays "/" and gives an empty name.
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // "/", "." and ".." name folders that exist and cannot be links by that name.
  if (name.empty() || name == "." || name == "..") {
    // These names are opened as given, without O_NOFOLLOW, and only the ownership check applies.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError(path);
    if (const uint32_t error = CheckOwnFolder(fd, refusal); error != ERROR_SUCCESS) {
      ::close(fd);
      return error;
    }
    rootFd_ = fd;
    return ERROR_SUCCESS;
  }

  std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
  // "/q" splits at index 0, so its parent is "/".
  if (parent.empty()) parent = "/";
  if (!DirectoryExists(parent)) {
    // The folders above are made and opened by path, so links in them are followed, as the header
    // allows.
    if (const uint32_t error = CreateDirectories(parent); error != ERROR_SUCCESS) return error;
  }
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return LastError(parent);

  // mkdir is the exclusive create of a folder: it fails on anything that has the name, a
  // dangling link included, and what is there is then judged as it is, never through a link.
  uint32_t error = ERROR_SUCCESS;
  if (::mkdirat(parentFd, name.c_str(), 0755) == 0) {
    created_ = true;
  } else if (errno != EEXIST) {
    error = LastError(path);
  }
  int fd = -1;
  if (error == ERROR_SUCCESS) {
    // O_DIRECTORY together with O_NOFOLLOW makes a link or a file in that place fail rather than
    // be followed.
    fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) error = ClassifyRefused(parentFd, name.c_str(), errno, refusal);
  }
  ::close(parentFd);
  // Also a folder made just now is checked through the descriptor: the name may have been
  // replaced between the mkdir and the open.
  if (error == ERROR_SUCCESS) error = CheckOwnFolder(fd, refusal);
  if (error != ERROR_SUCCESS) {
    if (fd >= 0) ::close(fd);
    // created_ goes back to false even if the mkdir above made the folder; that folder stays on
    // disk.
    created_ = false;
    return error;
  }
  rootFd_ = fd;
  return ERROR_SUCCESS;
}

uint32_t OwnedFolder::OpenParent(std::span<const std::string> components, bool create,
                                 int* fd) const {
  if (rootFd_ < 0) return ERROR_INVALID_HANDLE;
  // Working on a duplicate lets each step close `current` the same way and leaves rootFd_ open.
  // The caller owns *fd and must close it. With one component no step is taken, and the copy of
  // the root is returned.
  int current = ::dup(rootFd_);
  if (current < 0) return LastError();
  // For {"a", "b", "f"} the loop opens "a" under the root and then "b" under "a", and returns
  // "b"'s descriptor; "f" is left to the caller.
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    const char* name = components[i].c_str();
    // An existing entry is accepted here, and the openat below, which refuses links and
    // non-folders, decides whether it will do.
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

uint32_t OwnedFolder::CreateFolder(std::span<const std::string> components) {
  if (!ValidPath(components)) return ERROR_INVALID_NAME;
  int parent = -1;
  if (const uint32_t error = OpenParent(components, true, &parent); error != ERROR_SUCCESS) {
    return error;
  }
  const char* name = components.back().c_str();
  uint32_t error = ERROR_SUCCESS;
  // OpenParent has made the folders above; here only the last one is created.
  if (::mkdirat(parent, name, 0755) != 0) {
    if (errno != EEXIST) {
      error = ErrorOfStep(errno);
    } else {
      struct stat st {};
      // An existing entry is accepted only when it is a real folder: a link gives
      // ERROR_STOPPED_ON_SYMLINK and anything else ERROR_FILE_EXISTS.
      if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) error = LastError();
      else if (S_ISLNK(st.st_mode)) error = ERROR_STOPPED_ON_SYMLINK;
      else if (!S_ISDIR(st.st_mode)) error = ERROR_FILE_EXISTS;
    }
  }
  ::close(parent);
  return error;
}

uint32_t OwnedFolder::Query(std::span<const std::string> components, FileKind* kind) const {
  if (!ValidPath(components)) return ERROR_INVALID_NAME;
  int parent = -1;
  if (const uint32_t error = OpenParent(components, false, &parent); error != ERROR_SUCCESS) {
    // A not-found met on the walk means a folder on the way is missing, so it becomes
    // ERROR_PATH_NOT_FOUND.
    return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
  }
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW reports a link as SymbolicLink rather than as the kind of its target.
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

uint32_t OwnedFolder::WriteFile(std::span<const std::string> components,
                                std::span<const uint8_t> data, bool replace) {
  if (!ValidPath(components)) return ERROR_INVALID_NAME;
  int parent = -1;
  if (const uint32_t error = OpenParent(components, true, &parent); error != ERROR_SUCCESS) {
    return error;
  }
  const char* name = components.back().c_str();
  // O_CREAT with O_EXCL fails on any existing name, a dangling link included, so a new file is
  // never reached through a link.
  int fd = ::openat(parent, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  uint32_t error = fd >= 0 ? ERROR_SUCCESS : ErrorOfStep(errno);
  if (fd < 0 && errno == EEXIST) {
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      error = LastError();
    } else if (S_ISLNK(st.st_mode)) {
      error = ERROR_STOPPED_ON_SYMLINK;
    } else if (!replace || !S_ISREG(st.st_mode)) {
      error = ERROR_FILE_EXISTS;
    } else {
      // O_NONBLOCK keeps a FIFO swapped into the file's place from stalling the open; it does
      // nothing to a regular file.
      fd = ::openat(parent, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      error = fd >= 0 ? ERROR_SUCCESS : ErrorOfStep(errno);
      // The fstat re-check covers a name swapped between the fstatat and this open; a non-regular
      // file is refused before it is truncated. The descriptor opened here is still closed below.
      if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) error = ERROR_FILE_EXISTS;
      // The file is emptied only after the check, so that it cannot keep any of its old bytes past
      // the new data.
      if (error == ERROR_SUCCESS && ::ftruncate(fd, 0) != 0) error = LastError();
    }
  }
  ::close(parent);
  if (error == ERROR_SUCCESS) error = WriteAll(fd, data);
  // A failed close is reported only when nothing failed before it, so the first error is the one
  // returned.
  if (fd >= 0 && ::close(fd) != 0 && error == ERROR_SUCCESS) error = LastError();
  return error;
}

}  // namespace quillet::platform
