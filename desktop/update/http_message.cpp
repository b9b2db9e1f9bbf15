/*
 * Builds the text the update client sends. Target appends the form-encoded query to the path, and
 * Text adds the request line, the header fields and, for POST only, the body.
 */
#include "desktop/update/http_message.h"

#include <cstdio>

#include "common/text.h"
#include "desktop/net/header_list.h"

namespace quillet {
namespace {

bool NeedsEscape(uint8_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x21 && c <= 0x26) || c == 0x2B || c == 0x2C || c == 0x2F ||
         (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x5E) || c == 0x60 || c == 0x7B ||
         c == 0x7D || c == 0x7E;
}

// Browser-like values; the update server only needs a well-formed request.
constexpr char kUserAgent[] = "Mozilla/5.0 (compatible; Cofferdesk)";

}  // namespace

std::string EncodeQueryComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    // Example: "a b/c" becomes "a+b%2fc"; the escape digits are lower case.
    if (c == ' ') {
      out += '+';
    } else if (NeedsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string HttpRequest::Target() const {
  std::string target = path_;
  for (size_t i = 0; i < parameters_.size(); ++i) {
    // Example: path "/check" with parameters (v, 1) and (os, x) gives "/check?v=1&os=x".
    target += i == 0 ? '?' : '&';
    target += EncodeQueryComponent(parameters_[i].first);
    target += '=';
    target += EncodeQueryComponent(parameters_[i].second);
  }
  return target;
}

std::string HttpRequest::Text(const std::string& server, uint16_t port) const {
  std::string text = method_ + " " + Target() + (version < 1.1 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
  HeaderList fields;
  if (defaultHeaders_) {
    // The port is left out of Host only when it is 80.
    fields.Set("Host", port == 80 ? server : server + ":" + std::to_string(port));
    fields.Set("User-Agent", kUserAgent);
    fields.Set("Accept", "*/*");
    // The client decodes no compressed content, so it asks for none.
    fields.Set("Accept-Encoding", "identity");
    // The response is read to its end; the connection serves one request.
    fields.Set("Connection", "close");
  }
  for (const auto& [name, value] : headers.Entries()) {
    // A caller's Content-Length is dropped, because the value is always computed below.
    if (!EqualsIgnoreCase(name, "Content-Length")) fields.Set(name, value);
  }
  const bool post = EqualsIgnoreCase(method_, "post");
  // The method is compared ignoring case, so "POST" counts. Example: a POST with body "a=1" sends
  // Content-Length 3; any other method sends 0 and no body, even if one was set.
  fields.Set("Content-Length", post ? std::to_string(body.size()) : "0");
  for (const auto& [name, value] : fields.Entries()) text += name + ": " + value + "\r\n";
  text += "\r\n";
  if (post) text += body;
  return text;
}

}  // namespace quillet
