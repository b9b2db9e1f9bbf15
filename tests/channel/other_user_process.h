// A child process that runs as another user and waits until it is dismissed, so that its
// process id names a requester of that user.
#pragma once

#include <sys/types.h>

namespace quillet::test {

class OtherUserProcess {
 public:
  // Forks a child that drops to uid/gid (no supplementary groups) and waits.
  OtherUserProcess(uid_t uid, gid_t gid);
  ~OtherUserProcess();
  OtherUserProcess(const OtherUserProcess&) = delete;
  OtherUserProcess& operator=(const OtherUserProcess&) = delete;

  pid_t pid() const { return pid_; }
  // True once the child has switched (false if it could not).
  bool ready() const { return ready_; }
  // Ends the child and reaps it; its id then names no process.
  void End();

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool ready_ = false;
};

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

}  // namespace quillet::test
