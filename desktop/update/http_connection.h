// Sends one HTTP request over a fresh TCP connection and reads the response.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "desktop/net/tcp_connection.h"
#include "desktop/update/http_message.h"
#include "desktop/update/http_response_reader.h"

namespace quillet {

class HttpConnection {
 public:
  HttpConnection(std::string server, uint16_t port, HttpProgress progress = {})
      : server_(std::move(server)), port_(port), progress_(std::move(progress)) {}

  // False when connecting, sending or reading fails; ErrorText() then says why.
  bool Send(const HttpRequest& request, HttpResponse* response);

  const std::string& ErrorText() const { return error_; }
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  void SetLimits(const HttpLimits& limits) { limits_ = limits; }

 private:
  std::string server_;
  uint16_t port_;
  HttpProgress progress_;
  std::chrono::milliseconds timeout_ = TCPConnection::kDefaultTimeout;
  HttpLimits limits_;
  std::string error_;
};

}  // namespace quillet
