// Reads one HTTP response from a connection: the header block, interim "100 Continue" replies
// skipped, then the body framed by Content-Length, by chunks, or by the server closing; finally
// the body decoded. Everything from the network is bounded by the limits below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/net/tcp_connection.h"
#include "desktop/update/http_message.h"

namespace quillet {

// Called after every receive of body bytes: bytes so far, and the total when the response
// announced one. Returning false stops the transfer.
using HttpProgress = std::function<bool(uint64_t received, std::optional<uint64_t> total)>;

struct HttpLimits {
  size_t maxHeaderBytes = 64 * 1024;
  uint64_t maxBodyBytes = uint64_t{1} << 30;
  int maxInterimResponses = 16;
};

inline constexpr size_t kMaxHeaderText = 6000;  // longest field name, value or reason kept

// Parses a header block (without its empty last line). False when the status line is not
// "HTTP/<version> <code>[ <reason>]".
bool ParseHttpHeader(std::string_view block, HttpResponse* response);

// Reads the response; on failure `*error` says why.
bool ReadHttpResponse(TCPConnection& connection, HttpResponse* response, const HttpLimits& limits,
                      const HttpProgress& progress, std::string* error);

}  // namespace quillet
