/*
 * Draws bytes from getrandom(2), makes version 4 GUIDs from them, and converts GUIDs to and from
 * the braced text form, with a table that maps text positions onto the stored little-endian
 * fields.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace quillet::platform {

void FillRandom(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked, so the loop carries on from `done`. A signal
    // retries the call.
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    done += size_t(n);
  }
}

Guid NewGuid() {
  Guid guid;
  FillRandom(guid.bytes);
  // Byte 7 is the high byte of Data3, so its high nibble is the first digit of the third group,
  // which reads '4'.
  guid.bytes[7] = uint8_t((guid.bytes[7] & 0x0F) | 0x40);  // version 4, high nibble of Data3
  guid.bytes[8] = uint8_t((guid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return guid;
}

namespace {

// Byte order of the text: Data1, Data2 and Data3 are printed as numbers from little-endian
// fields, Data4 as its bytes.
constexpr int kTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
// Dashes before text bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
constexpr bool DashBefore(int i) { return i == 4 || i == 6 || i == 8 || i == 10; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string GuidToString(const Guid& guid) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    if (DashBefore(i)) text += '-';
    // A Data1 of 0x12345678, stored as 78 56 34 12, prints as "12345678" through the order 3, 2,
    // 1, 0.
    const uint8_t b = guid.bytes[kTextOrder[i]];
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text + "}";
}

std::optional<Guid> GuidFromString(std::string_view text) {
  // 38 characters are 2 braces, 32 hex digits and 4 dashes.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  Guid guid;
  size_t pos = 1;
  for (int i = 0; i < 16; ++i) {
    if (DashBefore(i) && text[pos++] != '-') return std::nullopt;
    const int hi = HexValue(text[pos]);
    const int lo = HexValue(text[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    guid.bytes[kTextOrder[i]] = uint8_t(hi << 4 | lo);
    pos += 2;
  }
  return guid;
}

}  // namespace quillet::platform
