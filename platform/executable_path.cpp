/*
 * Reads the /proc/self/exe link and returns empty text when it fails or may be cut off.
 */
#include "platform/executable_path.h"

#include <unistd.h>

#include <climits>

namespace quillet::platform {

std::string ExecutablePath() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
  if (n <= 0 || size_t(n) >= sizeof exe) return "";
  return std::string(exe, size_t(n));
}

}  // namespace quillet::platform
