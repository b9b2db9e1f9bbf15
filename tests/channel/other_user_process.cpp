/*
 * Forks a child that drops its supplementary groups, then its group id, then its user id, and
 * reports through one pipe whether all three switches worked. The child then blocks reading a
 * second pipe whose write end only the parent keeps. End closes that write end so the child's read
 * returns and it exits, then reaps it.
 */
#include "tests/channel/other_user_process.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillet::test {

OtherUserProcess::OtherUserProcess(uid_t uid, gid_t gid) {
  int ready[2], release[2];
  if (::pipe(ready) != 0) return;
  if (::pipe(release) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and _exit.
    ::close(ready[0]);
    ::close(release[1]);
    // The group is changed before the user because once the child gives up root it could no longer
    // change its group.
    const char ok = (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) ? 1 : 0;
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    char c;
    // The parent never writes to this pipe, so the read returns only once End closes it; the loop
    // retries only on errors.
    while (::read(release[0], &c, 1) < 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  char ok = 0;
  // If the fork failed or the child exited before writing, ready_ stays false.
  if (pid_ > 0 && ::read(ready[0], &ok, 1) == 1) ready_ = ok == 1;
  ::close(ready[0]);
}

OtherUserProcess::~OtherUserProcess() { End(); }

void OtherUserProcess::End() {
  if (release_ >= 0) {
    ::close(release_);
    release_ = -1;
  }
  if (pid_ > 0) {
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

}  // namespace quillet::test
