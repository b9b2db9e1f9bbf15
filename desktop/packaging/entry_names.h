// Turning a stored entry path into a path that stays inside the extraction folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// The entry's path as UTF-8 components below the extraction folder, or nothing when the path
// could leave that folder or name something odd: a leading separator, an empty component
// (doubled or trailing separator), "." or "..". Both '\' (what writers use) and '/' separate.
std::optional<std::vector<std::string>> ConfinedEntryPath(std::u16string_view path);

// The stored path for messages: '/' between components, control characters shown as '?'.
std::string DisplayEntryPath(std::u16string_view path);

}  // namespace quillet
