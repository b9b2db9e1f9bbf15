/*
 * Reads the mount table from /proc/self/mountinfo and the kernel's file system list from
 * /proc/filesystems, and wraps mount, umount2, rmdir and syncfs, turning failures into Win32 codes
 * through LastError. MountsAtOrBelow filters ListMounts by path and reverses it, so nested mounts
 * come before the ones they sit on.
 */
#include "platform/mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/error.h"

namespace quillet::platform {
namespace {

// The mount table escapes space, tab, newline and backslash as three octal digits.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash followed by a digit and two more characters is read as three octal digits, e.g.
    // "/mnt/my\040disk" becomes "/mnt/my disk".
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
      out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool AtOrBelow(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<MountEntry> ListMounts() {
  std::vector<MountEntry> mounts;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional fields...] - type source super
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint, options, field;
    // The first six fields are positional; the optional fields vary in number, so the loop below
    // skips words up to "-", after which the type and source follow.
    fields >> id >> parent >> device >> root >> mountPoint >> options;
    while (fields >> field && field != "-") {
    }
    MountEntry entry;
    std::string source;
    fields >> entry.type >> source;
    entry.mountPoint = Unescape(mountPoint);
    entry.source = Unescape(source);
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

std::vector<MountEntry> MountsAtOrBelow(const std::string& folder) {
  std::vector<MountEntry> found;
  for (MountEntry& m : ListMounts()) {
    if (AtOrBelow(m.mountPoint, folder)) found.push_back(std::move(m));
  }
  // Mountinfo lists parents first, so the reversal puts /mnt/a/b before /mnt/a, the order in which
  // they can be unmounted.
  std::reverse(found.begin(), found.end());
  return found;
}

uint32_t MountFileSystem(const std::string& source, const std::string& target,
                         const std::string& type, const std::string& options) {
  // Every mount gets MS_NOSUID and MS_NODEV; empty options pass null, so the file system gets no
  // option data.
  if (::mount(source.c_str(), target.c_str(), type.c_str(), MS_NOSUID | MS_NODEV,
              options.empty() ? nullptr : options.c_str()) != 0) {
    return LastError(target);
  }
  return ERROR_SUCCESS;
}

uint32_t UnmountFileSystem(const std::string& target, UnmountMode mode) {
  // UMOUNT_NOFOLLOW refuses a target that is a symbolic link; MNT_DETACH makes the unmount lazy.
  const int flags = UMOUNT_NOFOLLOW | (mode == UnmountMode::Detach ? MNT_DETACH : 0);
  if (::umount2(target.c_str(), flags) != 0) return LastError(target);
  return ERROR_SUCCESS;
}

bool KernelHasFileSystem(const std::string& type) {
  std::ifstream in("/proc/filesystems");
  std::string line;
  while (std::getline(in, line)) {
    // "nodev\tfuse" or "\text4"
    const size_t tab = line.find('\t');
    // Each line is an optional nodev flag, a tab and the name, so the text after the tab must
    // equal the type exactly: "fuse" does not match "fuseblk".
    if (tab != std::string::npos && line.substr(tab + 1) == type) return true;
  }
  return false;
}

uint32_t RemoveEmptyDirectory(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return LastError(path);
  return ERROR_SUCCESS;
}

uint32_t SyncFileSystem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError(path);
  // syncfs flushes the whole file system holding the opened path, not just that path.
  const int rc = ::syncfs(fd);
  const uint32_t error = rc == 0 ? ERROR_SUCCESS : LastError(path);
  ::close(fd);
  return error;
}

}  // namespace quillet::platform
