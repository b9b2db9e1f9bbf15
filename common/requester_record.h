// The credentials record that the driver's communication framing puts after every request's
// 12-byte header, in the same packet: who asked, as the driver learnt it when the requester
// connected. Requests the driver makes itself (disk transfers, idle locking, locking at stop)
// carry the driver's own identity, root.
//
// Layout (little-endian):
//   0   u32 uid
//   4   u32 gid
//   8   u32 n, the number of supplementary groups (at most kMaxRequesterGroups)
//   12  n x u32 supplementary groups
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/user_identity.h"

namespace quillet {

inline constexpr size_t kRequesterUidOffset = 0;
inline constexpr size_t kRequesterGidOffset = 4;
inline constexpr size_t kRequesterGroupCountOffset = 8;
inline constexpr size_t kRequesterGroupsOffset = 12;
inline constexpr size_t kMaxRequesterGroups = 65536;  // the kernel's NGROUPS_MAX
inline constexpr size_t kMaxRequesterRecord = kRequesterGroupsOffset + 4 * kMaxRequesterGroups;
static_assert(kRequesterGidOffset == kRequesterUidOffset + 4);
static_assert(kRequesterGroupCountOffset == kRequesterGidOffset + 4);
static_assert(kRequesterGroupsOffset == kRequesterGroupCountOffset + 4);

// The record for `identity`; groups beyond kMaxRequesterGroups are left out.
std::vector<uint8_t> StoreRequesterRecord(const UserIdentity& identity);
// False unless `record` is exactly one well-formed record.
bool LoadRequesterRecord(std::span<const uint8_t> record, UserIdentity* identity);

}  // namespace quillet
