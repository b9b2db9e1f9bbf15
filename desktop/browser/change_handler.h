// The receiving side of the change watcher. A handler gets each change in a watched tree as a
// call on the GUI thread; every operation does nothing by default.
//
// Handlers are reference counted: a new handler holds one reference for its creator, each watch
// holds one more, and the object deletes itself when the last one is released. A handler belongs
// to at most one watcher at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace quillet {

class CChangeWatcher;
class CDeferredChangeHandler;

// The kinds of notification, numbered as they travel to the GUI thread.
enum class ChangeKind : uint32_t {
  Added = 1,
  Removed = 2,
  Modified = 3,
  NameChanged = 4,
  ReadError = 5,
  WatchStarted = 6,
  WatchStopped = 7,
};

class CChangeHandler {
 public:
  CChangeHandler() = default;
  virtual ~CChangeHandler() = default;
  CChangeHandler(const CChangeHandler&) = delete;
  CChangeHandler& operator=(const CChangeHandler&) = delete;

  // Paths are full native paths: the watched folder joined with the entry's path below it.
  virtual void OnFileAdded(const std::string& path);
  virtual void OnFileRemoved(const std::string& path);
  virtual void OnFileNameChanged(const std::string& oldPath, const std::string& newPath);
  virtual void OnFileModified(const std::string& path);
  // `directory` is the watched folder as it was passed to WatchDirectory.
  virtual void OnReadError(uint32_t error, const std::string& directory);
  virtual void OnWatchStarted(uint32_t error, const std::string& directory);
  virtual void OnWatchStopped(const std::string& directory);
  // Asked before kinds 1-4 are delivered; false drops the notification.
  virtual bool Filter(ChangeKind kind, const std::string& path, const std::string& newPath);

  long AddRef();
  // Deletes the handler when the count reaches 0.
  long Release();
  long RefCount() const { return references_.load(); }

  // The watcher this handler is registered with, if any, and for how many of its folders.
  CChangeWatcher* Watcher() const;
  int WatchedDirectories() const;

 private:
  friend class CChangeWatcher;
  friend class CDeferredChangeHandler;
  // Counts one more folder served for `watcher`.
  void Register(CChangeWatcher* watcher);
  // One folder less for `watcher`; at 0 the handler forgets it.
  void Unregister(CChangeWatcher* watcher);

  std::atomic<long> references_{1};
  mutable std::mutex lock_;
  CChangeWatcher* watcher_ = nullptr;
  int directories_ = 0;
};

// Holds one reference on a handler.
class ChangeHandlerRef {
 public:
  ChangeHandlerRef() = default;
  explicit ChangeHandlerRef(CChangeHandler* handler) : handler_(handler) {
    if (handler_) handler_->AddRef();
  }
  ChangeHandlerRef(const ChangeHandlerRef& other) : ChangeHandlerRef(other.handler_) {}
  ChangeHandlerRef(ChangeHandlerRef&& other) noexcept : handler_(std::exchange(other.handler_, nullptr)) {}
  ChangeHandlerRef& operator=(ChangeHandlerRef other) noexcept {
    std::swap(handler_, other.handler_);
    return *this;
  }
  ~ChangeHandlerRef() {
    if (handler_) handler_->Release();
  }
  CChangeHandler* get() const { return handler_; }
  CChangeHandler* operator->() const { return handler_; }
  explicit operator bool() const { return handler_ != nullptr; }

 private:
  CChangeHandler* handler_ = nullptr;
};

// One per drive letter in the vault tree: passes every notification on to the tree's own
// handler, so each letter's watcher has a handler of its own.
class CDriveChangeForwarder final : public CChangeHandler {
 public:
  explicit CDriveChangeForwarder(CChangeHandler* target) : target_(target) {}

  void OnFileAdded(const std::string& path) override;
  void OnFileRemoved(const std::string& path) override;
  void OnFileNameChanged(const std::string& oldPath, const std::string& newPath) override;
  void OnFileModified(const std::string& path) override;
  void OnReadError(uint32_t error, const std::string& directory) override;
  void OnWatchStarted(uint32_t error, const std::string& directory) override;
  void OnWatchStopped(const std::string& directory) override;
  bool Filter(ChangeKind kind, const std::string& path, const std::string& newPath) override;

 private:
  CChangeHandler* const target_;
};

}  // namespace quillet
