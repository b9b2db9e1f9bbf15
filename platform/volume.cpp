#include "platform/volume.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/text.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace quillet::platform {
namespace {

// Mount points in /proc/self/mountinfo escape space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string digits = text.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out.push_back(char(std::strtol(digits.c_str(), nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The folder with symbolic links and dot entries resolved, so it compares with mountinfo's text.
std::string CanonicalFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) return {};
  return resolved;
}

}  // namespace

bool IsMountPoint(const std::string& folder) {
  // Read from the mount table rather than by stat, which a FUSE file system of another user
  // refuses even to root.
  const std::string wanted = CanonicalFolder(folder);
  if (wanted.empty()) return false;
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
    if (Unescape(mountPoint) == wanted) return true;
  }
  return false;
}

uint32_t Volume::Open(char16_t letter) {
  letter = AsciiUpper(letter);
  if (letter < u'A' || letter > u'Z') return ERROR_INVALID_NAME;
  root_ = DriveRoot(char(letter));
  return ERROR_SUCCESS;
}

uint32_t Volume::Lock() {
  if (root_.empty()) return ERROR_INVALID_HANDLE;
  if (!IsMountPoint(root_)) return ERROR_SUCCESS;
  const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError(root_);
  const uint32_t error = ::syncfs(fd) == 0 ? ERROR_SUCCESS : LastError();
  ::close(fd);
  return error;
}

uint32_t Volume::Dismount() {
  if (root_.empty()) return ERROR_INVALID_HANDLE;
  // Mounts may be stacked on the root; detach them all.
  for (int i = 0; i < 16 && IsMountPoint(root_); ++i) {
    if (::umount2(root_.c_str(), MNT_DETACH) != 0) {
      if (errno == EINVAL) break;  // gone meanwhile
      return LastError(root_);
    }
  }
  return IsMountPoint(root_) ? ERROR_GEN_FAILURE : ERROR_SUCCESS;
}

}  // namespace quillet::platform
