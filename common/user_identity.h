// Who asked: the user and groups a request acts for, as the kernel recorded them when the
// requester connected to the driver's control device. Carried with every relayed request.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quillet {

struct UserIdentity {
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::vector<uint32_t> groups;  // supplementary groups

  bool IsRoot() const { return uid == 0; }
  bool operator==(const UserIdentity& other) const {
    return uid == other.uid && gid == other.gid && groups == other.groups;
  }
};

}  // namespace quillet
