/*
 * Reads one HTTP response from a TCP connection. ReadHttpResponse gathers bytes up to the blank
 * line that ends the header block, parses it with ParseHttpHeader and skips "100" interim
 * responses. It then reads the body by chunked framing, by Content-Length or until the server
 * closes, reporting progress after each piece, and finally undoes the transfer and content
 * encodings. The limits come from the caller's HttpLimits, and each failure leaves a reason in
 * `error`.
 */
#include "desktop/update/http_response_reader.h"

#include <algorithm>
#include <charconv>

#include "common/text.h"
#include "desktop/update/http_decoding.h"

namespace quillet {
namespace {

// A chunk-size or trailer line that still has no CRLF after this many bytes is treated as
// malformed rather than waited for.
constexpr size_t kMaxChunkLine = 4096;
constexpr char kStatusCancelled[] = "The transfer was cancelled";

std::string_view TrimBlanks(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

bool ParseStatusLine(std::string_view line, HttpResponse* response) {
  if (line.substr(0, 5) != "HTTP/") return false;
  line.remove_prefix(5);
  const size_t versionEnd = line.find_first_of(" \t");
  if (versionEnd == std::string_view::npos) return false;
  double version = 0;
  const std::string_view versionText = line.substr(0, versionEnd);
  auto [p, ec] = std::from_chars(versionText.data(), versionText.data() + versionText.size(), version);
  // The version must be a single number token such as "1.1"; "1.1x" fails.
  if (ec != std::errc() || p != versionText.data() + versionText.size()) return false;
  line = line.substr(versionEnd);
  line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
  unsigned code = 0;
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
    code = code * 10 + static_cast<unsigned>(line[digits] - '0');
    if (++digits > 3) return false;
  }
  // Exactly three digits: "HTTP/1.1 200 OK" gives 200, while "20" or "2000" fails. Any text after
  // the code must be separated from it by a blank.
  if (digits != 3) return false;
  line.remove_prefix(digits);
  if (!line.empty() && line[0] != ' ' && line[0] != '\t') return false;
  response->version = version;
  response->statusCode = code;
  response->reason = std::string(TrimBlanks(line).substr(0, kMaxHeaderText));
  return true;
}

// Follows chunked framing as bytes arrive, to know where the body ends: after the chunk of size
// 0 and its trailer lines, at the empty line.
class ChunkScanner {
 public:
  enum class State { NeedMore, Complete, Malformed };

  State Scan(const std::string& data, uint64_t maxBody) {
    for (;;) {
      if (inTrailer_) {
        const size_t end = data.find("\r\n", pos_);
        // Without a complete line, keep waiting unless the unread part already exceeds
        // kMaxChunkLine.
        if (end == std::string::npos) return LineTooLong(data) ? State::Malformed : State::NeedMore;
        const bool empty = end == pos_;
        pos_ = end + 2;
        if (empty) {
          end_ = pos_;
          return State::Complete;
        }
        continue;
      }
      const size_t end = data.find("\r\n", pos_);
      if (end == std::string::npos) return LineTooLong(data) ? State::Malformed : State::NeedMore;
      const auto size = ParseChunkSize(std::string_view(data).substr(pos_, end - pos_));
      if (!size) return State::Malformed;
      if (*size == 0) {
        inTrailer_ = true;
        pos_ = end + 2;
        continue;
      }
      // payload_ never exceeds maxBody, so the subtraction cannot wrap. Example: with maxBody 100
      // and 90 bytes already counted, a chunk of 11 is refused.
      if (*size > maxBody - payload_) return State::Malformed;
      const uint64_t next = end + 2 + *size;
      // The chunk's data and its closing CRLF must both be present before moving on. pos_ stays at
      // the size line, so the next Scan reparses it with the extra data.
      if (data.size() < next + 2) return State::NeedMore;
      if (data.compare(static_cast<size_t>(next), 2, "\r\n") != 0) return State::Malformed;
      payload_ += *size;
      pos_ = static_cast<size_t>(next) + 2;
    }
  }
  size_t End() const { return end_; }

 private:
  bool LineTooLong(const std::string& data) const { return data.size() - pos_ > kMaxChunkLine; }

  size_t pos_ = 0;
  bool inTrailer_ = false;
  uint64_t payload_ = 0;
  size_t end_ = 0;
};

// One more piece from the connection; false (with the reason) when none came.
bool ReceiveMore(TCPConnection& connection, std::string* data, bool closeIsEnd, bool* closed,
                 std::string* error) {
  std::string piece;
  const int64_t n = connection.ReceiveSome(&piece);
  if (n > 0) {
    data->append(piece);
    return true;
  }
  // Zero bytes means the peer closed. For a body read until close that is the normal end, so no
  // error text is set and the caller checks `closed` instead.
  if (n == 0) {
    *closed = true;
    if (closeIsEnd) return false;
    *error = "The server closed the connection before the response was complete";
    return false;
  }
  *error = connection.StatusText();
  return false;
}

}  // namespace

bool ParseHttpHeader(std::string_view block, HttpResponse* response) {
  const size_t firstEnd = block.find("\r\n");
  if (!ParseStatusLine(block.substr(0, firstEnd), response)) return false;
  // Headers are reset here, so the fields of a skipped "100" response do not carry over into the
  // final one.
  response->headers = HeaderList();
  if (firstEnd == std::string_view::npos) return true;
  std::string_view rest = block.substr(firstEnd + 2);
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const size_t colon = line.find(':');
    // Lines without a colon, with an empty name, or with a name longer than kMaxHeaderText are
    // skipped rather than failing the response.
    if (colon == std::string_view::npos || colon == 0 || colon > kMaxHeaderText) continue;
    const std::string_view value = TrimBlanks(line.substr(colon + 1)).substr(0, kMaxHeaderText);
    response->headers.Add(line.substr(0, colon), value);
  }
  return true;
}

