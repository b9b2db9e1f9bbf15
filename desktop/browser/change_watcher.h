// Watches folders of one drive for changes and hands them, as calls of a CChangeHandler, to the
// GUI thread. One thread per watcher reads the inotify instances of all its watches; each watch
// covers a folder and, with `subtree`, every folder below it, including folders that appear
// later (created, or moved in whole: what they already hold is reported as added).
//
// WatchDirectory and UnwatchDirectory are meant for the GUI thread. Both wait for the watcher's
// thread, which never waits for the GUI thread, so they cannot dead-lock with it; stopping a
// watch delivers, before it returns, what was still queued for that watch and then its
// watch-stopped notification, also when it is called from inside one of its notifications.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app/job.h"
#include "desktop/browser/change_handler.h"
#include "desktop/browser/watch_record.h"
#include "platform/directory_watch.h"

namespace quillet {

class CChangeWatcher {
 public:
  // `filterFlags` 0 means kFilterAskHandler.
  explicit CChangeWatcher(GuiDispatcher& gui, uint32_t filterFlags = 0);
  // Stops every watch, then the thread.
  ~CChangeWatcher();
  CChangeWatcher(const CChangeWatcher&) = delete;
  CChangeWatcher& operator=(const CChangeWatcher&) = delete;

  // Win32 error code: 87 for an empty path, a zero filter or no handler; 161 when the path is
  // not an existing folder; 14 when the record cannot be made; 164 when the thread cannot be
  // started; otherwise the error of starting the watch (1450 when the watch limit is reached).
  // A path watched already is stopped first.
  uint32_t WatchDirectory(const std::string& path, uint32_t changeFilter,
                          CChangeHandler* handler, bool subtree);
  // Whether a watch was stopped.
  bool UnwatchDirectory(const std::string& path);
  bool IsWatching(const std::string& path) const;
  // Stops every watch of `handler` here.
  void UnwatchHandler(const CChangeHandler* handler);

  // At most `limit` inotify watches per watched tree (0: only the kernel's limit). Folders past
  // it are reported once as read error 1450 and not watched.
  void SetWatchLimit(size_t limit) { watchLimit_ = limit; }

 private:
  void Post(CWatchRecord* record);
  void StopRecord(CWatchRecord* record);
  // Takes the record out of the array; false when someone else has taken it.
  bool TakeRecord(CWatchRecord* record);
  void Insert(CWatchRecord* record);
  void Run();
  void ProcessRequest(CWatchRecord* record, std::vector<CWatchRecord*>* active);
  void ProcessRead(CWatchRecord* record, std::vector<CWatchRecord*>* active);

  GuiDispatcher& gui_;
  const uint32_t filterFlags_;
  std::atomic<size_t> watchLimit_{0};

  mutable std::mutex lock_;            // guards records_
  std::vector<CWatchRecord*> records_;  // a freed slot is null and used again first

  // The request queue of the watcher's thread: records to start or stop, null to end.
  std::mutex portLock_;
  std::deque<CWatchRecord*> requests_;
  platform::WakeUpSignal wake_;
  std::thread worker_;
};

}  // namespace quillet
