// The control requests the driver relays to the service: how each one's input becomes a request
// body, where a new vault's volume size comes from, and what the caller gets back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/driver_protocol.h"

namespace quillet {

enum class ControlOutput {
  None,
  VaultId,  // the first 16 data bytes of the reply
  Methods,  // the reply data, at most kMaxListedMethods MethodInfo rows
};

struct RelayedControl {
  uint32_t code;
  uint32_t inputSize;  // the manager's exact input; shorter input is refused, longer passed on
  RequestCode request;
  std::optional<uint32_t> callerPidOffset;  // where the caller's process id goes into the body
  ControlOutput output;
};

// The relayed control, or null for a code the service does not answer.
const RelayedControl* FindRelayedControl(uint32_t code);

// The body the service receives: the input with the caller's process id inserted where the
// request takes it; request 6 gets its four-byte body. The input must be at least inputSize.
std::vector<uint8_t> BuildRequestBody(const RelayedControl& control, std::span<const uint8_t> input,
                                      uint32_t callerPid);

// What the caller's output buffer receives from a successful reply.
std::vector<uint8_t> ShapeOutput(const RelayedControl& control, std::span<const uint8_t> replyData,
                                 uint32_t outputCapacity);

// A request that makes a vault's disk appear (create, attach, mount): the volume size, from the
// create input or from the reply. Empty for other requests, or a reply too short to hold it.
std::optional<uint64_t> VolumeSizeOf(const RelayedControl& control, std::span<const uint8_t> input,
                                     std::span<const uint8_t> replyData);
bool ExposesDisk(const RelayedControl& control);

// The drive letter of a request's input (a u16 at offset 0), upper-cased; 0 when it is no letter
// A..Z in either case.
char16_t DriveLetterOf(std::span<const uint8_t> input);

}  // namespace quillet
