// A small blocking TCP client: every wait for the peer is bounded by one time-out (30 seconds
// unless the caller sets another), and the outcome of the last operation is kept as a text.
// The SMTP client derives from it; the HTTP client of the update check uses it as it is.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/net/tls_connection.h"
#include "platform/tcp_socket.h"

namespace quillet {

inline constexpr char kStatusSuccess[] = "The operation has completed successfully";
inline constexpr char kStatusNoServer[] = "Server name is not specified";
inline constexpr char kStatusTimeout[] = "Timeout expired";
inline constexpr char kStatusNoSocket[] = "No socket";
inline constexpr char kStatusNoData[] = "No data";
inline constexpr char kStatusClosed[] = "The server closed the connection";
inline constexpr char kStatusLineTooLong[] = "The server sent a line that is too long";
inline constexpr char kStatusDataBeforeTls[] =
    "The server sent data before the encrypted session began";

class TCPConnection {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{30000};
  static constexpr size_t kReceivePiece = 4095;
  static constexpr size_t kSendPiece = 65535;
  // No protocol the clients speak has lines anywhere near this; a longer one is an attack or
  // garbage, and is refused rather than buffered without end.
  static constexpr size_t kMaxLineLength = 64 * 1024;

  TCPConnection(std::string server, uint16_t port);
  virtual ~TCPConnection();
  TCPConnection(const TCPConnection&) = delete;
  TCPConnection& operator=(const TCPConnection&) = delete;

  virtual bool Connect();
  virtual void Disconnect();
  // Bytes sent, -2 on time-out, -1 on error.
  virtual int64_t SendBytes(const uint8_t* bytes, size_t length);
  virtual bool SendText(std::string_view text);
  // One receive of at most `capacity` bytes: the count, 0 when the peer has closed, -1 on error,
  // -2 on time-out.
  virtual int64_t Receive(uint8_t* buffer, size_t capacity);

  // Turns the connection into a TLS session with the server named at construction (its
  // certificate checked against the system's store and that name); every later send and
  // receive is encrypted. False with the status text saying why; the connection is then unusable.
  virtual bool StartTls();
  bool IsEncrypted() const { return tls_ != nullptr; }

  // Hands out the leftover of earlier line reads, or else what one receive brings.
  bool ReceiveText(std::string* text);
  // As ReceiveText, but with Receive's result, so a caller can tell a closed peer from a failure.
  int64_t ReceiveSome(std::string* text);
  // The next line without its end (CR LF or a lone LF). A partial line before the peer closes
  // counts as a line.
  bool ReadLine(std::string* line);

  bool IsConnected() const { return connected_; }
  const std::string& StatusText() const { return status_; }
  const std::string& Server() const { return server_; }
  uint16_t Port() const { return port_; }
  std::chrono::milliseconds Timeout() const { return timeout_; }
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

 protected:
  void SetStatusText(std::string text) { status_ = std::move(text); }
  void MarkConnected(bool connected) { connected_ = connected; }

 private:
  std::string server_;
  uint16_t port_;
  platform::TcpSocket socket_;
  std::unique_ptr<TlsSession> tls_;  // over socket_, so it goes first
  bool connected_ = false;
  std::chrono::milliseconds timeout_ = kDefaultTimeout;
  std::string lineBuffer_;
  std::string status_;
};

}  // namespace quillet
