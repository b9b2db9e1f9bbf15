// A TCP client socket with time-outs, as the mail and update clients use it. Every wait is
// bounded; a peer that stops answering yields TimedOut instead of blocking the caller for ever.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quillet::platform {

enum class SocketResult {
  Ok,
  TimedOut,  // the wait ran out
  Closed,    // the peer ended the connection in order (receive only)
  Failed,    // the error text says why
};

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Resolves `host` (a name or a numeric address, getaddrinfo) and connects to the first of its
  // addresses that accepts within `timeout`. Closes an earlier connection first.
  SocketResult Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout,
                       std::string* error);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  SocketResult WaitWritable(std::chrono::milliseconds timeout, std::string* error) const;
  SocketResult WaitReadable(std::chrono::milliseconds timeout, std::string* error) const;

  // One send that never blocks: `*sent` may be less than the data (0 when the socket's buffer is
  // full), so callers wait for writability and go on. A peer that has gone is Failed, not a signal.
  SocketResult Send(std::span<const uint8_t> data, size_t* sent, std::string* error) const;
  // One receive that never blocks: Ok with `*received` > 0 (0 when nothing was ready), or
  // Closed when the peer has finished sending.
  SocketResult Receive(std::span<uint8_t> buffer, size_t* received, std::string* error) const;

 private:
  int fd_ = -1;
};

// This machine's host name, as greetings to servers name it (at most 1,024 bytes).
std::string LocalHostName();

}  // namespace quillet::platform
