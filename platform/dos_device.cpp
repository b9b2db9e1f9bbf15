/*
 * Defines, queries and removes DOS device names as symbolic links under the machine root's
 * dosdevices folder. Names are checked, then mapped to a lower-case link path, so names differing
 * only in ASCII case share one link. Definitions are swapped in with an atomic rename.
 */
#include "platform/dos_device.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/text.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/random.h"

namespace quillet::platform {
namespace {

bool ValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::string LinkPath(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = AsciiLower(c);
  return JoinPath(DosDevicesFolder(), lower);
}

}  // namespace

std::string DosDevicesFolder() { return MachinePath("dosdevices"); }

bool QueryDosDevice(const std::string& name, std::string* target) {
  if (!ValidName(name)) return false;
  char text[PATH_MAX];
  const ssize_t n = ::readlink(LinkPath(name).c_str(), text, sizeof text);
  // readlink does not add a NUL, and a result filling the whole buffer may be cut, so it counts as
  // undefined.
  if (n < 0 || size_t(n) >= sizeof text) return false;
  // A null `target` makes this a plain test of whether the name is defined.
  if (target) target->assign(text, size_t(n));
  return true;
}

uint32_t DefineDosDevice(const std::string& name, const std::string& target) {
  if (!ValidName(name) || target.empty() || target.find('\0') != std::string::npos)
    return ERROR_INVALID_PARAMETER;
  if (const uint32_t error = CreateDirectories(DosDevicesFolder())) return error;
  // Made under a temporary name and renamed over, so a reader sees the old or the new
  // definition, never none.
  const std::string path = LinkPath(name);
  // The random suffix keeps callers defining the same name at once from colliding on one temporary
  // link.
  const std::string temporary = path + ".tmp-" + GuidToString(NewGuid());
  if (::symlink(target.c_str(), temporary.c_str()) != 0) return LastError(temporary);
  // rename replaces an existing link in one step; on failure the temporary link is removed so none
  // is left behind.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const uint32_t error = LastError(path);
    ::unlink(temporary.c_str());
    return error;
  }
  return ERROR_SUCCESS;
}

uint32_t RemoveDosDevice(const std::string& name) {
  if (!ValidName(name)) return ERROR_INVALID_PARAMETER;
  const std::string path = LinkPath(name);
  // unlink removes only the link, never what its target names.
  if (::unlink(path.c_str()) != 0) return LastError(path);
  return ERROR_SUCCESS;
}

}  // namespace quillet::platform
