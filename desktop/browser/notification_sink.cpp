#include "desktop/browser/notification_sink.h"

#include <utility>

namespace quillet {

std::atomic<int> CNotificationSink::live_{0};

CNotificationSink::CNotificationSink(GuiDispatcher& gui) : gui_(gui) { live_.fetch_add(1); }

CNotificationSink::~CNotificationSink() { live_.fetch_sub(1); }

CDeferredChangeHandler::CDeferredChangeHandler(CChangeHandler* handler, uint32_t filterFlags,
                                               GuiDispatcher& gui, CChangeWatcher* watcher)
    : owner_(handler),
      watcher_(watcher),
      filterFlags_(filterFlags),
      carrier_(gui),
      handler_(handler) {
  handler_->AddRef();
}

CDeferredChangeHandler::~CDeferredChangeHandler() {
  // Normally released on the GUI thread with the last notification; here only when that was
  // never delivered (a watch that failed to start, or a GUI loop that ended first).
  if (handler_) handler_->Release();
}

void CDeferredChangeHandler::OnFileAdded(const std::string& path) {
  Queue({.kind = ChangeKind::Added, .path = path});
}

void CDeferredChangeHandler::OnFileRemoved(const std::string& path) {
  Queue({.kind = ChangeKind::Removed, .path = path});
}

void CDeferredChangeHandler::OnFileNameChanged(const std::string& oldPath,
                                               const std::string& newPath) {
  Queue({.kind = ChangeKind::NameChanged, .path = oldPath, .newPath = newPath});
}

void CDeferredChangeHandler::OnFileModified(const std::string& path) {
  Queue({.kind = ChangeKind::Modified, .path = path});
}

void CDeferredChangeHandler::OnReadError(uint32_t error, const std::string& directory) {
  Queue({.kind = ChangeKind::ReadError, .path = directory, .error = error});
}

void CDeferredChangeHandler::OnWatchStarted(uint32_t error, const std::string& directory) {
  Queue({.kind = ChangeKind::WatchStarted, .path = directory, .error = error});
}

void CDeferredChangeHandler::OnWatchStopped(const std::string& directory) {
  Queue({.kind = ChangeKind::WatchStopped, .path = directory, .last = true});
}

void CDeferredChangeHandler::OnWatchEnded(uint32_t error, const std::string& directory) {
  Queue({.kind = ChangeKind::ReadError, .path = directory, .error = error, .last = true});
}

void CDeferredChangeHandler::Queue(Notification notification) {
  bool post = false;
  {
    std::lock_guard lock(queueLock_);
    if (ended_) return;
    ended_ = notification.last;
    queue_.push_back(std::move(notification));
    post = !deliveryPosted_;
    deliveryPosted_ = true;
  }
  if (!post) return;
  // One posted delivery drains everything queued by then; the task's reference keeps this
  // wrapper alive until it has run (or been dropped with the GUI loop).
  carrier_.Post([self = ChangeHandlerRef(this)] {
    auto* wrapper = static_cast<CDeferredChangeHandler*>(self.get());
    {
      std::lock_guard lock(wrapper->queueLock_);
      wrapper->deliveryPosted_ = false;
    }
    wrapper->DeliverPending();
  });
}

void CDeferredChangeHandler::DeliverPending() {
  for (;;) {
    Notification notification;
    CChangeHandler* handler;
    {
      std::lock_guard lock(queueLock_);
      if (queue_.empty()) return;
      notification = std::move(queue_.front());
      queue_.pop_front();
      handler = handler_;
      if (notification.last) handler_ = nullptr;
    }
    // A handler may stop its own watch from inside a call, which delivers the rest and lets go
    // of the handler: the call keeps its own reference.
    ChangeHandlerRef keep(handler);
    if (notification.last && handler) {
      handler->Unregister(watcher_);
      handler->Release();
    }
    if (handler) Deliver(notification, handler);
    if (notification.last) stopEvent_.Set();
  }
}

void CDeferredChangeHandler::WaitDelivered() {
  while (!stopEvent_.Wait(5000)) {
  }
}

void CDeferredChangeHandler::Deliver(const Notification& n, CChangeHandler* handler) {
  // A handler that throws loses that one notification, never the ones behind it nor the end of
  // its watch.
  try {
    const bool ask = (filterFlags_ & kFilterAskHandler) != 0;
    switch (n.kind) {
      case ChangeKind::Added:
        if (!ask || handler->Filter(n.kind, n.path, n.newPath)) handler->OnFileAdded(n.path);
        break;
      case ChangeKind::Removed:
        if (!ask || handler->Filter(n.kind, n.path, n.newPath)) handler->OnFileRemoved(n.path);
        break;
      case ChangeKind::Modified:
        if (!ask || handler->Filter(n.kind, n.path, n.newPath)) handler->OnFileModified(n.path);
        break;
      case ChangeKind::NameChanged:
        if (!ask || handler->Filter(n.kind, n.path, n.newPath)) {
          handler->OnFileNameChanged(n.path, n.newPath);
        }
        break;
      case ChangeKind::ReadError: handler->OnReadError(n.error, n.path); break;
      case ChangeKind::WatchStarted: handler->OnWatchStarted(n.error, n.path); break;
      case ChangeKind::WatchStopped: handler->OnWatchStopped(n.path); break;
    }
  } catch (...) {
  }
}

}  // namespace quillet
