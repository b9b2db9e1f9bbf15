// How changes cross from a watcher's thread to the GUI thread. The watcher's thread calls a
// CDeferredChangeHandler, which queues a notification record and posts its delivery through the
// CNotificationSink carrier; on the GUI thread the records are handed, in order, to the caller's
// handler. The watcher's thread never waits for the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "desktop/app/job.h"
#include "desktop/browser/change_handler.h"
#include "platform/sync.h"

namespace quillet {

// The carrier to the GUI thread: posts to the GUI dispatcher (the desktop program's event loop,
// or a QueueDispatcher in tests). The live carriers are counted process-wide.
class CNotificationSink {
 public:
  explicit CNotificationSink(GuiDispatcher& gui);
  ~CNotificationSink();
  CNotificationSink(const CNotificationSink&) = delete;
  CNotificationSink& operator=(const CNotificationSink&) = delete;

  void Post(std::function<void()> task) { gui_.Post(std::move(task)); }
  bool OnGuiThread() const { return gui_.OnGuiThread(); }

  static int LiveCarriers() { return live_.load(); }

 private:
  GuiDispatcher& gui_;
  static std::atomic<int> live_;
};

// One change on its way to the GUI thread.
struct Notification {
  ChangeKind kind = ChangeKind::Added;
  std::string path{};   // the full path, or the watched folder for kinds 5-7
  std::string newPath{};  // kind 4
  uint32_t error = 0;   // kinds 5 and 6
  bool last = false;    // the watch has ended: nothing follows for this handler
};

// Flags of the watcher that every wrapper gets: 8 asks the caller's handler's Filter before
// kinds 1-4 are delivered.
inline constexpr uint32_t kFilterAskHandler = 8;

// Made by the watcher for one watch, around the caller's handler (taking a reference on it).
// Called on the watcher's thread; delivers on the GUI thread. With the watch's last
// notification it lets go of the handler and of its registration with `watcher`.
class CDeferredChangeHandler final : public CChangeHandler {
 public:
  CDeferredChangeHandler(CChangeHandler* handler, uint32_t filterFlags, GuiDispatcher& gui,
                         CChangeWatcher* watcher);
  ~CDeferredChangeHandler() override;

  void OnFileAdded(const std::string& path) override;
  void OnFileRemoved(const std::string& path) override;
  void OnFileNameChanged(const std::string& oldPath, const std::string& newPath) override;
  void OnFileModified(const std::string& path) override;
  // A read error that leaves the watch running (a folder past the watch limit).
  void OnReadError(uint32_t error, const std::string& directory) override;
  void OnWatchStarted(uint32_t error, const std::string& directory) override;
  // The last notification of a stopped watch.
  void OnWatchStopped(const std::string& directory) override;
  // The last notification of a watch that a read error ended.
  void OnWatchEnded(uint32_t error, const std::string& directory);

  // The caller's handler as it was given, for matching; never called through.
  const CChangeHandler* Owner() const { return owner_; }
  bool OnGuiThread() const { return carrier_.OnGuiThread(); }

  // GUI thread: delivers every queued notification in order. Safe to re-enter from a handler.
  void DeliverPending();
  // Off the GUI thread: waits until the GUI thread has delivered the last notification.
  void WaitDelivered();

 private:
  void Queue(Notification notification);
  void Deliver(const Notification& notification, CChangeHandler* handler);

  const CChangeHandler* const owner_;
  CChangeWatcher* const watcher_;  // compared only, never called
  const uint32_t filterFlags_;
  CNotificationSink carrier_;
  platform::Event stopEvent_{/*manualReset=*/false};

  std::mutex queueLock_;
  std::deque<Notification> queue_;
  bool deliveryPosted_ = false;
  bool ended_ = false;                 // the last notification is queued
  CChangeHandler* handler_ = nullptr;  // the caller's, until the last notification is delivered
};

}  // namespace quillet
