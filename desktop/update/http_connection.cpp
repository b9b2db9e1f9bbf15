/*
 * Each Send opens its own TCP connection with the current timeout, writes the request text and
 * leaves the reading to ReadHttpResponse.
 */
#include "desktop/update/http_connection.h"

namespace quillet {

bool HttpConnection::Send(const HttpRequest& request, HttpResponse* response) {
  error_.clear();
  TCPConnection connection(server_, port_);
  connection.SetTimeout(timeout_);
  if (!connection.Connect() || !connection.SendText(request.Text(server_, port_))) {
    error_ = connection.StatusText();
    return false;
  }
  return ReadHttpResponse(connection, response, limits_, progress_, &error_);
}

}  // namespace quillet
