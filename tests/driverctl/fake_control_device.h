// A control device served by the test: records each call and answers with a scripted status and
// output, so the client's records can be checked byte for byte.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_order.h"

namespace quillet::test {

// One call as received: code, input bytes, and the output capacity the client announced.
struct ControlCall {
  uint32_t code = 0;
  std::vector<uint8_t> input;
  uint32_t outputCapacity = 0;
};

struct ControlAnswer {
  uint32_t status = 0;
  std::vector<uint8_t> output;
};

// Serves one call per connection on a Unix stream socket from its own thread, and the responder
// chooses each answer.
class FakeControlDevice {
 public:
  using Responder = std::function<ControlAnswer(const ControlCall&)>;

  FakeControlDevice(const std::string& socketPath, Responder responder)
      : responder_(std::move(responder)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path longer than sun_path is cut to fit, and any old socket file is removed before bind.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ::unlink(socketPath.c_str());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
      throw std::runtime_error("cannot serve " + socketPath);
    }
    thread_ = std::thread([this] { Serve(); });
  }

  // Shutting down and closing the listener makes the blocked accept fail, which ends Serve so the
  // join can return.
  ~FakeControlDevice() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  std::vector<ControlCall> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // Loops until n bytes have arrived; end of stream or an error gives false.
  static bool ReadAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
      const ssize_t r = ::recv(fd, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= size_t(r);
    }
    return true;
  }

  void Serve() {
    while (!stopping_) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      uint8_t head[12];
      ControlCall call;
      // Request layout: code, input length and output capacity, little-endian, then the input; an
      // incomplete request gets neither a reply nor a record.
      if (ReadAll(fd, head, 12)) {
        call.code = LoadLe32(head);
        call.input.resize(LoadLe32(head + 4));
        call.outputCapacity = LoadLe32(head + 8);
        if (ReadAll(fd, call.input.data(), call.input.size())) {
          const ControlAnswer answer = responder_(call);
          {
            // Recorded before the reply goes out: the client may look at the calls as soon as
            // it has its answer.
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
          }
          // Reply layout: status and output length, then the output; send results are not checked,
          // and MSG_NOSIGNAL keeps a closed client from raising SIGPIPE.
          uint8_t reply[8];
          StoreLe32(reply, answer.status);
          StoreLe32(reply + 4, uint32_t(answer.output.size()));
          ::send(fd, reply, 8, MSG_NOSIGNAL);
          ::send(fd, answer.output.data(), answer.output.size(), MSG_NOSIGNAL);
        }
      }
      ::close(fd);
    }
  }

  Responder responder_;
  int listener_ = -1;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<ControlCall> calls_;
};

}  // namespace quillet::test
