/*
 * Converts between UTF-8 and UTF-16 on top of the strict codec, turning each malformed sequence or
 * lone surrogate into U+FFFD. Passwords are mapped to their 8-bit form through UTF-16.
 */
#include "common/text.h"

#include "common/utf8.h"

namespace quillet {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i`, advancing it; malformed input yields U+FFFD.
char32_t DecodeLenient(std::string_view s, size_t& i) {
  const Utf8Unit unit = DecodeUtf8(s, i);
  i += unit.length;
  return unit.valid ? unit.codePoint : kReplacement;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = DecodeLenient(utf8, i);
    // A supplementary code point becomes a surrogate pair: U+1F600 gives 0xF600, then 0xD83D and
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 | (cp >> 10));
      out += char16_t(0xDC00 | (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    EncodeUtf8(cp, out);
  }
  return out;
}

std::optional<std::string> PasswordTo8Bit(std::u16string_view password) {
  std::string out;
  out.reserve(password.size());
  for (char16_t unit : password) {
    // One unit above U+00FF refuses the whole password rather than dropping that unit.
    if (unit > 0xFF) return std::nullopt;
    out += static_cast<char>(unit);
  }
  return out;
}

std::optional<std::string> Utf8PasswordTo8Bit(std::string_view password) {
  // Malformed UTF-8 becomes U+FFFD on the way, which is above U+00FF, so such a password is
  // refused too.
  return PasswordTo8Bit(Utf8ToUtf16(password));
}

}  // namespace quillet
