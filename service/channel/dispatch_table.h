// The handler and the minimum body size of every request code.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/status.h"
#include "common/user_identity.h"
#include "service/channel/request_records.h"

namespace quillet {

class RequestChannel;

// Runs on a thread-pool thread, sends exactly one reply (SendStatus or SendReply) and returns
// the status it replied with. Never throws. `requester` is who asked, as the driver vouches.
using RequestHandler = Status (*)(RequestChannel& channel, const RequestHeader& header,
                                  const UserIdentity& requester, std::span<const uint8_t> body);

struct DispatchEntry {
  RequestHandler handler = nullptr;
  uint32_t minimumBody = 0;
  // The request checks a password: its answers to each user go through the password throttle.
  bool checksPassword = false;
};

// Indexed by request code; entry 0 and codes beyond the table are invalid.
inline constexpr uint32_t kRequestCodeCount = 12;
using DispatchTable = std::array<DispatchEntry, kRequestCodeCount + 1>;

// The service's table (handlers.h).
const DispatchTable& StandardDispatchTable();

}  // namespace quillet
