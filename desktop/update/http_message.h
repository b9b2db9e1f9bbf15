// HTTP/1.1 messages as the update client uses them: a GET request with form-encoded query
// parameters, and the response it reads back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/net/header_list.h"

namespace quillet {

// Form encoding of one name or value: space to "+", the reserved and control bytes to "%xx"
// (lower-case hex), every other byte, 128 and above too, as it is.
std::string EncodeQueryComponent(std::string_view text);

struct HttpMessage {
  double version = 1.1;
  HeaderList headers;
  std::string body;
};

class HttpRequest : public HttpMessage {
 public:
  explicit HttpRequest(std::string method) : method_(std::move(method)) {}

  void SetTarget(std::string path) { path_ = std::move(path); }
  void AddParameter(std::string_view name, std::string_view value) {
    parameters_.emplace_back(std::string(name), std::string(value));
  }
  void SetDefaultHeaders(bool on) { defaultHeaders_ = on; }

  const std::string& Method() const { return method_; }
  const std::string& Path() const { return path_; }
  const std::vector<std::pair<std::string, std::string>>& Parameters() const { return parameters_; }

  // The path and its encoded query ("?name=value&..." when there are parameters).
  std::string Target() const;
  // The whole request as sent to `server`:`port`.
  std::string Text(const std::string& server, uint16_t port) const;

 private:
  std::string method_;
  std::string path_ = "/";
  std::vector<std::pair<std::string, std::string>> parameters_;
  bool defaultHeaders_ = true;
};

struct HttpResponse : HttpMessage {
  unsigned statusCode = 0;
  std::string reason;

  const std::string* Header(std::string_view name) const { return headers.Find(name); }
};

}  // namespace quillet
