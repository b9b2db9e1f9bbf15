/*
 * Runs copy, move, rename, delete and new-folder requests; each public method builds a fresh Run
 * that holds progress, remembered overwrite answers, the first error, the entries made at the
 * destination, the sources copied, and the folders to sync. Copy and Move first count every
 * source, so a missing one fails before anything is written, then make sure the destination exists
 * and walk each source. Files are written under a random temporary name in the destination folder,
 * synced, and renamed into place. Move renames where it can; across file systems it copies, syncs,
 * removes the copied sources, and undoes what it made if the copy fails.
 */
#include "platform/file_operation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/random.h"
#include "platform/trash.h"

namespace quillet::platform {
namespace {

using Answer = FileOperationQuestions::Answer;
using Question = FileOperationQuestions::Question;

// 1 << 20 is 1048576 bytes; each kernel copy or read asks for at most this much.
constexpr size_t kBlock = 1 << 20;  // progress and cancel are looked at between blocks

std::string Join(const std::string& folder, const std::string& name) {
  // The root needs no extra separator: Join("/", "a") gives "/a", not "//a".
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Strips trailing slashes but keeps a lone "/", so "/tmp/x//" becomes "/tmp/x" and BaseName and
// FolderOf see the last real component.
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a" gives ".", "/a" gives "/", and "/a/b" gives "/a".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Accepts only a single path component within NAME_MAX, so Rename and NewFolder cannot reach into
// another folder.
bool ValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.size() <= NAME_MAX;
}

// Returns an empty string when the path cannot be resolved; NotIntoItself then skips its check.
std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

// The names in a folder, sorted, without "." and "..". The folder itself is not followed if it
// is a link, so a walk never leaves the tree it started in.
uint32_t ListNames(const std::string& folder, std::vector<std::string>* names) {
  // With O_NOFOLLOW, a link standing in for the folder fails with ELOOP, which is reported as
  // access denied.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? ERROR_ACCESS_DENIED : LastError(folder);
  // On success fdopendir takes over fd, and closedir closes it; only on failure is fd closed by
  // hand.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return LastError(folder);
  }
  names->clear();
  // readdir returns null both at the end and on an error, so only a changed errno tells the two
  // apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return Win32FromErrno(err, folder);
  // Sorting gives walks, questions and progress a stable order.
  std::sort(names->begin(), names->end());
  return ERROR_SUCCESS;
}

// Six random bytes become twelve hex digits; bytes 0x0a and 0xff give "0aff". The name lies in the
// destination folder, so the final rename stays within one file system.
std::string TemporaryName(const std::string& folder) {
  uint8_t r[6];
  FillRandom(r);
  static const char hex[] = "0123456789abcdef";
  std::string name = ".quillet-part-";
  for (uint8_t b : r) {
    name += hex[b >> 4];
    name += hex[b & 15];
  }
  return Join(folder, name);
}

// Owner (where the caller may set it), permission bits and times of `st`, on an open file.
void KeepAttributes(int fd, const struct stat& st) {
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Only a privileged caller may give files away; the bits and times still follow.
  }
  ::fchmod(fd, st.st_mode & 07777);
  // times[0] is the access time and times[1] the modification time. This runs after all data is
  // written, so no later write moves them.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(fd, times);
}

// For a link, owner and times apply to the link itself, and chmod is skipped because it would
// follow the link to its target.
void KeepAttributesAt(const std::string& path, const struct stat& st, bool link) {
  const int noFollow = link ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fchownat(AT_FDCWD, path.c_str(), st.st_uid, st.st_gid, noFollow) != 0) {
    // as above
  }
  if (!link) ::chmod(path.c_str(), st.st_mode & 07777);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, path.c_str(), times, noFollow);
}

// Device and inode match for two paths to one item, such as a hard link or the same folder reached
// another way.
bool SameItem(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes a tree without following links. The first failure is reported with its path.
uint32_t RemoveTree(const std::string& path, std::string* failedPath) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    *failedPath = path;
    return LastError(path);
  }
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> names;
    if (const uint32_t error = ListNames(path, &names)) {
      *failedPath = path;
      return error;
    }
    for (const std::string& name : names) {
      if (const uint32_t error = RemoveTree(Join(path, name), failedPath)) return error;
    }
    if (::rmdir(path.c_str()) != 0) {
      *failedPath = path;
      return LastError(path);
    }
    return ERROR_SUCCESS;
  }
  if (::unlink(path.c_str()) != 0) {
    *failedPath = path;
    return LastError(path);
  }
  return ERROR_SUCCESS;
}

