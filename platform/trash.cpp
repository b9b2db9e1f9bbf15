/*
 * Moves an item into the freedesktop.org trash of its volume. FindTrashFolder resolves the item's
 * real parent folder. It uses the home trash when the item shares a device with the data folder;
 * otherwise it climbs to the mount point and picks .Trash/$uid or .Trash-$uid there. MoveToTrash
 * holds files/, info/ and the parent open as descriptors. It claims a free name by creating the
 * info file exclusively, renames the item under that name without replacing anything, and deletes
 * the info file again if the rename fails.
 */
#include "platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/error.h"
#include "platform/file_operation.h"
#include "platform/local_time.h"
#include "platform/shell_folders.h"

namespace quillet::platform {
namespace {

// Owns one descriptor and closes it on destruction; -1 stands for none, and copying is refused.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Splits an absolute or relative path into its real (link-free) parent folder and its last
// component, which is left as it is: deleting a link trashes the link.
uint32_t SplitReal(const std::string& path, std::string* parent, std::string* name) {
  // Trailing slashes are then dropped, so "a/b/" names b; a lone "/" is kept, gives an empty name,
  // and is refused.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  *name = slash == std::string::npos ? p : p.substr(slash + 1);
  // For example, "docs/a.txt" gives the folder "docs", "/a" gives "/", and "a" gives ".".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  if (name->empty() || *name == "." || *name == "..") return ERROR_INVALID_PARAMETER;
  char real[PATH_MAX];
  // Only the folder goes through realpath, so links above the item are resolved but the item
  // itself is not.
  if (::realpath(folder.c_str(), real) == nullptr) return LastError(folder);
  *parent = real;
  return ERROR_SUCCESS;
}

std::string Parent(const std::string& folder) {
  const size_t slash = folder.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

// The mount point of the file system `realFolder` lies on: the highest folder above it on the
// same device.
std::string MountPointOf(const std::string& realFolder, dev_t device) {
  std::string current = realFolder;
  // Stops below the first folder on another device: for /mnt/disk/docs on a volume mounted at
  // /mnt/disk, /mnt differs, so the result is /mnt/disk.
  while (current != "/") {
    const std::string up = Parent(current);
    struct stat st {};
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    current = up;
  }
  return current;
}

// A folder of the trash: made when missing, and refused when it is a link, not a folder, or
// another user's.
uint32_t UsableFolder(const std::string& path, mode_t mode) {
  // EEXIST is accepted; lstat then shows a link as not a folder, which is refused.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return LastError(path);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LastError(path);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

std::string JoinName(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string DeletionDate() {
  const LocalDateTime t = ToLocalDateTime(NowUnixSeconds());
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

uint32_t WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    done += size_t(n);
  }
  return ERROR_SUCCESS;
}

// Names under files/ must leave room for ".trashinfo" in info/.
constexpr size_t kMaxTrashName = NAME_MAX - 10;

std::string ShortenedName(const std::string& name) {
  // Eight bytes are kept back for the numbered form; with NAME_MAX at 255 the limit is 245, so
  // names of up to 237 bytes pass whole.
  if (name.size() <= kMaxTrashName - 8) return name;  // room for " (NNN)"
  // The loop below steps back over UTF-8 continuation bytes (10xxxxxx), so the cut falls on the
  // start of a character.
  size_t cut = kMaxTrashName - 8;
  while (cut > 0 && (uint8_t(name[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
  return name.substr(0, cut);
}

}  // namespace

namespace detail {

int RenameNoReplaceAt(int fromFolder, const char* fromName, int toFolder, const char* toName) {
  // RENAME_NOREPLACE makes the check and the move a single step. EINVAL or ENOSYS means the flag
  // is lacking; any other error, EEXIST included, goes back in errno.
  if (::renameat2(fromFolder, fromName, toFolder, toName, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without the flag (some FUSE ones): look, then rename.
  struct stat st {};
  if (::fstatat(toFolder, toName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(fromFolder, fromName, toFolder, toName);
}

}  // namespace detail

// Letters, digits, -_.~ and / pass as they are, and every other byte becomes %XX in upper-case
// hex, so "my file" becomes "my%20file".
std::string EncodeTrashPath(std::string_view path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const uint8_t b = uint8_t(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '_' || b == '.' || b == '~' || b == '/') {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

uint32_t FindTrashFolder(const std::string& path, TrashFolder* trash) {
  std::string parent, name;
  if (const uint32_t error = SplitReal(path, &parent, &name)) return error;
  struct stat item {};
  const std::string full = JoinName(parent, name);
  // lstat, so a link is judged by the device that holds the link, not by its target.
  if (::lstat(full.c_str(), &item) != 0) return LastError(full);

  const std::string dataHome = AppDataDir();
  struct stat home {};
  // Chosen only when the data folder exists on the item's device; it is checked to be a folder,
  // but its owner is not checked.
  if (::stat(dataHome.c_str(), &home) == 0 && home.st_dev == item.st_dev) {
    trash->path = dataHome + "/Trash";
    trash->topdir.clear();
    if (::mkdir(trash->path.c_str(), 0700) != 0 && errno != EEXIST) return LastError(trash->path);
    struct stat st {};
    if (::lstat(trash->path.c_str(), &st) != 0) return LastError(trash->path);
    return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  }

  struct stat folder {};
  if (::stat(parent.c_str(), &folder) != 0) return LastError(parent);
  // An item that is itself a mount point belongs to the file system above it, which cannot take
  // it by renaming.
  if (folder.st_dev != item.st_dev) return ERROR_ACCESS_DENIED;
  trash->topdir = MountPointOf(parent, item.st_dev);
  const std::string uid = std::to_string(::geteuid());
  const std::string shared = JoinName(trash->topdir, ".Trash");
  struct stat st {};
  // Used only when it is a real folder with the sticky bit set; if $uid inside it is unusable,
  // .Trash-$uid is tried instead.
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    trash->path = shared + "/" + uid;
    if (UsableFolder(trash->path, 0700) == ERROR_SUCCESS) return ERROR_SUCCESS;
  }
  trash->path = JoinName(trash->topdir, ".Trash-" + uid);
  return UsableFolder(trash->path, 0700);
}

uint32_t MoveToTrash(const std::string& path, std::string* trashedName, TrashFolder* usedTrash) {
  std::string parent, name;
  if (const uint32_t error = SplitReal(path, &parent, &name)) return error;
  TrashFolder trash;
  if (const uint32_t error = FindTrashFolder(path, &trash)) return error;
  const std::string full = JoinName(parent, name);
  // Refuses the trash folder itself and any folder that contains it, since neither can move into
  // itself.
  if (full == trash.path || trash.path.starts_with(full + "/")) return ERROR_ACCESS_DENIED;

  const std::string filesPath = trash.path + "/files";
  const std::string infoPath = trash.path + "/info";
  for (const std::string& folder : {filesPath, infoPath}) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return LastError(folder);
  }
  // Held open so that nothing swapped in by name later redirects the move.
  Fd files(::open(filesPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  Fd info(::open(infoPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // O_NOFOLLOW fails with ELOOP on a link and O_DIRECTORY with ENOTDIR; both count as a refused
  // trash.
  if (!files.ok()) return errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED : LastError(filesPath);
  if (!info.ok()) return errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED : LastError(infoPath);
  Fd from(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!from.ok()) return LastError(parent);

  struct stat item {};
  if (::fstatat(from.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) return LastError(full);
  std::string original;
  if (trash.topdir.empty()) {
    original = full;
  } else {
    // For example, topdir "/mnt/disk" and item "/mnt/disk/docs/a" give "docs/a"; a topdir of "/"
    // only drops the leading slash.
    original = trash.topdir == "/" ? full.substr(1) : full.substr(trash.topdir.size() + 1);
  }
  const std::string contents = "[Trash Info]\nPath=" + EncodeTrashPath(original) +
                               "\nDeletionDate=" + DeletionDate() + "\n";

  const std::string base = ShortenedName(name);
  // Number 1 is the shortened name itself; after 99999 attempts the move gives up.
  for (unsigned number = 1; number < 100000; ++number) {
    const std::string candidate = number == 1 ? base : NumberedName(base, S_ISDIR(item.st_mode), number);
    struct stat taken {};
    if (::fstatat(files.get(), candidate.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
    const std::string infoName = candidate + ".trashinfo";
    // O_EXCL makes creating the info file the claim on the name; EEXIST means another process
    // holds it, so the next number is tried.
    const int fd = ::openat(info.get(), infoName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return LastError(infoPath);
    uint32_t error = WriteAll(fd, contents);
    // The info file reaches the disk before the item moves, so the moved item already has its
    // record.
    if (error == ERROR_SUCCESS && ::fsync(fd) != 0) error = LastError(infoPath);
    ::close(fd);
    if (error == ERROR_SUCCESS &&
        detail::RenameNoReplaceAt(from.get(), name.c_str(), files.get(), candidate.c_str()) != 0) {
      const int err = errno;
      if (err == EEXIST) {  // taken since we looked
        ::unlinkat(info.get(), infoName.c_str(), 0);
        continue;
      }
      // EXDEV means the item and the trash lie on different file systems, which rename cannot
      // cross.
      error = err == EXDEV ? ERROR_NOT_SUPPORTED : Win32FromErrno(err, full);
    }
    if (error != ERROR_SUCCESS) {
      ::unlinkat(info.get(), infoName.c_str(), 0);
      return error;
    }
    ::fsync(files.get());
    ::fsync(from.get());
    if (trashedName != nullptr) *trashedName = candidate;
    if (usedTrash != nullptr) *usedTrash = trash;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_EXISTS;
}

}  // namespace quillet::platform
