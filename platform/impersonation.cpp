#include "platform/impersonation.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error.h"

namespace quillet::platform {
namespace {

// The glibc wrappers of setgroups (and setuid and friends) act on every thread of the process;
// the raw system calls act on the calling thread only, which is what a thread-pool thread that
// serves one client must do.
std::vector<gid_t> ThreadGroups() {
  const long count = ::syscall(SYS_getgroups, 0, nullptr);
  std::vector<gid_t> groups(count > 0 ? size_t(count) : 0);
  if (count > 0) {
    const long n = ::syscall(SYS_getgroups, long(groups.size()), groups.data());
    groups.resize(n > 0 ? size_t(n) : 0);
  }
  std::sort(groups.begin(), groups.end());
  return groups;
}

bool SetThreadGroups(std::vector<gid_t> groups) {
  std::sort(groups.begin(), groups.end());
  // Setting the groups the thread already has needs no privilege, so skip the call.
  if (groups == ThreadGroups()) return true;
  return ::syscall(SYS_setgroups, long(groups.size()), groups.data()) == 0;
}

// setfsuid and setfsgid report the previous id and never fail outright; asking again with an
// invalid id reads the current one.
bool SetFsUid(uid_t uid) {
  ::syscall(SYS_setfsuid, uid);
  return uid_t(::syscall(SYS_setfsuid, uid_t(-1))) == uid;
}
bool SetFsGid(gid_t gid) {
  ::syscall(SYS_setfsgid, gid);
  return gid_t(::syscall(SYS_setfsgid, gid_t(-1))) == gid;
}
uid_t CurrentFsUid() { return uid_t(::syscall(SYS_setfsuid, uid_t(-1))); }
gid_t CurrentFsGid() { return gid_t(::syscall(SYS_setfsgid, gid_t(-1))); }

bool Apply(const UserIdentity& identity) {
  return SetThreadGroups({identity.groups.begin(), identity.groups.end()}) && SetFsGid(identity.gid) &&
         SetFsUid(identity.uid);
}

// The impersonation running on this thread, for ServiceIdentityScope.
thread_local const UserIdentity* tImpersonated = nullptr;
thread_local UserIdentity tService;

}  // namespace

UserIdentity ThreadFileIdentity() {
  UserIdentity identity{CurrentFsUid(), CurrentFsGid(), {}};
  const std::vector<gid_t> groups = ThreadGroups();
  identity.groups.assign(groups.begin(), groups.end());
  return identity;
}

uint32_t Impersonation::Begin(const UserIdentity& identity) {
  Revert();
  if (tImpersonated != nullptr) return ERROR_INVALID_PARAMETER;  // one at a time per thread
  UserIdentity service = ThreadFileIdentity();
  if (!Apply(identity)) {
    Apply(service);
    return ERROR_ACCESS_DENIED;
  }
  identity_ = identity;
  service_ = std::move(service);
  tService = service_;
  tImpersonated = &identity_;
  active_ = true;
  return ERROR_SUCCESS;
}

void Impersonation::Revert() {
  if (!active_) return;
  // Back in the order that keeps the privilege to restore the rest.
  SetFsUid(service_.uid);
  SetFsGid(service_.gid);
  SetThreadGroups(service_.groups);
  tImpersonated = nullptr;
  active_ = false;
}

ServiceIdentityScope::ServiceIdentityScope() {
  if (tImpersonated == nullptr) return;
  Apply(tService);
  suspended_ = true;
}

ServiceIdentityScope::~ServiceIdentityScope() {
  if (suspended_ && tImpersonated != nullptr) Apply(*tImpersonated);
}

}  // namespace quillet::platform
