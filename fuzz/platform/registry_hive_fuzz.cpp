// Feeds arbitrary text to the registry hive reader. A hive it takes must write back to text that
// reads again as the same hive: the second writing equals the first, so a hive that loads is never
// changed or refused by the next rewrite. The string values' UTF-8 and UTF-16LE forms must convert
// back to what they came from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/registry_hive.h"

namespace detail = quillet::platform::registry_detail;

namespace {

void CheckConversions(std::string_view bytes) {
  std::vector<uint8_t> utf16;
  if (detail::Utf8ToUtf16Le(bytes, &utf16)) {
    std::string back;
    if (!detail::Utf16LeToUtf8(utf16.data(), utf16.size() / 2, &back) || back != bytes) __builtin_trap();
  }
  const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
  std::string text;
  if (detail::Utf16LeToUtf8(raw, bytes.size() / 2, &text)) {
    std::vector<uint8_t> again;
    if (!detail::Utf8ToUtf16Le(text, &again) || again.size() != bytes.size() / 2 * 2 ||
        !std::equal(again.begin(), again.end(), raw)) {
      __builtin_trap();
    }
  }
  // The lenient reading takes anything and gives well-formed text.
  if (!detail::Utf16LeToUtf8(raw, bytes.size() / 2, &text, true)) __builtin_trap();
  if (!detail::Utf8ToUtf16Le(text, &utf16)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  detail::HiveTree tree;
  size_t line = 0;
  if (detail::HiveTree::Parse(text, &tree, &line) == quillet::platform::ERROR_SUCCESS) {
    const std::string written = tree.Serialize();
    detail::HiveTree again;
    if (detail::HiveTree::Parse(written, &again, &line) != quillet::platform::ERROR_SUCCESS) __builtin_trap();
    if (again.Serialize() != written) __builtin_trap();
  } else if (line == 0) {
    __builtin_trap();  // a refusal always names the line
  }
  CheckConversions(text);
  return 0;
}
