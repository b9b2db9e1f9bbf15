// One call on the driver's control device, as the desktop program makes it, returning the raw
// status the driver answered with.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "common/byte_order.h"
#include "common/driver_protocol.h"
#include "platform/paths.h"
#include "platform/unix_socket.h"

namespace quillet::test {

// The driver's status (0xFFFFFFFF when the device could not be reached); the output goes to
// `output` when given.
inline uint32_t CallControl(uint32_t code, std::span<const uint8_t> input, uint32_t capacity = 0,
                            std::vector<uint8_t>* output = nullptr) {
  platform::UnixSocket s;
  if (platform::UnixSocket::Connect(platform::MachinePath(kControlDevicePath),
                                    platform::SocketKind::Stream, &s) != 0) {
    return 0xFFFFFFFF;
  }
  std::vector<uint8_t> request(12 + input.size());
  StoreLe32(request.data(), code);
  StoreLe32(request.data() + 4, uint32_t(input.size()));
  StoreLe32(request.data() + 8, capacity);
  std::copy(input.begin(), input.end(), request.begin() + 12);
  uint8_t answer[8];
  if (s.SendAll(request) != 0 || s.ReceiveAll(answer) != 0) return 0xFFFFFFFF;
  std::vector<uint8_t> data(LoadLe32(answer + 4));
  if (!data.empty() && s.ReceiveAll(data) != 0) return 0xFFFFFFFF;
  if (output) *output = std::move(data);
  return LoadLe32(answer);
}

// Inputs of the manager's calls, with the fields these tests care about.
inline std::vector<uint8_t> LetterInput(size_t size, char letter) {
  std::vector<uint8_t> input(size, 0);
  StoreLe16(input.data(), uint16_t(letter));
  return input;
}

inline std::vector<uint8_t> CreateInput(char letter, uint64_t volumeSize) {
  std::vector<uint8_t> input = LetterInput(680, letter);
  StoreLe64(input.data() + 528, volumeSize);
  return input;
}

inline uint32_t Mount(char letter) { return CallControl(IOCTL_VAULT_MOUNT, LetterInput(608, letter)); }
inline uint32_t Unmount(char letter) { return CallControl(IOCTL_VAULT_UNMOUNT, LetterInput(2, letter)); }
inline uint32_t SetIdleTime(uint64_t seconds) {
  uint8_t input[8];
  StoreLe64(input, seconds);
  return CallControl(IOCTL_VAULT_SET_IDLE_TIME, input);
}

// Runs `call` on a thread of its own that has become another user (raw system calls change the
// calling thread only), so that the driver sees a caller of that user. Needs root.
template <class Call>
auto AsUser(uint32_t uid, uint32_t gid, Call call) -> decltype(call()) {
  decltype(call()) result{};
  std::thread([&] {
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, gid, gid, gid) != 0 ||
        ::syscall(SYS_setresuid, uid, uid, uid) != 0) {
      return;
    }
    result = call();
  }).join();
  return result;
}

}  // namespace quillet::test
