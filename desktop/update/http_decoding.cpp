/*
 * Undoes the body encodings named in a response header. DecodeBody picks the decoder by the
 * trimmed name, ignoring case. DecodeChunked depends on ParseChunkSize, which the response reader
 * also uses to find where a chunked body ends.
 */
#include "desktop/update/http_decoding.h"

#include "desktop/net/base64.h"
#include "common/text.h"
#include "desktop/net/header_list.h"

namespace quillet {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

std::optional<uint64_t> ParseChunkSize(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  uint64_t size = 0;
  size_t digits = 0;
  for (; i < line.size() && HexValue(line[i]) >= 0; ++i, ++digits) {
    // Checked before shifting: when any of the top four bits is set, one more hex digit would
    // overflow 64 bits. So 17 significant digits fail, while leading zeros, as in
    // "00000000000000001", still parse.
    if (size >> 60) return std::nullopt;
    size = (size << 4) | static_cast<uint64_t>(HexValue(line[i]));
  }
  if (digits == 0) return std::nullopt;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  // After the digits and blanks, only a ";" extension may follow: "1a;x" gives 26, and "1g" gives
  // nothing.
  if (i < line.size() && line[i] != ';') return std::nullopt;
  return size;
}

std::string DecodeChunked(std::string body) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t lineEnd = body.find("\r\n", pos);
    if (lineEnd == std::string::npos) return body;
    const auto size = ParseChunkSize(std::string_view(body).substr(pos, lineEnd - pos));
    if (!size) return body;
    // A zero-size chunk ends the body; any trailer lines after it are dropped.
    if (*size == 0) return out;
    const size_t dataStart = lineEnd + 2;
    if (*size > body.size() - dataStart) return body;
    out.append(body, dataStart, static_cast<size_t>(*size));
    pos = dataStart + static_cast<size_t>(*size);
    // A missing CRLF after a chunk's data is tolerated. Example: "3\r\nabc\r\n0\r\n\r\n" gives
    // "abc".
    if (body.compare(pos, 2, "\r\n") == 0) pos += 2;
  }
}

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      // "=\r\n" is a soft line break and vanishes; "=41" becomes "A"; an "=" not followed by two
      // hex digits is kept as it stands.
      if (text.substr(i + 1, 2) == "\r\n") {
        i += 2;
        continue;
      }
      if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
        out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string DecodeBody(std::string_view encoding, std::string body) {
  encoding = Trim(encoding);
  if (EqualsIgnoreCase(encoding, "chunked")) return DecodeChunked(std::move(body));
  if (EqualsIgnoreCase(encoding, "base64")) return Base64Decode(body);
  if (EqualsIgnoreCase(encoding, "quoted-printable")) return DecodeQuotedPrintable(body);
  return body;
}

}  // namespace quillet
