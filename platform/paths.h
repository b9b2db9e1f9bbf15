// Where things live: the program folder, the machine root and the per-user folders.
#pragma once

#include <string>

namespace quillet::platform {

// The folder of the running executable, or $QUILLET_PROGRAM_DIR when set. No trailing '/'.
// Empty when neither can be found.
std::string ProgramDir();

// $QUILLET_ROOT, default /var/lib/quillet; created on first use.
std::string MachineRoot();
// A path below the machine root, e.g. MachinePath("run/scm").
std::string MachinePath(const std::string& relative);
// The folder a vault drive's file system is mounted on: `drives/X` below the machine root, for
// the letter as given ('E' gives "drives/E").
std::string DriveRoot(char letter);

std::string HomeDir();
std::string CurrentDirectory();
std::string TempDir();  // $TEMP, else $TMPDIR, else /tmp

// "Relative" means "does not start with '/'".
inline bool IsRelativePath(const std::string& path) { return path.empty() || path[0] != '/'; }
// The folder part of a path (up to the last '/'), "/" for a top-level name.
std::string ParentPath(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace quillet::platform
