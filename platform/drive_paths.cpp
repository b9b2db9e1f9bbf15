/*
 * Converts between drive-letter paths such as "Q:\Docs\a.txt" and native paths below the machine's
 * drive roots. Both directions split the rest into components and refuse empty, ".", ".." and
 * NUL-holding ones, so neither direction can yield a path that climbs out of the drive.
 */
#include "platform/drive_paths.h"

#include <vector>

#include "platform/paths.h"

namespace quillet::platform {
namespace {

std::optional<char> UpperLetter(char c) {
  if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return c;
  return std::nullopt;
}

bool Refused(std::string_view component) {
  return component.empty() || component == "." || component == ".." ||
         component.find('\0') != std::string_view::npos;
}

// The components of `rest` split at any of `separators`, a trailing separator ignored; nothing
// when one of them is refused.
std::optional<std::vector<std::string_view>> Components(std::string_view rest, std::string_view separators) {
  std::vector<std::string_view> parts;
  // Only one trailing separator is dropped: "a\\" becomes "a\", whose empty second part is refused
  // by the check at the loop's end.
  if (!rest.empty() && separators.find(rest.back()) != std::string_view::npos) rest.remove_suffix(1);
  while (!rest.empty()) {
    const size_t end = rest.find_first_of(separators);
    const std::string_view part = rest.substr(0, end);
    if (Refused(part)) return std::nullopt;
    parts.push_back(part);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
    if (rest.empty()) return std::nullopt;  // a second trailing separator: an empty component
  }
  return parts;
}

}  // namespace

std::optional<std::string> NativeDrivePath(std::string_view drivePath) {
  // "Q:" alone is accepted and, with no rest, maps to the drive root.
  if (drivePath.size() < 2 || drivePath[1] != ':') return std::nullopt;
  const std::optional<char> letter = UpperLetter(drivePath[0]);
  if (!letter) return std::nullopt;
  std::string_view rest = drivePath.substr(2);
  if (!rest.empty()) {
    if (rest[0] != '\\' && rest[0] != '/') return std::nullopt;  // "Q:folder" is relative to a drive's cwd
    rest.remove_prefix(1);
  }
  // Both separators split here, so "Q:\Docs/a.txt" becomes {Docs, a.txt} and then DriveRoot('Q') +
  // "/Docs/a.txt".
  const auto parts = Components(rest, "\\/");
  if (!parts) return std::nullopt;
  std::string native = DriveRoot(*letter);
  for (std::string_view part : *parts) {
    native += '/';
    native += part;
  }
  return native;
}

std::optional<std::string> DriveRootPath(std::string_view nativePath) {
  const std::string drives = MachinePath("drives") + "/";
  // Accepts only paths starting with the drives folder and a slash, so a sibling name that merely
  // begins with "drives" does not match.
  if (nativePath.substr(0, drives.size()) != drives) return std::nullopt;
  std::string_view rest = nativePath.substr(drives.size());
  if (rest.empty()) return std::nullopt;
  // A lower-case folder letter maps to upper case: "drives/q/Docs" gives "Q:\Docs".
  const std::optional<char> letter = UpperLetter(rest[0]);
  if (!letter) return std::nullopt;
  rest.remove_prefix(1);
  if (!rest.empty()) {
    if (rest[0] != '/') return std::nullopt;  // "drives/QX" is no drive's folder
    rest.remove_prefix(1);
  }
  const auto parts = Components(rest, "/");
  if (!parts) return std::nullopt;
  std::string path{*letter, ':', '\\'};
  for (size_t i = 0; i < parts->size(); ++i) {
    // A native name holding a backslash has no drive-path form, since the backslash would read
    // back as a separator.
    if ((*parts)[i].find('\\') != std::string_view::npos) return std::nullopt;
    if (i > 0) path += '\\';
    path += (*parts)[i];
  }
  return path;
}

bool IsDriveRootPath(std::string_view drivePath) {
  // Checks the shape "X:\" only; the first character is not tested to be a letter.
  return drivePath.size() == 3 && drivePath[1] == ':' && drivePath[2] == '\\';
}

}  // namespace quillet::platform
