// One watched folder (with or without its subtree) of a CChangeWatcher. The record's inotify
// instance and folder map belong to the watcher's thread; state and last error are shared with
// the thread that starts and stops the watch, under the record's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "desktop/browser/notification_sink.h"
#include "platform/directory_watch.h"
#include "platform/sync.h"

namespace quillet {

// Change filter bits, with their Win32 values.
inline constexpr uint32_t FILE_NOTIFY_CHANGE_FILE_NAME = 0x01;
inline constexpr uint32_t FILE_NOTIFY_CHANGE_DIR_NAME = 0x02;
inline constexpr uint32_t FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x04;
inline constexpr uint32_t FILE_NOTIFY_CHANGE_SIZE = 0x08;
inline constexpr uint32_t FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10;
inline constexpr uint32_t FILE_NOTIFY_CHANGE_CREATION = 0x40;
// What the vault tree watches on every drive (file names, folder names, writes).
inline constexpr uint32_t kVaultTreeChangeFilter = 0x43;

class CWatchRecord {
 public:
  enum State : int {
    kNew = 0,
    kStartRequested = 1,
    kStopRequested = 2,
    kStopped = 3,
    kIdle = 4,
    kMonitoring = 5,
  };

  // Takes over the wrapper's first reference.
  CWatchRecord(std::string directory, uint32_t changeFilter, bool subtree,
               CDeferredChangeHandler* wrapper);
  ~CWatchRecord();
  CWatchRecord(const CWatchRecord&) = delete;
  CWatchRecord& operator=(const CWatchRecord&) = delete;

  const std::string& Directory() const { return directory_; }
  CDeferredChangeHandler* Wrapper() const { return wrapper_; }

  std::mutex lock;
  platform::Event event{/*manualReset=*/true};  // a start or stop request has been processed
  State state = kNew;                           // under `lock`
  uint32_t lastError = 0;                       // under `lock`

  // The watcher's thread only, from here on.

  // Opens the inotify instance and watches the folder (and its subtree). Win32 error code: the
  // folder's own watch failing fails the start; a sub-folder that cannot be watched is reported
  // as a read error and the watch goes on without it.
  uint32_t Start(size_t watchLimit);
  void Close();
  int Descriptor() const { return watch_.Descriptor(); }
  // Reads and reports what is queued. 0, or the error that ends the watch (1022 when events
  // were lost, 3 when the watched folder itself went away, or the read's error).
  uint32_t ReadChanges();
  // A moved-out entry waits briefly for the moved-in half of its pair; when that time has
  // passed it is reported as removed. Milliseconds to wait, -1 when nothing waits.
  int MillisecondsToDeadline(std::chrono::steady_clock::time_point now) const;
  void ExpirePendingMove(std::chrono::steady_clock::time_point now);

 private:
  struct PendingMove {
    int watch;
    std::string name;
    bool isDirectory;
    uint32_t cookie;
    std::chrono::steady_clock::time_point deadline;
  };

  // Watches `relative` (and below it with a subtree), reporting every entry found as added
  // when `report` is set.
  void AddFolder(const std::string& relative, bool report);
  uint32_t WatchEvents() const;
  void ForgetFolder(const std::string& relative);
  void RenameFolder(const std::string& from, const std::string& to);
  uint32_t Decode(const std::vector<platform::WatchEvent>& events);
  void ResolvePendingAsRemoved();
  void ReportAdded(const std::string& relative, bool isDirectory);
  void ReportRemoved(const std::string& relative, bool isDirectory);
  bool Wants(bool isDirectory) const;
  std::string FullPath(const std::string& relative) const;
  static std::string Join(const std::string& folder, const std::string& name);

  const std::string directory_;
  const uint32_t changeFilter_;
  const bool subtree_;
  CDeferredChangeHandler* const wrapper_;

  platform::DirectoryWatch watch_;
  int rootWatch_ = -1;
  std::unordered_map<int, std::string> folders_;  // watch -> folder relative to directory_
  std::unordered_map<std::string, int> watches_;  // and back
  // Entries reported by a scan of a new folder, per watch: their own creation records may
  // still be queued and are not reported twice. Cleared once the queue has been drained.
  std::unordered_map<int, std::unordered_set<std::string>> scanned_;
  std::optional<PendingMove> pending_;
  bool limitReported_ = false;
};

}  // namespace quillet
