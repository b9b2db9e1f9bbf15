/*
 * Base64 encoding and decoding over the standard alphabet. EncodeGroup turns up to three bytes
 * into four characters, padding with "=". The line encoder breaks after every 57 bytes, and the
 * decoder looks characters up in a 256-entry table built at compile time.
 */
#include "desktop/net/base64.h"

#include <array>

namespace quillet {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kBytesPerLine = 57;  // 76 characters

void EncodeGroup(const uint8_t* p, size_t n, std::string* out) {
  // Missing bytes count as zero and their characters become "=". One byte "M" gives "TQ==", and
  // two bytes end in one "=".
  const uint32_t v = (uint32_t{p[0]} << 16) | (n > 1 ? uint32_t{p[1]} << 8 : 0) | (n > 2 ? p[2] : 0);
  out->push_back(kAlphabet[(v >> 18) & 63]);
  out->push_back(kAlphabet[(v >> 12) & 63]);
  out->push_back(n > 1 ? kAlphabet[(v >> 6) & 63] : '=');
  out->push_back(n > 2 ? kAlphabet[v & 63] : '=');
}

void EncodeRun(const uint8_t* p, size_t n, std::string* out) {
  for (size_t i = 0; i < n; i += 3) EncodeGroup(p + i, n - i < 3 ? n - i : 3, out);
}

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kDecode = MakeDecodeTable();

}  // namespace

std::string Base64EncodeLines(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() / 57 * 78 + 80);
  for (size_t offset = 0; offset < bytes.size(); offset += kBytesPerLine) {
    const size_t n = bytes.size() - offset < kBytesPerLine ? bytes.size() - offset : kBytesPerLine;
    EncodeRun(bytes.data() + offset, n, &out);
    // Only full 57-byte lines get CR LF. So a short last line has none, 114 bytes end with CR LF,
    // and empty input gives an empty string.
    if (n == kBytesPerLine) out += "\r\n";
  }
  return out;
}

std::string Base64EncodeLines(std::string_view bytes) {
  return Base64EncodeLines(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string Base64EncodeLine(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  EncodeRun(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out);
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int8_t v = kDecode[static_cast<uint8_t>(c)];
    // Characters outside the alphabet, "=", CR and LF among them, are skipped, so padding and line
    // breaks need no handling.
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>((bits >> 16) & 0xFF));
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
      out.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
      count = 0;
    }
  }
  // For leftovers after the last full group, two characters give one byte ("TQ==" gives "M") and
  // three give two bytes. A single leftover character is dropped.
  if (count == 2) out.push_back(static_cast<char>((bits >> 4) & 0xFF));
  if (count == 3) {
    out.push_back(static_cast<char>((bits >> 10) & 0xFF));
    out.push_back(static_cast<char>((bits >> 2) & 0xFF));
  }
  return out;
}

}  // namespace quillet
