// One handler per request code. Each runs on a thread-pool thread, sends exactly one reply and
// returns the status it replied with; no exception leaves a handler.
#pragma once

#include <exception>
#include <new>
#include <span>

#include "common/status.h"
#include "service/channel/dispatch_table.h"

namespace quillet {

// Forward-declared so these signatures need only a reference, not the channel's full definition.
class RequestChannel;

// All twelve match RequestHandler, so StandardDispatchTable can store them by request code.
// Create, attach and mount each parse their body, run RunMountRequest's shared frame with the
// image operation done as the requester, and wipe the passwords from the parsed fields afterwards.
Status HandleCreateVault(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body);
Status HandleAttachVault(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body);
Status HandleMountVault(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body);
// Refused unless the requester is root or the user recorded as the slot's owner. The volume is
// dismounted, the registered window is told, and the slot is cleared.
Status HandleUnmountVault(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body);
Status HandleForgetVault(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body);
// Ignores the requester and the body, and replies with one record per encryption method.
Status HandleListMethods(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body);
Status HandleReadVolume(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body);
Status HandleWriteVolume(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body);
Status HandleCreatePasswordDb(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body);
Status HandleChangeMasterPassword(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body);
Status HandleVerifyMasterPassword(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body);
Status HandleChangeVaultPassword(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body);

}  // namespace quillet
