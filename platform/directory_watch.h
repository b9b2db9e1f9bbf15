// Change notification for folders (inotify), and the small pieces a watching thread needs around
// it: a wake-up signal to end its wait, and a wait on several descriptors at once.
//
// One DirectoryWatch is one inotify instance. Each watch covers one folder and its direct
// entries; a whole tree is a watch per folder, which the caller keeps. Events are decoded into
// plain records; a queue overflow is an event of its own (watch -1).
#pragma once

#include "platform/error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace quillet::platform {

// A change read that lost events reports ERROR_NOTIFY_ENUM_DIR (1022, platform/error.h): the
// caller must list the folders again.

// What a watch reports, as bits of AddWatch's `events`.
inline constexpr uint32_t kWatchNames = 0x1;       // entries created, deleted, moved in and out
inline constexpr uint32_t kWatchWrites = 0x2;      // file contents written
inline constexpr uint32_t kWatchAttributes = 0x4;  // mode, owner, times

enum class WatchAction : uint8_t {
  Created,
  Deleted,
  Modified,
  AttributesChanged,
  MovedFrom,      // pairs with the MovedTo of the same cookie when both ends are watched
  MovedTo,
  FolderDeleted,  // the watched folder itself is gone
  FolderMoved,    // the watched folder itself was moved
  Unmounted,      // the file system under the watch went away
  WatchRemoved,   // the watch ended (after the three above, or RemoveWatch)
  Overflow,       // events were lost; watch is -1
};

struct WatchEvent {
  int watch = -1;
  WatchAction action = WatchAction::Overflow;
  bool isDirectory = false;
  uint32_t cookie = 0;  // MovedFrom and MovedTo only
  std::string name;     // entry name within the watched folder; empty for the folder itself
};

class DirectoryWatch {
 public:
  DirectoryWatch() = default;
  ~DirectoryWatch();
  DirectoryWatch(DirectoryWatch&& other) noexcept;
  DirectoryWatch& operator=(DirectoryWatch&& other) noexcept;
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Win32 error code. Reaching the user's instance limit gives ERROR_NO_SYSTEM_RESOURCES.
  uint32_t Open();
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Readable when events are queued; for a poll loop or a QSocketNotifier.
  int Descriptor() const { return fd_; }

  // Watches `folder` (a folder only; with `followLink` off a symbolic link is refused). The same
  // folder twice gives the same watch. Win32 error code: 1450 (ERROR_NO_SYSTEM_RESOURCES) when
  // the watch limit is reached, the kernel's (fs.inotify.max_user_watches) or SetWatchLimit's;
  // 3 when the folder is missing or not a folder.
  uint32_t AddWatch(const std::string& folder, uint32_t events, bool followLink, int* watch);
  void RemoveWatch(int watch);
  size_t WatchCount() const { return watches_.size(); }
  // At most `limit` watches in this instance (0: only the kernel's limit).
  void SetWatchLimit(size_t limit) { limit_ = limit; }

  // Appends what is queued, without waiting. Win32 error code; 0 with nothing appended when the
  // queue is empty.
  uint32_t ReadEvents(std::vector<WatchEvent>* events);

 private:
  int fd_ = -1;
  size_t limit_ = 0;
  std::unordered_set<int> watches_;
};

// inotify's errno to Win32: the watch and instance limits (ENOSPC, EMFILE, ENFILE) are
// ERROR_NO_SYSTEM_RESOURCES, not a full disk; a missing or non-folder path is 3.
uint32_t Win32FromWatchErrno(int err);

// Decodes one buffer as read(2) fills it from an inotify descriptor; a truncated trailing record
// is dropped. Exposed for tests.
void DecodeWatchEvents(std::span<const std::byte> buffer, std::vector<WatchEvent>* events);

// A signal that wakes a thread waiting in WaitForInput (an eventfd).
class WakeUpSignal {
 public:
  WakeUpSignal() = default;
  ~WakeUpSignal();
  WakeUpSignal(const WakeUpSignal&) = delete;
  WakeUpSignal& operator=(const WakeUpSignal&) = delete;

  uint32_t Open();  // Win32 error code
  void Signal();
  void Clear();
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

// Waits until one of `descriptors` is readable or `timeoutMs` passes (-1: no limit). `ready`
// gets one flag per descriptor. Win32 error code; 0 also on a time-out (no flag set).
uint32_t WaitForInput(std::span<const int> descriptors, int timeoutMs, std::vector<bool>* ready);

}  // namespace quillet::platform
