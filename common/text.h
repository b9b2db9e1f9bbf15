// Conversions between the UTF-16 text that records carry and the UTF-8 the Linux side uses.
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

}  // namespace quillet
