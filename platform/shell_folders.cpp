/*
 * Returns the application data folders after trying to create them; AppDataDir takes XDG_DATA_HOME
 * only when it is set, non-empty and absolute, and drops trailing slashes except a lone "/".
 */
#include "platform/shell_folders.h"

#include <cstdlib>

#include "platform/file.h"
#include "platform/paths.h"

namespace quillet::platform {

std::string AppDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string dir = (xdg && *xdg && !IsRelativePath(xdg)) ? std::string(xdg)
                                                          : JoinPath(HomeDir(), ".local/share");
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  CreateDirectories(dir);
  return dir;
}

std::string CommonAppDataDir() {
  const std::string dir = MachinePath("programdata");
  CreateDirectories(dir);
  return dir;
}

}  // namespace quillet::platform