// Callers read EEXIST from errno to tell that the target name is taken.
int RenameNoReplace(const std::string& from, const std::string& to) {
  return detail::RenameNoReplaceAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

}  // namespace

// The extension is the part after the last dot: ("a.tar.gz", false, 2) gives "a.tar (2).gz"; a dot
// at position 0 counts as no extension.
std::string NumberedName(const std::string& name, bool isFolder, unsigned number) {
  const std::string suffix = " (" + std::to_string(number) + ")";
  const size_t dot = isFolder ? std::string::npos : name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

// One operation's state: progress counts, remembered answers, the result.
class FileOperation::Run {
 public:
  // Holds only a reference, so the Run must not outlive its FileOperation; each public call gets
  // its own Run, and no answers or counts carry over.
  explicit Run(const FileOperation& op) : op_(op) {}

  FileOperationResult result;

  // Keeps only the first error, so later failures during cleanup never hide the cause. It always
  // returns false, which lets callers write "return Fail(...)".
  bool Fail(uint32_t error, const std::string& path) {
    if (result.error == 0) {
      result.error = error;
      result.path = path;
      if (error == ERROR_CANCELLED) result.anyAborted = true;
    }
    return false;
  }
  FileOperationResult Finish(uint32_t error, const std::string& path) {
    Fail(error, path);
    return result;
  }
  bool Cancelled() {
    // Fail returns false, so this returns true once ERROR_CANCELLED has been recorded against the
    // current source.
    if (op_.cancel_ != nullptr && op_.cancel_->load()) return !Fail(ERROR_CANCELLED, progress_.current);
    return false;
  }
  bool Flag(uint32_t flag) const { return (op_.flags_ & flag) != 0; }

  // Checked in order: FOF_NOCONFIRMATION, an earlier YesToAll, the answer already given for this
  // target path, and finally the handler. A No to any question marks anyAborted, and Cancel
  // records ERROR_CANCELLED.
  Answer Ask(FileOperationQuestions::Asked asked) {
    if (Flag(FOF_NOCONFIRMATION)) return Answer::Yes;
    if (asked.question == Question::Overwrite && overwriteAll_) return Answer::Yes;
    // A move that turns out to cross file systems walks the same names again: the user answers
    // each overwrite once.
    if (asked.question == Question::Overwrite) {
      if (auto it = overwriteAnswers_.find(asked.path); it != overwriteAnswers_.end()) return it->second;
    }
    Answer answer = asked.question == Question::Overwrite ? Answer::No : Answer::Yes;
    if (op_.questions_ != nullptr) answer = op_.questions_->Ask(asked);
    if (asked.question == Question::Overwrite && answer != Answer::Cancel) overwriteAnswers_[asked.path] = answer;
    if (answer == Answer::YesToAll && asked.question == Question::Overwrite) overwriteAll_ = true;
    if (answer == Answer::No) result.anyAborted = true;
    if (answer == Answer::Cancel) Fail(ERROR_CANCELLED, asked.path);
    return answer;
  }

  void Report() {
    if (op_.progress_) op_.progress_(progress_);
  }
  void Start(const std::string& source) {
    progress_.current = source;
    Report();
  }
  void AddDone(uint64_t bytes, uint32_t files) {
    progress_.bytesDone += bytes;
    progress_.filesDone += files;
    Report();
  }

  // Adds a tree's size to the totals; fails for a missing source.
  bool Count(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Fail(LastError(path), path);
    progress_.filesTotal += 1;
    if (S_ISREG(st.st_mode)) progress_.bytesTotal += uint64_t(st.st_size);
    if (!S_ISDIR(st.st_mode)) return true;
    std::vector<std::string> names;
    if (ListNames(path, &names) != 0) return true;  // reported when it is copied
    for (const std::string& name : names) {
      if (!Count(Join(path, name))) return false;
    }
    return true;
  }

  // Whether the destination folder is there (made when allowed).
  bool DestinationReady(const std::string& folder) {
    // stat follows links, so a link to a folder is accepted as the destination; anything else
    // already there that is not a folder fails.
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
      return S_ISDIR(st.st_mode) || Fail(ERROR_PATH_NOT_FOUND, folder);
    }
    if (errno != ENOENT) return Fail(LastError(folder), folder);
    if (!Flag(FOF_NOCONFIRMMKDIR)) {
      const Answer answer = Ask({.question = Question::MakeFolder, .path = folder});
      // No becomes ERROR_CANCELLED here, while Cancel has already been recorded by Ask.
      if (answer == Answer::No) return Fail(ERROR_CANCELLED, folder);
      if (answer == Answer::Cancel) return false;
    }
    if (const uint32_t error = CreateDirectories(folder)) return Fail(error, folder);
    return true;
  }

  // What to do with an item about to arrive as `folder`/`*name`.
  enum class Placement { New, Replace, Merge, Skip };
  // A free target is New. The same item on a move is Skip, and on a copy, or with
  // FOF_RENAMEONCOLLISION, it gets a numbered New name. Two folders Merge, and a folder meeting a
  // file fails. Otherwise the user is asked: No skips the item, Yes and YesToAll replace the
  // target.
  bool Resolve(const struct stat& source, const std::string& folder, std::string* name, bool move,
               Placement* placement) {
    struct stat there {};
    const std::string target = Join(folder, *name);
    if (::lstat(target.c_str(), &there) != 0) {
      *placement = Placement::New;
      return true;
    }
    const bool sameItem = SameItem(source, there);
    if (sameItem && move) {
      *placement = Placement::Skip;  // already where it is asked to go
      return true;
    }
    // A copy onto itself always gets a new name: "overwriting" it would destroy the source.
    if (sameItem || Flag(FOF_RENAMEONCOLLISION)) {
      *name = FreeName(folder, *name, S_ISDIR(source.st_mode));
      *placement = Placement::New;
      return true;
    }
    if (S_ISDIR(source.st_mode) && S_ISDIR(there.st_mode)) {
      *placement = Placement::Merge;
      return true;
    }
    if (S_ISDIR(source.st_mode) != S_ISDIR(there.st_mode)) return Fail(ERROR_ALREADY_EXISTS, target);
    const Answer answer = Ask({.question = Question::Overwrite, .path = target, .other = progress_.current});
    if (answer == Answer::Cancel) return false;
    *placement = answer == Answer::No ? Placement::Skip : Placement::Replace;
    return true;
  }

  // Tries from 2 upward until lstat finds nothing; if the name is taken before use, PlaceTemporary
  // and MoveByRename number again.
  static std::string FreeName(const std::string& folder, const std::string& name, bool isFolder) {
    for (unsigned number = 2;; ++number) {
      const std::string candidate = NumberedName(name, isFolder, number);
      struct stat st {};
      if (::lstat(Join(folder, candidate).c_str(), &st) != 0) return candidate;
    }
  }

  // Copies `source` (whose lstat is `st`) to `folder`/`name`. Every source entry copied whole is
  // listed in `copied` (for a move to remove afterwards), every entry made in `made` (to undo).
  bool CopyTree(const std::string& source, const struct stat& st, const std::string& folder,
                std::string name, bool move) {
    // A merged folder keeps its own bits and is not added to made_, so UndoMade never removes a
    // folder that was already there. A folder enters copied_ after its children, so a move removes
    // contents before the folder that holds them.
    if (Cancelled()) return false;
    Placement placement;
    if (!Resolve(st, folder, &name, move, &placement)) return false;
    if (placement == Placement::Skip) {
      // A skipped item counts as one file done but adds no bytes.
      AddDone(0, 1);
      return true;
    }
    const std::string target = Join(folder, name);
    progress_.current = source;
    if (S_ISDIR(st.st_mode)) {
      if (placement == Placement::New) {
        // Writable by us while it fills; its own bits are set once its entries are in.
        if (::mkdir(target.c_str(), 0700) != 0) return Fail(LastError(target), target);
        made_.emplace_back(target, true);
      }
      syncFolders_.insert(folder);
      syncFolders_.insert(target);
      std::vector<std::string> names;
      if (const uint32_t error = ListNames(source, &names)) return Fail(error, source);
      // The folder counts as done before its children are copied.
      AddDone(0, 1);
      for (const std::string& child : names) {
        const std::string childPath = Join(source, child);
        struct stat childStat {};
        if (::lstat(childPath.c_str(), &childStat) != 0) return Fail(LastError(childPath), childPath);
        if (!CopyTree(childPath, childStat, target, child, move)) return false;
      }
      // Bits and times are set after the children, since adding entries changes a folder's times.
      if (placement == Placement::New) KeepAttributesAt(target, st, false);
      copied_.emplace_back(source, true);
      return true;
    }
    syncFolders_.insert(folder);
    const bool replace = placement == Placement::Replace;
    if (S_ISREG(st.st_mode)) {
      if (!CopyFileData(source, st, folder, &name, replace)) return false;
    } else if (S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode)) {
      if (!CopySpecial(source, st, folder, &name, replace)) return false;
    } else {
      // Any other kind of entry fails the whole operation rather than being left out quietly.
      return Fail(ERROR_NOT_SUPPORTED, source);  // sockets and devices stay where they are
    }
    copied_.emplace_back(source, false);
    AddDone(0, 1);
    return true;
  }

  // Renames the finished temporary file into place; a name taken meanwhile is numbered again when
  // numbering is on.
  bool PlaceTemporary(const std::string& temp, const std::string& folder, std::string* name,
                      bool isFolder, bool replace) {
    // Updates *name to the name finally used. A name taken with FOF_RENAMEONCOLLISION on moves to
    // the next free number; any other failure removes the temporary entry.
    for (;;) {
      const std::string target = Join(folder, *name);
      const int rc = replace ? ::rename(temp.c_str(), target.c_str()) : RenameNoReplace(temp, target);
      if (rc == 0) {
        // A file that replaced one the user agreed to overwrite is not undone: the old one is gone
        // already, and removing the complete new copy too would lose both.
        if (!replace) made_.emplace_back(target, false);
        return true;
      }
      const int err = errno;
      if (err == EEXIST && Flag(FOF_RENAMEONCOLLISION)) {
        *name = FreeName(folder, *name, isFolder);
        continue;
      }
      ::unlink(temp.c_str());
      return Fail(err == EEXIST ? ERROR_ALREADY_EXISTS : Win32FromErrno(err, target), target);
    }
  }

  bool CopyFileData(const std::string& source, const struct stat& st, const std::string& folder,
                    std::string* name, bool replace) {
    // O_NOFOLLOW refuses a link found in place of the file, reported as access denied.
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return Fail(errno == ELOOP ? ERROR_ACCESS_DENIED : LastError(source), source);
    const std::string temp = TemporaryName(folder);
    // O_EXCL with 0600 creates a new private file; the source's bits are applied only once its
    // data is in.
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
      const uint32_t error = LastError(folder);
      ::close(in);
      return Fail(error, Join(folder, *name));
    }
    bool ok = CopyBlocks(in, out, source, Join(folder, *name));
    if (ok) {
      KeepAttributes(out, st);
      // The data is synced before the rename, so the final name never points at unwritten data.
      if (::fsync(out) != 0) ok = Fail(LastError(), Join(folder, *name));
    }
    ::close(in);
    ::close(out);
    if (!ok) {
      ::unlink(temp.c_str());
      return false;
    }
    return PlaceTemporary(temp, folder, name, false, replace);
  }

  // Tries copy_file_range first and switches to read and write for the rest of this file when it
  // is not supported. Null offsets advance both files' positions, so the fallback continues where
  // the kernel copy stopped. Running out of space or quota is reported against the target.
  bool CopyBlocks(int in, int out, const std::string& source, const std::string& target) {
    bool kernelCopy = true;
    std::vector<uint8_t> buffer;
    for (;;) {
      if (Cancelled()) return false;
      ssize_t n = -1;
      if (kernelCopy) {
        n = ::copy_file_range(in, nullptr, out, nullptr, kBlock, 0);
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
          kernelCopy = false;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(LastError(), errno == ENOSPC || errno == EDQUOT ? target : source);
      } else {
        if (buffer.empty()) buffer.resize(kBlock);
        n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(LastError(), source);
        // write may take fewer bytes than asked, so the loop continues until the whole block is
        // out.
        for (ssize_t done = 0; done < n;) {
          const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) return Fail(LastError(), target);
          done += w;
        }
      }
      // A return of 0 means the end of the source; each block adds its bytes to progress.
      if (n == 0) return true;
      AddDone(uint64_t(n), 0);
    }
  }

  // Links keep their target text as it is; named pipes are made anew.
  bool CopySpecial(const std::string& source, const struct stat& st, const std::string& folder,
                   std::string* name, bool replace) {
    const std::string temp = TemporaryName(folder);
    if (S_ISLNK(st.st_mode)) {
      // Some file systems report no size for links; a link's text is never longer than a path.
      std::string text(std::max<size_t>(size_t(st.st_size), PATH_MAX) + 1, '\0');
      // readlink adds no terminating null and returns the length, which becomes the text size; a
      // reported size of 0 still gives a buffer of PATH_MAX + 1.
      const ssize_t n = ::readlink(source.c_str(), text.data(), text.size());
      if (n < 0) return Fail(LastError(source), source);
      text.resize(size_t(n));
      if (::symlink(text.c_str(), temp.c_str()) != 0) return Fail(LastError(folder), Join(folder, *name));
    } else if (::mkfifo(temp.c_str(), 0600) != 0) {
      return Fail(LastError(folder), Join(folder, *name));
    }
    // The fifo gets its bits here; for a link only owner and times apply.
    KeepAttributesAt(temp, st, S_ISLNK(st.st_mode));
    return PlaceTemporary(temp, folder, name, false, replace);
  }

  // Makes the copied entries durable before anything is removed from the source.
  bool SyncCopies() {
    for (const std::string& folder : syncFolders_) {
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return Fail(LastError(folder), folder);
      const int rc = ::fsync(fd);
      const int err = errno;
      ::close(fd);
      if (rc != 0 && err != EINVAL) return Fail(Win32FromErrno(err), folder);
    }
    syncFolders_.clear();
    return true;
  }

  // Takes back what a failed or cancelled move made at the destination.
  void UndoMade() {
    // Reverse order removes files before the folders that hold them; failures are ignored, and
    // rmdir leaves any folder that still holds something.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      if (it->second) ::rmdir(it->first.c_str());
      else ::unlink(it->first.c_str());
    }
    made_.clear();
  }

  // Removes the sources a move has copied. A folder that still holds something (an entry that was
  // skipped, or one written meanwhile) stays.
  bool RemoveCopiedSources() {
    for (const auto& [path, isFolder] : copied_) {
      // POSIX allows either ENOTEMPTY or EEXIST for a folder that is not empty.
      const int rc = isFolder ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
      if (rc != 0 && !(isFolder && (errno == ENOTEMPTY || errno == EEXIST))) {
        return Fail(LastError(path), path);
      }
    }
    copied_.clear();
    return true;
  }

  // Called after each item a copy or move finishes, so a later failure's UndoMade cannot take back
  // earlier items.
  void Forget() {
    made_.clear();
    copied_.clear();
  }

  // Moves within one file system by renaming; reports EXDEV through `crossDevice`.
  bool MoveByRename(const std::string& source, const struct stat& st, const std::string& folder,
                    std::string name, bool* crossDevice) {
    *crossDevice = false;
    if (Cancelled()) return false;
    // Another file system: no rename can do it, so ask nothing here (the copy asks).
    struct stat destination {};
    // If the destination is on another device, it returns at once, so no question is asked twice.
    if (::stat(folder.c_str(), &destination) == 0 && destination.st_dev != st.st_dev) {
      *crossDevice = true;
      return true;
    }
    Placement placement;
    if (!Resolve(st, folder, &name, true, &placement)) return false;
    progress_.current = source;
    if (placement == Placement::Skip) return true;
    // Merging moves children one by one into the existing folder, then removes the source folder;
    // it stays if skipped children remain.
    if (placement == Placement::Merge) {
      std::vector<std::string> names;
      if (const uint32_t error = ListNames(source, &names)) return Fail(error, source);
      const std::string target = Join(folder, name);
      for (const std::string& child : names) {
        const std::string childPath = Join(source, child);
        struct stat childStat {};
        if (::lstat(childPath.c_str(), &childStat) != 0) return Fail(LastError(childPath), childPath);
        if (!MoveByRename(childPath, childStat, target, child, crossDevice)) return false;
        if (*crossDevice) return true;
      }
      if (::rmdir(source.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST) {
        return Fail(LastError(source), source);
      }
      return true;
    }
    for (;;) {
      const std::string target = Join(folder, name);
      const int rc = placement == Placement::Replace ? ::rename(source.c_str(), target.c_str())
                                                     : RenameNoReplace(source, target);
      if (rc == 0) break;
      // EXDEV from rename itself also sends the item to the copy path.
      if (errno == EXDEV) {
        *crossDevice = true;
        return true;
      }
      if (errno == EEXIST && Flag(FOF_RENAMEONCOLLISION)) {
        name = FreeName(folder, name, S_ISDIR(st.st_mode));
        continue;
      }
      return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : LastError(source), source);
    }
    // Both the old and the new parent changed, so both are synced.
    syncFolders_.insert(folder);
    syncFolders_.insert(FolderOf(source));
    return true;
  }

  // A folder may not go into itself or below itself.
  bool NotIntoItself(const std::string& source, const struct stat& st, const std::string& folder) {
    // "/a" into "/a/b" is refused, while "/ab" is allowed because the prefix includes the slash.
    if (!S_ISDIR(st.st_mode)) return true;
    const std::string from = RealPath(source), to = RealPath(folder);
    if (!from.empty() && (to == from || to.starts_with(from + "/"))) {
      return Fail(ERROR_INVALID_PARAMETER, source);
    }
    return true;
  }

  FileOperationProgress& progress() { return progress_; }

 private:
  const FileOperation& op_;
  FileOperationProgress progress_;
  bool overwriteAll_ = false;
  std::map<std::string, Answer> overwriteAnswers_;
  std::vector<std::pair<std::string, bool>> made_;    // path, is a folder
  std::vector<std::pair<std::string, bool>> copied_;  // source path, is a folder
  std::set<std::string> syncFolders_;
};