bool ReadHttpResponse(TCPConnection& connection, HttpResponse* response, const HttpLimits& limits,
                      const HttpProgress& progress, std::string* error) {
  *response = HttpResponse();
  std::string data;
  bool closed = false;
  for (int interim = 0;; ++interim) {
    size_t searched = 0;
    size_t blockEnd;
    while ((blockEnd = data.find("\r\n\r\n", searched)) == std::string::npos) {
      if (data.size() > limits.maxHeaderBytes) {
        *error = "The response header is too large";
        return false;
      }
      // The search restarts three bytes before the old end, so a "\r\n\r\n" split across two
      // pieces is still found.
      searched = data.size() < 3 ? 0 : data.size() - 3;
      if (!ReceiveMore(connection, &data, false, &closed, error)) return false;
    }
    // The check in the loop runs only before each receive, so a header block that arrived in one
    // large piece is measured again here.
    if (blockEnd > limits.maxHeaderBytes) {
      *error = "The response header is too large";
      return false;
    }
    if (!ParseHttpHeader(std::string_view(data).substr(0, blockEnd), response)) {
      *error = "The server's response is malformed";
      return false;
    }
    // Whatever follows the blank line is already body data and stays in `data`.
    data.erase(0, blockEnd + 4);
    if (response->statusCode != 100) break;
    // Example: with maxInterimResponses 2, the first "100" (interim 0) is skipped and the second
    // (interim 1) fails.
    if (interim + 1 >= limits.maxInterimResponses) {
      *error = "The server sent too many interim responses";
      return false;
    }
  }

  const std::string* transfer = response->Header("Transfer-Encoding");
  const std::string* length = response->Header("Content-Length");
  const auto report = [&](std::optional<uint64_t> total) {
    if (!progress || progress(data.size(), total)) return true;
    *error = kStatusCancelled;
    return false;
  };
  // Chunked framing wins over a length given beside it, as HTTP/1.1 requires.
  if (transfer != nullptr && EqualsIgnoreCase(TrimBlanks(*transfer), "chunked")) {
    ChunkScanner scanner;
    if (!report(std::nullopt)) return false;
    for (;;) {
      const auto state = scanner.Scan(data, limits.maxBodyBytes);
      if (state == ChunkScanner::State::Complete) break;
      if (state == ChunkScanner::State::Malformed) {
        *error = "The server's chunked response is malformed";
        return false;
      }
      if (!ReceiveMore(connection, &data, false, &closed, error)) return false;
      if (!report(std::nullopt)) return false;
    }
    // Drops any bytes after the final empty line. The chunk framing is still in `data` and is
    // removed by DecodeBody below.
    data.resize(scanner.End());
  } else if (length != nullptr) {
    const std::string_view text = TrimBlanks(*length);
    uint64_t expected = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
    // Blanks around the number are allowed, but "12 a", "-1" or an empty value is rejected.
    if (text.empty() || ec != std::errc() || p != text.data() + text.size()) {
      *error = "The server's response has an invalid Content-Length";
      return false;
    }
    if (expected > limits.maxBodyBytes) {
      *error = "The server's response is too large";
      return false;
    }
    if (!report(expected)) return false;
    while (data.size() < expected) {
      if (!ReceiveMore(connection, &data, false, &closed, error)) return false;
      if (!report(expected)) return false;
    }
    data.resize(static_cast<size_t>(expected));
  } else {
    if (!report(std::nullopt)) return false;
    for (;;) {
      // Checked before every receive, so a body that grows past maxBodyBytes fails on the next
      // turn, even if the server would then have closed.
      if (data.size() > limits.maxBodyBytes) {
        *error = "The server's response is too large";
        return false;
      }
      // Only a close ends this body; any other failed receive keeps its error text and fails.
      if (!ReceiveMore(connection, &data, true, &closed, error)) {
        if (closed) break;
        return false;
      }
      if (!report(std::nullopt)) return false;
    }
  }

  // The transfer encoding is undone before the content encoding. A "chunked" value here removes
  // the size lines that the scanner only located.
  if (transfer != nullptr) data = DecodeBody(*transfer, std::move(data));
  if (const std::string* content = response->Header("Content-Encoding")) {
    data = DecodeBody(*content, std::move(data));
  }
  response->body = std::move(data);
  return true;
}

}  // namespace quillet
