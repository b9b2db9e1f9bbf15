/*
 * Wraps inotify as a DirectoryWatch that adds and removes per-folder watches, counts them against
 * an optional limit, and reads queued records without blocking, decoding them into WatchEvent
 * values. A WakeUpSignal (an eventfd) and WaitForInput (poll) let a thread sleep on the inotify
 * descriptor and be woken to stop. Kernel errors become Win32 codes, with watch-limit errors
 * reported as ERROR_NO_SYSTEM_RESOURCES. The watch set is kept in step with the kernel: removal
 * events read from the queue drop their watch.
 */
#include "platform/directory_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/error.h"

namespace quillet::platform {

namespace {

// Enough for many records at once; a single record is at most the header plus NAME_MAX + 1.
constexpr size_t kReadBufferSize = 64 * 1024;

uint32_t InotifyMask(uint32_t events, bool followLink) {
  // IN_ONLYDIR makes a non-folder fail with ENOTDIR (reported as 3), and the two self events are
  // always asked for, so a caller learns when the watched folder itself goes.
  uint32_t mask = IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF;
  if (events & kWatchNames) mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  if (events & kWatchWrites) mask |= IN_MODIFY;
  if (events & kWatchAttributes) mask |= IN_ATTRIB;
  if (!followLink) mask |= IN_DONT_FOLLOW;
  return mask;
}

bool ActionOf(uint32_t mask, WatchAction* action) {
  // The kernel sets one action bit per record; IN_IGNORED may come alone after the others.
  static constexpr std::pair<uint32_t, WatchAction> kActions[] = {
      {IN_Q_OVERFLOW, WatchAction::Overflow},   {IN_IGNORED, WatchAction::WatchRemoved},
      {IN_UNMOUNT, WatchAction::Unmounted},     {IN_DELETE_SELF, WatchAction::FolderDeleted},
      {IN_MOVE_SELF, WatchAction::FolderMoved}, {IN_CREATE, WatchAction::Created},
      {IN_DELETE, WatchAction::Deleted},        {IN_MODIFY, WatchAction::Modified},
      {IN_ATTRIB, WatchAction::AttributesChanged}, {IN_MOVED_FROM, WatchAction::MovedFrom},
      {IN_MOVED_TO, WatchAction::MovedTo},
  };
  // The table order picks the action when several bits are set, overflow first; a record with no
  // listed bit yields no event.
  for (const auto& [bit, value] : kActions) {
    if (mask & bit) {
      *action = value;
      return true;
    }
  }
  return false;
}

}  // namespace

uint32_t Win32FromWatchErrno(int err) {
  switch (err) {
    case ENOSPC: case EMFILE: case ENFILE: return ERROR_NO_SYSTEM_RESOURCES;
    case ENOENT: case ENOTDIR: case ELOOP: return ERROR_PATH_NOT_FOUND;
    default: return Win32FromErrno(err);
  }
}

void DecodeWatchEvents(std::span<const std::byte> buffer, std::vector<WatchEvent>* events) {
  size_t offset = 0;
  // A record is the fixed header plus header.len name bytes; the unsigned subtraction cannot wrap
  // because offset never passes buffer.size().
  while (buffer.size() - offset >= sizeof(inotify_event)) {
    inotify_event header;
    // Copying the header out avoids reading a possibly misaligned struct in place.
    std::memcpy(&header, buffer.data() + offset, sizeof header);
    const size_t end = offset + sizeof header + header.len;
    if (end > buffer.size()) break;
    WatchEvent event;
    if (ActionOf(header.mask, &event.action)) {
      event.watch = header.wd;
      event.isDirectory = (header.mask & IN_ISDIR) != 0;
      event.cookie = header.cookie;
      // The name is NUL-padded to an aligned length.
      const char* name = reinterpret_cast<const char*>(buffer.data() + offset + sizeof header);
      // strnlen stops at the padding, and an empty name (len 0) gives an empty string for events
      // on the folder itself.
      event.name.assign(name, strnlen(name, header.len));
      events->push_back(std::move(event));
    }
    offset = end;
  }
}

DirectoryWatch::~DirectoryWatch() { Close(); }

DirectoryWatch::DirectoryWatch(DirectoryWatch&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), limit_(other.limit_), watches_(std::move(other.watches_)) {}

DirectoryWatch& DirectoryWatch::operator=(DirectoryWatch&& other) noexcept {
  if (this != &other) {
    // Closes this object's own instance before taking the other's, so its descriptor is not
    // leaked.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    limit_ = other.limit_;
    watches_ = std::move(other.watches_);
  }
  return *this;
}

uint32_t DirectoryWatch::Open() {
  Close();
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return fd_ < 0 ? Win32FromWatchErrno(errno) : ERROR_SUCCESS;
}

void DirectoryWatch::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  watches_.clear();
}

