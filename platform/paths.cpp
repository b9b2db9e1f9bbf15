/*
 * Finds the program's standard folders from environment variables, with fixed fallbacks, and
 * handles '/'-separated paths as plain strings without touching the file system.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/file.h"

namespace quillet::platform {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one both come back as "", and callers treat them the same.
  return value ? value : "";
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string ProgramDir() {
  if (std::string dir = Env("QUILLET_PROGRAM_DIR"); !dir.empty()) return WithoutTrailingSlash(dir);
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
  // readlink does not add a NUL terminator, and a result that fills the whole buffer may be
  // truncated, so it gives "".
  if (n <= 0 || size_t(n) >= sizeof exe) return "";
  // "/opt/q/bin/quillet" gives "/opt/q/bin".
  return ParentPath(std::string(exe, size_t(n)));
}

std::string MachineRoot() {
  std::string root = Env("QUILLET_ROOT");
  root = root.empty() ? "/var/lib/quillet" : WithoutTrailingSlash(root);
  // The folder is made on every call; its error is not checked, so the path is returned either
  // way.
  CreateDirectories(root);
  return root;
}

std::string MachinePath(const std::string& relative) { return JoinPath(MachineRoot(), relative); }

std::string DriveRoot(char letter) { return MachinePath(std::string("drives/") + letter); }

std::string HomeDir() {
  if (std::string home = Env("HOME"); !home.empty()) return home;
  // Without HOME, the passwd entry of the real user id is used.
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_dir;
  return "/";
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

std::string TempDir() {
  for (const char* name : {"TEMP", "TMPDIR"}) {
    if (std::string dir = Env(name); !dir.empty()) return WithoutTrailingSlash(dir);
  }
  return "/tmp";
}

std::string ParentPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // Examples: "a" gives ".", "/a" gives "/", "/a/b/" gives "/a/b".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // No second '/' is added after a folder that already ends in one.
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace quillet::platform
