/*
 * Implements File on a Linux descriptor whose open flags come from Disposition and OpenOptions,
 * plus whole-file helpers that return Win32 codes. ReadAt and WriteAt loop on pread and pwrite.
 * When O_DIRECT refuses a transfer with EINVAL, they switch to a second descriptor that BufferedFd
 * opens on first need and shares between threads through an atomic. Close releases both
 * descriptors and with them the flock. WriteWholeFile and CopyFile write into a randomly named
 * temporary beside the target, fsync it and rename it over the target, unlinking the temporary on
 * any failure.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/error.h"
#include "platform/random.h"

namespace quillet::platform {

AlignedBuffer::AlignedBuffer(size_t size) {
  if (size == 0) return;
  // aligned_alloc needs a size that is a multiple of the alignment. Example: 5000 is rounded to
  // 8192; all 8192 bytes are zeroed, while size() reports 5000.
  const size_t rounded = (size + kDirectIoAlignment - 1) / kDirectIoAlignment * kDirectIoAlignment;
  void* p = std::aligned_alloc(kDirectIoAlignment, rounded);
  if (p == nullptr) return;
  std::memset(p, 0, rounded);
  data_.reset(static_cast<uint8_t*>(p));
  size_ = size;
}

// Memory from aligned_alloc is released with free.
void AlignedBuffer::Free::operator()(uint8_t* p) const { std::free(p); }

File::~File() { Close(); }

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Our own descriptors are closed first. The source is left at -1, so its destructor closes
    // nothing.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    // std::exchange cannot take an atomic, so the atomic's own exchange moves the second
    // descriptor.
    bufferedFd_ = other.bufferedFd_.exchange(-1);
    direct_ = other.direct_;
    path_ = std::move(other.path_);
    write_ = other.write_;
  }
  return *this;
}

uint32_t File::Open(const std::string& path, Disposition disposition, OpenOptions options) {
  // Closing first means a failed Open leaves this File closed, not holding the previous file.
  Close();
  int flags = (options.write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  if (disposition == Disposition::CreateAlways) flags |= O_CREAT;
  if (disposition == Disposition::CreateNew) flags |= O_CREAT | O_EXCL;
  // The creating dispositions always refuse a symbolic link as the last component, so creating or
  // truncating never acts through a link.
  const bool noFollow = options.noFollow || disposition != Disposition::OpenExisting;
  if (noFollow) flags |= O_NOFOLLOW;
  if (options.unbuffered) flags |= O_DSYNC;
  const mode_t mode = mode_t(options.mode & 07777);
  int fd = -1;
  bool direct = false;
  if (options.unbuffered) {
    fd = ::open(path.c_str(), flags | O_DIRECT, mode);
    direct = fd >= 0;
  }
  // The plain open is tried only when O_DIRECT was not wanted, or when it was refused with EINVAL.
  // Any other error from the first attempt stays in errno and is reported below. direct_ stays
  // false after this fallback, so no later transfer needs the buffered descriptor.
  if (fd < 0 && (!options.unbuffered || errno == EINVAL)) fd = ::open(path.c_str(), flags, mode);
  // O_NOFOLLOW reports a symbolic link as ELOOP, which would read as an unknown failure.
  if (fd < 0 && errno == ELOOP && noFollow) return ERROR_ACCESS_DENIED;
  if (fd < 0) return LastError(path);
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting. flock
  // only stops other flock callers.
  if (options.exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32FromErrno(err, path);
  }
  // Truncate only once the lock is ours, so a refused create leaves the other owner's data.
  if (disposition == Disposition::CreateAlways && ::ftruncate(fd, 0) != 0) {
    const uint32_t error = LastError(path);
    ::close(fd);
    return error;
  }
  // Members are set only after every step has succeeded, so a failed Open never leaves a half-set
  // File.
  fd_ = fd;
  direct_ = direct;
  path_ = path;
  write_ = options.write;
  return ERROR_SUCCESS;
}

void File::Close() {
  // Calling Close again does nothing, since both descriptors are already -1. path_ and write_ keep
  // their values until the next Open.
  if (const int buffered = bufferedFd_.exchange(-1); buffered >= 0) ::close(buffered);
  if (fd_ >= 0) ::close(fd_);  // releases the flock
  fd_ = -1;
  direct_ = false;
}

// O_DIRECT refuses transfers whose buffer, offset or length the device cannot take as they are;
// those go through a second, buffered but still write-through, descriptor of the same file.
int File::BufferedFd() const {
  // Without O_DIRECT, the main descriptor takes any transfer.
  if (!direct_) return fd_;
  int current = bufferedFd_.load();
  if (current >= 0) return current;
  // Reopened through the descriptor, never by name: the name may point elsewhere by now.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  // Reopening the /proc/self/fd entry gives a new descriptor of the same open file, with flags
  // chosen again and O_DIRECT left out.
  const int opened = ::open(self.c_str(), (write_ ? O_RDWR : O_RDONLY) | O_DSYNC | O_CLOEXEC);
  if (opened < 0) return -1;
  // If another thread stored its descriptor first, `current` now holds that one and ours is
  // closed, so only one is ever kept.
  if (!bufferedFd_.compare_exchange_strong(current, opened)) {
    ::close(opened);  // another thread was first
    return current;
  }
  return opened;
}

uint32_t File::ReadAt(uint64_t offset, std::span<uint8_t> data) const {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  int fd = fd_;
  size_t done = 0;
  // pread may return fewer bytes than asked. Example: 8192 asked and 4096 read means the next call
  // reads 4096 at offset+4096.
  while (done < data.size()) {
    const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // The fd == fd_ test allows only one switch. After the switch, the remaining bytes go
      // through the buffered descriptor, and an EINVAL from it is reported.
      if (errno == EINVAL && fd == fd_ && direct_ && (fd = BufferedFd()) >= 0) continue;
      return LastError();
    }
    // Reaching end of file before the range is full gives EOF, even after part of the buffer has
    // been filled.
    if (n == 0) return ERROR_HANDLE_EOF;
    done += size_t(n);
  }
  return ERROR_SUCCESS;
}

uint32_t File::WriteAt(uint64_t offset, std::span<const uint8_t> data) const {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  int fd = fd_;
  size_t done = 0;
  while (done < data.size()) {
    // This uses the same partial-transfer loop and EINVAL switch as ReadAt.
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL && fd == fd_ && direct_ && (fd = BufferedFd()) >= 0) continue;
      return LastError();
    }
    done += size_t(n);
  }
  return ERROR_SUCCESS;
}

uint32_t File::Length(uint64_t* length) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return LastError();
  *length = uint64_t(st.st_size);
  return ERROR_SUCCESS;
}

uint32_t File::SetLength(uint64_t length) const {
  return ::ftruncate(fd_, off_t(length)) == 0 ? ERROR_SUCCESS : LastError();
}

// fdatasync flushes the data and the metadata needed to read it back, such as the size, but not
// timestamps.
uint32_t File::Flush() const { return ::fdatasync(fd_) == 0 ? ERROR_SUCCESS : LastError(); }

uint32_t File::SetMode(uint32_t mode) const {
  return ::fchmod(fd_, mode_t(mode & 07777)) == 0 ? ERROR_SUCCESS : LastError();
}

uint32_t File::Mode(uint32_t* mode, uint32_t* owner) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return LastError();
  *mode = uint32_t(st.st_mode & 07777);
  if (owner != nullptr) *owner = uint32_t(st.st_uid);
  return ERROR_SUCCESS;
}

namespace {

std::string TemporaryNameBeside(const std::string& path) {
  uint8_t r[6];
  // The 6 random bytes become 12 hex digits, as in "db.tmp-" plus those digits. Putting the
  // temporary in the same folder keeps the rename on one file system.
  FillRandom(r);
  static const char hex[] = "0123456789abcdef";
  std::string name = path + ".tmp-";
  for (uint8_t b : r) {
    name += hex[b >> 4];
    name += hex[b & 15];
  }
  return name;
}

uint32_t WriteAllFd(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    data += n;
    size -= size_t(n);
  }
  return ERROR_SUCCESS;
}

}  // namespace

uint32_t ReadWholeFile(const std::string& path, std::vector<uint8_t>* contents) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError(path);
  // The vector is cleared only after the open succeeds. On a read error it keeps the chunks read
  // so far.
  contents->clear();
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const uint32_t error = LastError();
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    contents->insert(contents->end(), chunk, chunk + n);
  }
  ::close(fd);
  return ERROR_SUCCESS;
}

uint32_t WriteWholeFile(const std::string& path, std::span<const uint8_t> contents) {
  const std::string temp = TemporaryNameBeside(path);
  // O_EXCL on a fresh random name means the temporary never reuses an existing file.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return LastError(path);
  struct stat old {};
  // A new file gets 0644. An existing target passes on its permission bits; the result of that
  // fchmod is not checked.
  if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  uint32_t error = WriteAllFd(fd, contents.data(), contents.size());
  // The fsync comes before the rename, so the renamed file has its data on disk. On any failure
  // the target is left untouched.
  if (error == ERROR_SUCCESS && ::fsync(fd) != 0) error = LastError();
  ::close(fd);
  if (error == ERROR_SUCCESS && ::rename(temp.c_str(), path.c_str()) != 0) error = LastError(path);
  if (error != ERROR_SUCCESS) ::unlink(temp.c_str());
  return error;
}

uint32_t CopyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return LastError(from);
  struct stat st {};
  ::fstat(in, &st);
  const std::string temp = TemporaryNameBeside(to);
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    const uint32_t error = LastError(to);
    ::close(in);
    return error;
  }
  uint32_t error = ERROR_SUCCESS;
  for (;;) {
    // Offsets are null, so both file positions advance. That lets the buffered fallback carry on
    // from where the in-kernel copy stopped; a return of 0 means end of file.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Only these errno values mean the kernel cannot copy between the two files; any other value
    // fails the copy.
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) {
      error = LastError();
      break;
    }
    // No in-kernel copy between these files: copy through a buffer from where it stopped.
    uint8_t chunk[65536];
    ssize_t r;
    while ((r = ::read(in, chunk, sizeof chunk)) != 0) {
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (error = WriteAllFd(out, chunk, size_t(r))) != ERROR_SUCCESS) {
        if (r < 0) error = LastError();
        break;
      }
    }
    break;
  }
  if (error == ERROR_SUCCESS && ::fsync(out) != 0) error = LastError();
  ::close(out);
  ::close(in);
  if (error == ERROR_SUCCESS && ::rename(temp.c_str(), to.c_str()) != 0) error = LastError(to);
  if (error != ERROR_SUCCESS) ::unlink(temp.c_str());
  return error;
}

uint32_t DeleteFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? ERROR_SUCCESS : LastError(path);
}

uint32_t RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? ERROR_SUCCESS : LastError(from);
}

uint32_t CreateDirectories(const std::string& path) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  // The search starts at 1, so the leading '/' of an absolute path is not tried as an empty
  // prefix. Example: "/a/b" creates "/a", then "/a/b".
  for (size_t pos = 1;; ++pos) {
    pos = path.find('/', pos);
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return LastError(part);
    if (pos == std::string::npos) break;
  }
  // EEXIST also comes from a file with that name, hence the final check that a folder is there.
  return DirectoryExists(path) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // The check follows links, and anything that is not a folder counts, devices and pipes included.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t FreeSpace(const std::string& path, uint64_t* bytes) {
  std::string probe = path.empty() ? "." : path;
  struct statvfs vfs {};
  while (::statvfs(probe.c_str(), &vfs) != 0) {
    // A folder the caller may not enter still lies on the file system of its parent.
    if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) return LastError(probe);
    const size_t slash = probe.find_last_of('/');
    // Example: a missing "/data/new/x" is retried as "/data/new", then "/data". A name with no '/'
    // falls back to ".", and "/x" falls back to "/".
    probe = slash == std::string::npos ? std::string(".") : std::string(probe.data(), slash == 0 ? 1 : slash);
  }
  *bytes = uint64_t(vfs.f_bavail) * vfs.f_frsize;
  return ERROR_SUCCESS;
}

}  // namespace quillet::platform