uint32_t DirectoryWatch::AddWatch(const std::string& folder, uint32_t events, bool followLink,
                                  int* watch) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  const int wd = inotify_add_watch(fd_, folder.c_str(), InotifyMask(events, followLink));
  if (wd < 0) return Win32FromWatchErrno(errno);
  // The kernel returns the same descriptor for a folder watched twice, so only a new one counts
  // against the limit.
  if (!watches_.contains(wd)) {
    if (limit_ != 0 && watches_.size() >= limit_) {
      // The kernel already made the watch, so it is undone before the limit error is returned.
      inotify_rm_watch(fd_, wd);
      return ERROR_NO_SYSTEM_RESOURCES;
    }
    watches_.insert(wd);
  }
  *watch = wd;
  return ERROR_SUCCESS;
}

void DirectoryWatch::RemoveWatch(int watch) {
  // Only watches still in the set are removed, so a watch the kernel already ended is not removed
  // twice.
  if (fd_ >= 0 && watches_.erase(watch) != 0) inotify_rm_watch(fd_, watch);
}

uint32_t DirectoryWatch::ReadEvents(std::vector<WatchEvent>* events) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // Aligned for inotify_event because the kernel writes whole records into it.
  alignas(inotify_event) std::byte buffer[kReadBufferSize];
  ssize_t got;
  do {
    got = ::read(fd_, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  // The descriptor is non-blocking, so EAGAIN just means the queue is empty: success with nothing
  // appended.
  if (got < 0) return errno == EAGAIN ? ERROR_SUCCESS : Win32FromWatchErrno(errno);
  const size_t first = events->size();
  DecodeWatchEvents(std::span<const std::byte>(buffer, static_cast<size_t>(got)), events);
  for (size_t i = first; i < events->size(); ++i) {
    // The kernel has ended these watches, so they leave the set and free room under the limit.
    if ((*events)[i].action == WatchAction::WatchRemoved) watches_.erase((*events)[i].watch);
  }
  return ERROR_SUCCESS;
}

WakeUpSignal::~WakeUpSignal() {
  if (fd_ >= 0) ::close(fd_);
}

uint32_t WakeUpSignal::Open() {
  // Opening again keeps the existing counter, so Open may be called more than once.
  if (fd_ >= 0) return ERROR_SUCCESS;
  fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd_ < 0 ? Win32FromErrno(errno) : ERROR_SUCCESS;
}

void WakeUpSignal::Signal() {
  const uint64_t one = 1;
  // A full counter already wakes the waiter, so a failed write loses nothing.
  [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
}

void WakeUpSignal::Clear() {
  uint64_t count;
  // Reading an eventfd returns its count and resets it to zero; with nothing pending it fails with
  // EAGAIN, which is harmless.
  [[maybe_unused]] ssize_t got = ::read(fd_, &count, sizeof count);
}

uint32_t WaitForInput(std::span<const int> descriptors, int timeoutMs, std::vector<bool>* ready) {
  std::vector<pollfd> polls(descriptors.size());
  for (size_t i = 0; i < descriptors.size(); ++i) polls[i] = {descriptors[i], POLLIN, 0};
  int count;
  do {
    count = ::poll(polls.data(), polls.size(), timeoutMs);
  } while (count < 0 && errno == EINTR);
  // Filled before the error check, so `ready` always has one flag per descriptor; a time-out
  // leaves them all false.
  ready->assign(descriptors.size(), false);
  if (count < 0) return Win32FromErrno(errno);
  for (size_t i = 0; i < polls.size(); ++i) {
    // An error or hang-up counts as input: the read that follows reports it.
    (*ready)[i] = (polls[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
  return ERROR_SUCCESS;
}

}  // namespace quillet::platform
