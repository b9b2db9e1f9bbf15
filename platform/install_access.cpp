/*
 * Walks up from the folder to its nearest existing ancestor and asks whether the effective user
 * may write and search it; the first path that exists decides the answer.
 */
#include "platform/install_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::platform {

bool CanWriteInFolder(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (;;) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      return S_ISDIR(st.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    }
    const size_t slash = path.find_last_of('/');
    // A relative path with no slash left, such as a missing "data", ends here as false.
    if (slash == std::string::npos) return false;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

}  // namespace quillet::platform