FileOperation::FileOperation(uint32_t flags, FileOperationQuestions* questions)
    : flags_(flags), questions_(questions) {}

FileOperationResult FileOperation::Copy(const std::vector<std::string>& sources,
                                        const std::string& destinationFolder) {
  Run run(*this);
  const std::string folder = Trimmed(destinationFolder);
  for (const std::string& source : sources) {
    // Counting every source first makes a missing one fail before anything is written.
    if (!run.Count(Trimmed(source))) return run.result;
  }
  if (!run.DestinationReady(folder)) return run.result;
  for (const std::string& raw : sources) {
    const std::string source = Trimmed(raw);
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return run.Finish(LastError(source), source);
    if (!run.NotIntoItself(source, st, folder)) return run.result;
    run.Start(source);
    const bool ok = run.CopyTree(source, st, folder, BaseName(source), false);
    run.Forget();  // a copy keeps what it finished, as the desktop's copy does
    if (!ok || !run.SyncCopies()) return run.result;
  }
  return run.result;
}

FileOperationResult FileOperation::Move(const std::vector<std::string>& sources,
                                        const std::string& destinationFolder) {
  Run run(*this);
  const std::string folder = Trimmed(destinationFolder);
  // Each source's share of the totals, so a one-step rename can add its whole size: totals going
  // from 0/0 to 100/3 give (100, 3).
  std::vector<std::pair<uint64_t, uint32_t>> itemTotals;  // bytes, files of each source
  for (const std::string& source : sources) {
    const FileOperationProgress before = run.progress();
    if (!run.Count(Trimmed(source))) return run.result;
    itemTotals.emplace_back(run.progress().bytesTotal - before.bytesTotal,
                            run.progress().filesTotal - before.filesTotal);
  }
  if (!run.DestinationReady(folder)) return run.result;
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string source = Trimmed(sources[i]);
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return run.Finish(LastError(source), source);
    if (!run.NotIntoItself(source, st, folder)) return run.result;
    run.Start(source);
    bool crossDevice = false;
    if (!run.MoveByRename(source, st, folder, BaseName(source), &crossDevice)) return run.result;
    if (!crossDevice) {
      run.AddDone(itemTotals[i].first, itemTotals[i].second);  // renamed in one step
      if (!run.SyncCopies()) return run.result;
      continue;
    }
    // Across file systems: the whole item is copied and synced before any of the source goes.
    if (!run.CopyTree(source, st, folder, BaseName(source), true) || !run.SyncCopies()) {
      // The sources are untouched at this point, so removing what was made at the destination
      // returns to where the item began.
      run.UndoMade();
      return run.result;
    }
    if (!run.RemoveCopiedSources()) return run.result;
    const std::string sourceFolder = FolderOf(source);
    // Syncs the source's parent so the removals last.
    if (const int fd = ::open(sourceFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    run.Forget();
  }
  return run.result;
}

FileOperationResult FileOperation::Rename(const std::string& from, const std::string& to,
                                          std::string* renamedTo) {
  Run run(*this);
  const std::string source = Trimmed(from);
  const std::string target = Trimmed(to);
  const std::string folder = FolderOf(source);
  std::string name = BaseName(target);
  // The new path must lie in the source's folder, compared as strings after trimming.
  if (FolderOf(target) != folder || !ValidName(name)) return run.Finish(ERROR_INVALID_NAME, to);
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return run.Finish(LastError(source), source);
  // Reports the old path first, so an unchanged name reports itself.
  if (renamedTo != nullptr) *renamedTo = source;
  // The same path is a success that does nothing.
  if (source == target) return run.result;
  for (;;) {
    const std::string path = Join(folder, name);
    if (RenameNoReplace(source, path) == 0) {
      if (renamedTo != nullptr) *renamedTo = path;
      break;
    }
    if (errno != EEXIST) return run.Finish(LastError(source), source);
    if (!run.Flag(FOF_RENAMEONCOLLISION)) return run.Finish(ERROR_ALREADY_EXISTS, path);
    // Numbering starts at 2 and keeps the extension of a file.
    name = Run::FreeName(folder, name, S_ISDIR(st.st_mode));
  }
  if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return run.result;
}

FileOperationResult FileOperation::Delete(const std::vector<std::string>& paths) {
  Run run(*this);
  const bool toTrash = run.Flag(FOF_ALLOWUNDO);
  for (const std::string& raw : paths) {
    struct stat st {};
    const std::string path = Trimmed(raw);
    // Every path is checked before the question, so a missing one fails before anything is
    // deleted.
    if (::lstat(path.c_str(), &st) != 0) return run.Finish(LastError(path), path);
  }
  // An empty list succeeds without asking.
  if (paths.empty()) return run.result;
  run.progress().filesTotal = uint32_t(paths.size());
  // One question covers all items and names the first.
  const FileOperationQuestions::Asked asked{
      .question = Question::Delete, .path = Trimmed(paths.front()), .count = paths.size(), .toTrash = toTrash};
  const Answer answer = run.Ask(asked);
  if (answer == Answer::No) return run.Finish(ERROR_CANCELLED, asked.path);
  if (answer == Answer::Cancel) return run.result;
  for (const std::string& raw : paths) {
    const std::string path = Trimmed(raw);
    if (run.Cancelled()) return run.result;
    run.Start(path);
    bool forGood = !toTrash;
    if (toTrash) {
      if (const uint32_t error = MoveToTrash(path)) {
        const Answer a = run.Ask({.question = Question::DeleteForGood, .path = path, .error = error});
        if (a == Answer::Cancel) return run.result;
        // After a failed trash move, Cancel stops, No leaves the item, and Yes or YesToAll delete
        // it for good; either way it counts as done.
        forGood = a != Answer::No;
      }
    }
    if (forGood) {
      std::string failed;
      if (const uint32_t error = RemoveTree(path, &failed)) return run.Finish(error, failed);
    }
    run.AddDone(0, 1);
  }
  return run.result;
}

FileOperationResult FileOperation::NewFolder(const std::string& parent, const std::string& name,
                                             std::string* created) {
  Run run(*this);
  const std::string folder = Trimmed(parent);
  if (!ValidName(name)) return run.Finish(ERROR_INVALID_NAME, Join(folder, name));
  // The first try uses the name as given, then "name (2)", "name (3)" and so on, numbered at the
  // end as a folder. The loop ends on success or on any error but EEXIST.
  for (unsigned number = 1;; ++number) {
    const std::string path = Join(folder, number == 1 ? name : NumberedName(name, true, number));
    // The process umask reduces 0777 as usual.
    if (::mkdir(path.c_str(), 0777) == 0) {
      if (created != nullptr) *created = path;
      return run.result;
    }
    if (errno != EEXIST) return run.Finish(LastError(path), path);
  }
}

}  // namespace quillet::platform
