/*
 * Renders a tree of MIME parts recursively. Each part writes its headers, a blank line and its
 * body. When its Content-Type carries a boundary, it then writes each subpart between boundary
 * lines.
 */
#include "desktop/mail/mime_part.h"

#include "common/text.h"
#include "desktop/net/base64.h"

namespace quillet {
namespace {

size_t FindIgnoreCase(const std::string& text, std::string_view what) {
  if (what.size() > text.size()) return std::string::npos;
  for (size_t i = 0; i + what.size() <= text.size(); ++i) {
    if (EqualsIgnoreCase(std::string_view(text).substr(i, what.size()), what)) return i;
  }
  return std::string::npos;
}

}  // namespace

std::string MimePart::Boundary() const {
  const std::string* type = headers.Find("Content-Type");
  if (type == nullptr) return {};
  const size_t at = FindIgnoreCase(*type, "boundary=");
  if (at == std::string::npos) return {};
  // Skips the 9 characters of "boundary=". A quoted value runs to the closing quote, or to the end
  // if there is none. A bare value stops at ";", space, tab, CR or LF. Both boundary="ab" and
  // boundary=ab give "ab".
  size_t begin = at + 9;
  size_t end;
  if (begin < type->size() && (*type)[begin] == '"') {
    ++begin;
    end = type->find('"', begin);
  } else {
    end = type->find_first_of("; \t\r\n", begin);
  }
  if (end == std::string::npos) end = type->size();
  return type->substr(begin, end - begin);
}

void MimePart::RenderTo(std::string* out) const {
  for (const auto& [name, value] : headers.Entries()) {
    out->append(name).append(": ").append(value).append("\r\n");
  }
  out->append("\r\n");
  const std::string* encoding = headers.Find("Content-Transfer-Encoding");
  if (encoding != nullptr && EqualsIgnoreCase(*encoding, "base64")) {
    out->append(Base64EncodeLines(body));
  } else {
    out->append(body);
  }
  const std::string boundary = Boundary();
  if (boundary.empty() || subparts.empty()) return;
  // With boundary b and two subparts, the body is followed by "\r\n--b\r\n", part one,
  // "\r\n--b\r\n", part two, "\r\n--b--\r\n". The trailing "--" closes the multipart.
  out->append("\r\n--").append(boundary).append("\r\n");
  for (size_t i = 0; i < subparts.size(); ++i) {
    subparts[i].RenderTo(out);
    out->append("\r\n--").append(boundary);
    if (i + 1 == subparts.size()) out->append("--");
    out->append("\r\n");
  }
}

std::string MimePart::Render() const {
  std::string out;
  RenderTo(&out);
  return out;
}

}  // namespace quillet
