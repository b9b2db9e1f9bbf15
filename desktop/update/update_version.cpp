#include "desktop/update/update_version.h"

#include <algorithm>
#include <vector>

namespace quillet {
namespace {

// The parts without their leading zeros, or nothing when a part is empty or not all digits.
std::optional<std::vector<std::string_view>> VersionParts(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (part.empty()) return std::nullopt;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    while (part.size() > 1 && part.front() == '0') part.remove_prefix(1);
    parts.push_back(part);
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Two runs of digits without leading zeros: the longer is the larger, else the first digit
// that differs decides.
int CompareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

std::optional<int> CompareVersions(std::string_view a, std::string_view b) {
  const auto left = VersionParts(a);
  const auto right = VersionParts(b);
  if (!left || !right) return std::nullopt;
  const size_t count = std::max(left->size(), right->size());
  for (size_t i = 0; i < count; ++i) {
    const std::string_view x = i < left->size() ? (*left)[i] : "0";
    const std::string_view y = i < right->size() ? (*right)[i] : "0";
    if (const int order = CompareNumbers(x, y)) return order;
  }
  return 0;
}

}  // namespace quillet
