/*
 * Parses the leading signed decimal number of narrow or UTF-16 text, with one template serving
 * both overloads.
 */
#include "desktop/app/decimal_prefix.h"

namespace quillet {
namespace {

template <typename Char>
int32_t Convert(std::basic_string_view<Char> text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == Char(' ') || text[i] == Char('\t'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-'))) {
    negative = text[i] == Char('-');
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= Char('0') && text[i] <= Char('9'); ++i) {
    value = value * 10 + int64_t(text[i] - Char('0'));
    // Capping at 2^31 keeps long digit runs from overflowing while still letting "-2147483648"
    // reach INT32_MIN. "3000000000" comes out as INT32_MAX.
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) return int32_t(-value);
  return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

}  // namespace

int32_t DecimalPrefix(std::string_view text) { return Convert(text); }
int32_t DecimalPrefix(std::u16string_view text) { return Convert(text); }

}  // namespace quillet
