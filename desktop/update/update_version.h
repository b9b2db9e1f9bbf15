// Version texts compared as versions: "2.10" is newer than "2.9", "1.2" and "1.2.0" are the same.
#pragma once

#include <optional>
#include <string_view>

namespace quillet {

// Below 0 when `a` is older than `b`, 0 when they are the same version, above 0 when newer.
// Both are numbers separated by '.'; each part is compared as a number (leading zeros do not
// count, parts of any length), and missing trailing parts count as 0. Nothing when either text
// is not such a version.
std::optional<int> CompareVersions(std::string_view a, std::string_view b);

}  // namespace quillet
