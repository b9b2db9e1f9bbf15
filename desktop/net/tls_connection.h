// TLS over a connected TCP socket (OpenSSL), as SMTP's STARTTLS needs it: the handshake happens
// on a connection that has already carried plain text, then every byte goes through the session.
// The server's certificate must chain to a certificate authority of the system's store and name
// the host the client asked for. QUILLET_TLS_CA_FILE may name one more CA file (PEM) to trust,
// which the tests use for a CA of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/tcp_socket.h"

namespace quillet {

inline constexpr char kExtraCaFileVariable[] = "QUILLET_TLS_CA_FILE";

class TlsSession {
 public:
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Runs the handshake over `socket`, which must outlive the session, each wait bounded by
  // `timeout`. Nothing when it fails; `*error` then says why (an untrusted certificate names
  // OpenSSL's reason).
  static std::unique_ptr<TlsSession> Start(const platform::TcpSocket& socket, const std::string& host,
                                           std::chrono::milliseconds timeout, std::string* error);

  // Sends all of `data` (Ok), or TimedOut / Failed.
  platform::SocketResult Send(std::span<const uint8_t> data, std::chrono::milliseconds timeout,
                              std::string* error);
  // Ok with `*received` > 0, Closed when the peer ended the session, TimedOut or Failed.
  platform::SocketResult Receive(std::span<uint8_t> buffer, size_t* received,
                                 std::chrono::milliseconds timeout, std::string* error);

 private:
  struct State;
  explicit TlsSession(std::unique_ptr<State> state);
  // Waits for what OpenSSL asked for after a call that returned `result`.
  platform::SocketResult Wait(int result, std::chrono::milliseconds timeout, std::string* error);

  std::unique_ptr<State> state_;
};

}  // namespace quillet
