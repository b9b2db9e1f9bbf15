/*
 * Implements a blocking TCP client over platform::TcpSocket, with a TLS session that can be
 * layered on the open socket after Connect. Each send and receive first waits on the socket, or
 * lets the TLS session wait, bounded by timeout_, and records the outcome as status_ text.
 * ReadLine keeps unread bytes in lineBuffer_, which ReceiveSome hands out before receiving more.
 * Connect and Disconnect clear that buffer, and StartTls refuses to start while it holds bytes.
 */
#include "desktop/net/tcp_connection.h"

#include <algorithm>
#include <utility>

namespace quillet {

using platform::SocketResult;

TCPConnection::TCPConnection(std::string server, uint16_t port)
    : server_(std::move(server)), port_(port) {}

TCPConnection::~TCPConnection() {
  // Reset before closing, because the session's destructor may still send a close notice through
  // socket_.
  tls_.reset();
  socket_.Close();
}

bool TCPConnection::Connect() {
  // Reconnecting drops any old session and leftover line bytes, so nothing from the previous peer
  // reaches the new exchange.
  tls_.reset();
  socket_.Close();
  lineBuffer_.clear();
  connected_ = false;
  if (server_.empty()) {
    status_ = kStatusNoServer;
    return false;
  }
  std::string error;
  // For failures other than a time-out, the socket's own error text becomes the status.
  switch (socket_.Connect(server_, port_, timeout_, &error)) {
    case SocketResult::Ok:
      connected_ = true;
      status_ = kStatusSuccess;
      return true;
    case SocketResult::TimedOut:
      status_ = kStatusTimeout;
      return false;
    default:
      status_ = std::move(error);
      return false;
  }
}

void TCPConnection::Disconnect() {
  tls_.reset();
  socket_.Close();
  lineBuffer_.clear();
  connected_ = false;
  status_ = kStatusSuccess;
}

int64_t TCPConnection::SendBytes(const uint8_t* bytes, size_t length) {
  if (!socket_.IsOpen()) {
    status_ = kStatusNoSocket;
    return -1;
  }
  if (tls_) {
    std::string error;
    switch (tls_->Send({bytes, length}, timeout_, &error)) {
      case SocketResult::Ok: status_ = kStatusSuccess; return static_cast<int64_t>(length);
      case SocketResult::TimedOut: status_ = kStatusTimeout; return -2;
      default: status_ = std::move(error); return -1;
    }
  }
  size_t done = 0;
  while (done < length) {
    // Data goes out in pieces of at most kSendPiece bytes. A 100000-byte send goes as 65535 then
    // 34465, each piece sent after a wait for writability. Further rounds follow if Send takes
    // fewer bytes.
    const size_t piece = std::min(length - done, kSendPiece);
    std::string error;
    switch (socket_.WaitWritable(timeout_, &error)) {
      case SocketResult::Ok: break;
      case SocketResult::TimedOut: status_ = kStatusTimeout; return -2;
      default: status_ = std::move(error); return -1;
    }
    size_t sent = 0;
    if (socket_.Send({bytes + done, piece}, &sent, &error) != SocketResult::Ok) {
      status_ = std::move(error);
      return -1;
    }
    done += sent;
  }
  status_ = kStatusSuccess;
  return static_cast<int64_t>(done);
}

bool TCPConnection::SendText(std::string_view text) {
  const int64_t sent = SendBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // A time-out (-2) or an error (-1) fails, as does a count short of the text.
  return sent >= 0 && static_cast<size_t>(sent) == text.size();
}

int64_t TCPConnection::Receive(uint8_t* buffer, size_t capacity) {
  if (!socket_.IsOpen()) {
    status_ = kStatusNoSocket;
    return -1;
  }
  if (capacity == 0) return 0;
  if (tls_) {
    // The session may hold decrypted bytes while the socket has nothing to read: it does its
    // own waiting.
    std::string error;
    size_t received = 0;
    switch (tls_->Receive({buffer, capacity}, &received, timeout_, &error)) {
      case SocketResult::Ok: status_ = kStatusSuccess; return static_cast<int64_t>(received);
      case SocketResult::Closed: status_ = kStatusClosed; return 0;
      case SocketResult::TimedOut: status_ = kStatusTimeout; return -2;
      default: status_ = std::move(error); return -1;
    }
  }
  for (;;) {
    std::string error;
    switch (socket_.WaitReadable(timeout_, &error)) {
      case SocketResult::Ok: break;
      case SocketResult::TimedOut: status_ = kStatusTimeout; return -2;
      default: status_ = std::move(error); return -1;
    }
    size_t received = 0;
    switch (socket_.Receive({buffer, capacity}, &received, &error)) {
      case SocketResult::Ok:
        if (received == 0) continue;  // woken without data; wait again
        status_ = kStatusSuccess;
        return static_cast<int64_t>(received);
      case SocketResult::Closed:
        status_ = kStatusClosed;
        return 0;
      default:
        status_ = std::move(error);
        return -1;
    }
  }
}

bool TCPConnection::StartTls() {
  if (!socket_.IsOpen()) {
    status_ = kStatusNoSocket;
    return false;
  }
  // Bytes that arrived before the handshake were not protected by it; taking them as the
  // server's first encrypted reply would let anyone on the path speak for the server.
  if (!lineBuffer_.empty()) {
    status_ = kStatusDataBeforeTls;
    return false;
  }
  std::string error;
  tls_ = TlsSession::Start(socket_, server_, timeout_, &error);
  if (!tls_) {
    status_ = std::move(error);
    return false;
  }
  status_ = kStatusSuccess;
  return true;
}

int64_t TCPConnection::ReceiveSome(std::string* text) {
  // Leftover bytes from ReadLine come first so none are skipped. The buffer is cleared after the
  // move because a moved-from string's contents are unspecified.
  if (!lineBuffer_.empty()) {
    *text = std::move(lineBuffer_);
    lineBuffer_.clear();
    return static_cast<int64_t>(text->size());
  }
  uint8_t buffer[kReceivePiece];
  const int64_t n = Receive(buffer, sizeof buffer);
  if (n > 0) {
    text->assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
  } else {
    text->clear();
    // A closed peer yields the status "No data". On -1 and -2, the status Receive set is kept.
    if (n == 0) status_ = kStatusNoData;
  }
  return n;
}

bool TCPConnection::ReceiveText(std::string* text) { return ReceiveSome(text) > 0; }

bool TCPConnection::ReadLine(std::string* line) {
  // searched marks how much of the buffer was already scanned for LF, so each piece is scanned
  // once. With "AB" buffered and "C\r\nD" received, the search starts at 2 and finds LF at 4. The
  // CR at 3 is dropped, giving "ABC" and leaving "D".
  size_t searched = 0;
  for (;;) {
    const size_t end = lineBuffer_.find('\n', searched);
    if (end != std::string::npos) {
      size_t length = end;
      if (length > 0 && lineBuffer_[length - 1] == '\r') --length;
      line->assign(lineBuffer_, 0, length);
      lineBuffer_.erase(0, end + 1);
      return true;
    }
    // Checked only before another receive, so the buffer can pass kMaxLineLength by at most one
    // 4095-byte piece before the read is refused.
    if (lineBuffer_.size() > kMaxLineLength) {
      status_ = kStatusLineTooLong;
      return false;
    }
    searched = lineBuffer_.size();
    uint8_t buffer[kReceivePiece];
    const int64_t n = Receive(buffer, sizeof buffer);
    if (n > 0) {
      lineBuffer_.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
      continue;
    }
    // At close, a partial line still counts. A close with an empty buffer, an error or a time-out
    // returns false with Receive's status.
    if (n == 0 && !lineBuffer_.empty()) {
      *line = std::move(lineBuffer_);
      lineBuffer_.clear();
      return true;
    }
    return false;
  }
}

}  // namespace quillet
