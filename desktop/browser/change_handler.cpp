/*
 * Gives CChangeHandler its do-nothing defaults, its atomic reference count, and its record of
 * which watcher it serves, and makes CDriveChangeForwarder pass every call on to target_. The
 * count starts at 1. Register and Unregister, called by the watcher and the deferred handler,
 * update watcher_ and directories_ together under lock_.
 */
#include "desktop/browser/change_handler.h"

namespace quillet {

void CChangeHandler::OnFileAdded(const std::string&) {}
void CChangeHandler::OnFileRemoved(const std::string&) {}
void CChangeHandler::OnFileNameChanged(const std::string&, const std::string&) {}
void CChangeHandler::OnFileModified(const std::string&) {}
void CChangeHandler::OnReadError(uint32_t, const std::string&) {}
void CChangeHandler::OnWatchStarted(uint32_t, const std::string&) {}
void CChangeHandler::OnWatchStopped(const std::string&) {}
// Lets every change through by default, so a handler that does not override Filter receives kinds
// 1-4.
bool CChangeHandler::Filter(ChangeKind, const std::string&, const std::string&) { return true; }

long CChangeHandler::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

long CChangeHandler::Release() {
  // acq_rel makes all earlier writes made through other references visible to the thread that
  // deletes. After deletion the returned value is only a number.
  const long left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

CChangeWatcher* CChangeHandler::Watcher() const {
  std::lock_guard lock(lock_);
  return watcher_;
}

int CChangeHandler::WatchedDirectories() const {
  std::lock_guard lock(lock_);
  return directories_;
}

void CChangeHandler::Register(CChangeWatcher* watcher) {
  std::lock_guard lock(lock_);
  // A different watcher resets the count, so counts from two watchers never add up. For example,
  // two folders on watcher A and then one on watcher B give directories_ 1 with watcher B.
  if (watcher_ != watcher) directories_ = 0;
  watcher_ = watcher;
  ++directories_;
}

void CChangeHandler::Unregister(CChangeWatcher* watcher) {
  std::lock_guard lock(lock_);
  // An Unregister from a watcher this handler no longer serves changes nothing.
  if (watcher_ != watcher) return;
  // Clamped at 0, so an extra Unregister cannot make the count negative.
  if (--directories_ <= 0) {
    directories_ = 0;
    watcher_ = nullptr;
  }
}

// The forwarder holds no reference on target_; it only forwards the call.
void CDriveChangeForwarder::OnFileAdded(const std::string& path) { target_->OnFileAdded(path); }

void CDriveChangeForwarder::OnFileRemoved(const std::string& path) { target_->OnFileRemoved(path); }

void CDriveChangeForwarder::OnFileNameChanged(const std::string& oldPath,
                                              const std::string& newPath) {
  target_->OnFileNameChanged(oldPath, newPath);
}

void CDriveChangeForwarder::OnFileModified(const std::string& path) {
  target_->OnFileModified(path);
}

void CDriveChangeForwarder::OnReadError(uint32_t error, const std::string& directory) {
  target_->OnReadError(error, directory);
}

void CDriveChangeForwarder::OnWatchStarted(uint32_t error, const std::string& directory) {
  target_->OnWatchStarted(error, directory);
}

void CDriveChangeForwarder::OnWatchStopped(const std::string& directory) {
  target_->OnWatchStopped(directory);
}

bool CDriveChangeForwarder::Filter(ChangeKind kind, const std::string& path,
                                   const std::string& newPath) {
  return target_->Filter(kind, path, newPath);
}

}  // namespace quillet
