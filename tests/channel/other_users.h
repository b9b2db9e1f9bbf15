// The ids of the system's unprivileged user and group, which tests take on as a requester of
// another user.
#pragma once

#include <sys/types.h>

namespace quillet::test {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

}  // namespace quillet::test
