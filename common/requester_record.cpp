/*
 * Writes a UserIdentity as the little-endian credentials record and reads one back. Loading
 * accepts only a buffer sized exactly for its stated group count, so an identity with at most
 * kMaxRequesterGroups groups comes back equal.
 */
#include "common/requester_record.h"

#include <algorithm>

#include "common/byte_order.h"

namespace quillet {

std::vector<uint8_t> StoreRequesterRecord(const UserIdentity& identity) {
  const size_t count = std::min(identity.groups.size(), kMaxRequesterGroups);
  // The record is sized for the capped count: three groups make 12 + 4 * 3 = 24 bytes.
  std::vector<uint8_t> record(kRequesterGroupsOffset + 4 * count);
  StoreLe32(record.data() + kRequesterUidOffset, identity.uid);
  StoreLe32(record.data() + kRequesterGidOffset, identity.gid);
  StoreLe32(record.data() + kRequesterGroupCountOffset, uint32_t(count));
  for (size_t i = 0; i < count; ++i) StoreLe32(record.data() + kRequesterGroupsOffset + 4 * i, identity.groups[i]);
  return record;
}

bool LoadRequesterRecord(std::span<const uint8_t> record, UserIdentity* identity) {
  if (record.size() < kRequesterGroupsOffset) return false;
  const uint32_t count = LoadLe32(record.data() + kRequesterGroupCountOffset);
  // The count is checked before the multiplication, so 4 * count stays small. One byte too many or
  // too few fails, and `identity` is left untouched.
  if (count > kMaxRequesterGroups || record.size() != kRequesterGroupsOffset + 4 * size_t(count)) return false;
  identity->uid = LoadLe32(record.data() + kRequesterUidOffset);
  identity->gid = LoadLe32(record.data() + kRequesterGidOffset);
  identity->groups.resize(count);
  for (uint32_t i = 0; i < count; ++i) identity->groups[i] = LoadLe32(record.data() + kRequesterGroupsOffset + 4 * i);
  return true;
}

}  // namespace quillet
