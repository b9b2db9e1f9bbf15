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
#include "platform/control_device.h"
#include "platform/paths.h"
#include "platform/unix_socket.h"

namespace quillet::test {

// The driver's status (0xFFFFFFFF when the device could not be reached); the output goes to
// `output` when given.
inline uint32_t CallControl(uint32_t code, std::span<const uint8_t> input, uint32_t capacity = 0,
                            std::vector<uint8_t>* output = nullptr) {
  uint32_t status = 0;
  std::vector<uint8_t> data;
  if (platform::ControlExchange(code, input, capacity, &status, &data) != 0) return 0xFFFFFFFF;
  if (output) *output = std::move(data);
  return status;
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
