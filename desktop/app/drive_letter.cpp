/*
 * Parses drive-letter text and single characters at run time into DriveLetter. It uses the private
 * checked constructor because the public one accepts only compile-time literals.
 */
#include "desktop/app/drive_letter.h"

#include "platform/paths.h"

namespace quillet {
namespace {

template <typename Char>
std::optional<DriveLetter> ParseText(std::basic_string_view<Char> text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  if (text.size() >= 2 && text[1] != Char(':')) return std::nullopt;
  if (text.size() == 3 && text[2] != Char('\\')) return std::nullopt;
  // The unsigned cast keeps a byte such as 0xC1 from sign-extending. Any non-letter, including the
  // "1" of "1:", is then refused by FromChar.
  return DriveLetter::FromChar(char16_t(std::make_unsigned_t<Char>(text[0])));
}

}  // namespace

std::optional<DriveLetter> DriveLetter::Parse(std::string_view text) { return ParseText(text); }

std::optional<DriveLetter> DriveLetter::Parse(std::u16string_view text) { return ParseText(text); }

std::optional<DriveLetter> DriveLetter::FromChar(char16_t letter) {
  const char16_t upper = Upper(letter);
  if (upper == 0) return std::nullopt;
  return DriveLetter(upper, Checked{});
}

std::string DriveLetter::NativeRoot() const { return platform::DriveRoot(ascii()); }

}  // namespace quillet
