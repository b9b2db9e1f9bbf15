// Conversions between the UTF-16 text that records carry and the UTF-8 the Linux side uses, and
// the ASCII case folding of names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// Invalid sequences become U+FFFD, so a damaged record still reads as text.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The 8-bit form of a password: each UTF-16 unit up to U+00FF becomes that byte. Text with a
// unit above U+00FF has no 8-bit form and yields nothing.
std::optional<std::string> PasswordTo8Bit(std::u16string_view password);

// A UTF-8 password as typed on a terminal, through its UTF-16 form.
std::optional<std::string> Utf8PasswordTo8Bit(std::string_view password);

// Names the system compares without case (drive letters, service, registry and setting names,
// mail and HTTP header fields) fold only A..Z and a..z, whatever the locale; every other unit,
// UTF-8 bytes included, compares as it is.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
constexpr char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }
constexpr char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace quillet
