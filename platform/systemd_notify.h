// Readiness and status reports to systemd for a service it supervises (the sd_notify protocol).
#pragma once

#include <string_view>

namespace quillet::platform {

// Sends one notification ("READY=1", "STOPPING=1", "STATUS=...", lines joined by '\n') to the
// socket named by $NOTIFY_SOCKET. False when the variable is unset or the datagram could not be
// sent; a service not run by systemd simply has nobody to tell.
bool NotifySystemd(std::string_view message);

}  // namespace quillet::platform
