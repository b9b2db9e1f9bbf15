// A connection whose peer is a buffer: what it "receives" comes from given bytes, in pieces of a
// chosen size, and what it sends is kept. Lets the readers of replies and responses run on
// recorded or generated input without a socket.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "desktop/net/tcp_connection.h"

namespace quillet {

template <class Base = TCPConnection>
class MemoryConnection : public Base {
 public:
  explicit MemoryConnection(std::string_view input, size_t piece = TCPConnection::kReceivePiece)
      : Base("memory", 0), input_(input), piece_(piece == 0 ? 1 : piece) {}

  bool Connect() override {
    this->MarkConnected(true);
    return true;
  }
  int64_t SendBytes(const uint8_t* bytes, size_t length) override {
    sent_.append(reinterpret_cast<const char*>(bytes), length);
    return static_cast<int64_t>(length);
  }
  // The input's end stands for the peer closing the connection.
  int64_t Receive(uint8_t* buffer, size_t capacity) override {
    const size_t n = std::min({capacity, piece_, input_.size() - position_});
    std::memcpy(buffer, input_.data() + position_, n);
    position_ += n;
    return static_cast<int64_t>(n);
  }

  const std::string& Sent() const { return sent_; }

 private:
  std::string input_;
  size_t position_ = 0;
  size_t piece_;
  std::string sent_;
};

}  // namespace quillet
