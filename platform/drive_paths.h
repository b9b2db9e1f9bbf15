// The one translation between the system's drive-root paths ("Q:\folder\file", "Q:\") and the
// native paths of the drives' folders below the machine root (`drives/Q/folder/file`,
// platform::DriveRoot). The vault tree and the file list keep drive-root paths; whatever touches
// the files goes through here.
//
// Both directions take the letter in either case and give it in upper case, ignore a trailing
// separator beyond the root, and refuse what could name anything outside the drive's folder:
// "." and ".." components, empty components ("Q:\a\\b"), NUL characters, and, going back, names
// holding '\' (a Linux name may; as a drive path it would read as two components).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::platform {

// "Q:\a\b" (either separator after the drive) -> "<root>/drives/Q/a/b"; "Q:\" and "Q:" ->
// "<root>/drives/Q". Nothing for text that is no drive-root path or that is refused.
std::optional<std::string> NativeDrivePath(std::string_view drivePath);

// "<root>/drives/Q/a/b" -> "Q:\a\b"; "<root>/drives/Q" (with or without '/') -> "Q:\". Nothing
// for a path outside the drives' folder or that is refused.
std::optional<std::string> DriveRootPath(std::string_view nativePath);

// Whether the drive-root path is a drive root ("Q:\": three characters, ':' second, '\' third).
bool IsDriveRootPath(std::string_view drivePath);

}  // namespace quillet::platform
