/*
 * Runs one worker thread per watcher. The thread polls a wake-up descriptor plus each active
 * record's descriptor and serves the start and stop requests posted to requests_. Calls from the
 * GUI side build a CWatchRecord around a CDeferredChangeHandler, put it in records_, post it, and
 * block on the record's event until the worker has started or stopped it. Whoever swaps a record's
 * slot to null deletes that record, so a failed read on the worker and a stop from the GUI never
 * both delete it. A null request ends the worker.
 */
#include "desktop/browser/change_watcher.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "platform/error.h"
#include "platform/file_info.h"

namespace quillet {

namespace {

constexpr uint32_t kErrorOutOfMemory = 14;
constexpr uint32_t kErrorNoMoreThreads = 164;

// Watched paths are compared without a trailing separator.
std::string_view WatchKey(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// active is local to Run, so only the worker thread ever changes it.
void Forget(std::vector<CWatchRecord*>* active, CWatchRecord* record) {
  active->erase(std::remove(active->begin(), active->end(), record), active->end());
}

}  // namespace

CChangeWatcher::CChangeWatcher(GuiDispatcher& gui, uint32_t filterFlags)
    : gui_(gui), filterFlags_(filterFlags == 0 ? kFilterAskHandler : filterFlags) {}

CChangeWatcher::~CChangeWatcher() {
  // Records are collected under lock_ and stopped outside it, because StopRecord waits for the
  // worker and may deliver notifications on this thread.
  std::vector<CWatchRecord*> all;
  {
    std::lock_guard lock(lock_);
    for (CWatchRecord* record : records_) {
      if (record) all.push_back(record);
    }
    records_.clear();
  }
  for (CWatchRecord* record : all) {
    StopRecord(record);
    delete record;
  }
  if (worker_.joinable()) {
    // The worker returns when it reaches this null request, and only then can join finish.
    Post(nullptr);
    worker_.join();
  }
}

uint32_t CChangeWatcher::WatchDirectory(const std::string& path, uint32_t changeFilter,
                                        CChangeHandler* handler, bool subtree) {
  if (path.empty() || changeFilter == 0 || handler == nullptr) {
    return platform::ERROR_INVALID_PARAMETER;
  }
  // The old watch of this path ends before the new path is checked, so even a call with an invalid
  // path stops it.
  UnwatchDirectory(path);
  platform::FileInfo info;
  if (platform::QueryFileInfo(path, /*followLinks=*/true, &info) != platform::ERROR_SUCCESS ||
      info.kind != platform::FileKind::Directory) {
    return platform::ERROR_BAD_PATHNAME;
  }
  uint32_t error = wake_.Open();
  if (error != platform::ERROR_SUCCESS) return error;

  CWatchRecord* record = nullptr;
  try {
    // If the record cannot be allocated, the wrapper's initial reference is released here before
    // the out-of-memory code is returned.
    auto* wrapper = new CDeferredChangeHandler(handler, filterFlags_, gui_, this);
    try {
      record = new CWatchRecord(path, changeFilter, subtree, wrapper);
    } catch (const std::bad_alloc&) {
      wrapper->Release();
      throw;
    }
  } catch (const std::bad_alloc&) {
    return kErrorOutOfMemory;
  }
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { Run(); });
    } catch (...) {
      // No thread exists to send the request to, and the handler has not been registered yet, so
      // the record is simply deleted.
      delete record;
      return kErrorNoMoreThreads;
    }
  }

  // A handler serves one watcher: its watches elsewhere end first.
  CChangeWatcher* previous = handler->Watcher();
  if (previous != nullptr && previous != this) previous->UnwatchHandler(handler);
  // The handler is registered before the start is answered, so a failed start below must
  // Unregister it again.
  handler->Register(this);
  Insert(record);
  {
    std::lock_guard lock(record->lock);
    record->state = CWatchRecord::kStartRequested;
  }
  Post(record);
  // The watcher's thread answers a start without waiting for anyone.
  while (!record->event.Wait(10000)) {
  }
  // The event is reset so that it can signal this record's later stop.
  record->event.Reset();
  {
    std::lock_guard lock(record->lock);
    error = record->lastError;
  }
  if (error != platform::ERROR_SUCCESS) {
    // Clears the slot that Insert filled. A failed start was never added to the worker's active
    // list.
    TakeRecord(record);
    handler->Unregister(this);
    delete record;
  }
  return error;
}

bool CChangeWatcher::UnwatchDirectory(const std::string& path) {
  CWatchRecord* record = nullptr;
  {
    std::lock_guard lock(lock_);
    for (CWatchRecord*& slot : records_) {
      // Takes the first matching slot; swapping it to null makes this caller the one that deletes
      // the record.
      if (slot && WatchKey(slot->Directory()) == WatchKey(path)) {
        record = std::exchange(slot, nullptr);
        break;
      }
    }
  }
  if (!record) return false;
  StopRecord(record);
  delete record;
  return true;
}

bool CChangeWatcher::IsWatching(const std::string& path) const {
  std::lock_guard lock(lock_);
  return std::any_of(records_.begin(), records_.end(), [&](const CWatchRecord* record) {
    return record && WatchKey(record->Directory()) == WatchKey(path);
  });
}

void CChangeWatcher::UnwatchHandler(const CChangeHandler* handler) {
  std::vector<CWatchRecord*> taken;
  {
    std::lock_guard lock(lock_);
    for (CWatchRecord*& slot : records_) {
      // Matches records by the handler their wrapper was made for, across every folder this
      // watcher serves.
      if (slot && slot->Wrapper()->Owner() == handler) taken.push_back(std::exchange(slot, nullptr));
    }
  }
  for (CWatchRecord* record : taken) {
    StopRecord(record);
    delete record;
  }
}

void CChangeWatcher::Insert(CWatchRecord* record) {
  std::lock_guard lock(lock_);
  // A null slot left by an earlier removal is reused before the array grows.
  auto slot = std::find(records_.begin(), records_.end(), nullptr);
  if (slot != records_.end()) {
    *slot = record;
  } else {
    records_.push_back(record);
  }
}

bool CChangeWatcher::TakeRecord(CWatchRecord* record) {
  std::lock_guard lock(lock_);
  auto slot = std::find(records_.begin(), records_.end(), record);
  // A record that is not found was already taken by ProcessRead, UnwatchDirectory or a failed
  // start.
  if (slot == records_.end()) return false;
  *slot = nullptr;
  return true;
}

void CChangeWatcher::Post(CWatchRecord* record) {
  {
    std::lock_guard lock(portLock_);
    // The worker swaps the whole queue out at once, so requests posted while it is working are
    // picked up on its next round.
    requests_.push_back(record);
  }
  wake_.Signal();
}

void CChangeWatcher::StopRecord(CWatchRecord* record) {
  {
    std::lock_guard lock(record->lock);
    record->state = CWatchRecord::kStopRequested;
  }
  Post(record);
  // Bounded by the watcher's thread alone: it queues watch-stopped and never waits for the GUI.
  while (!record->event.Wait(5000)) {
  }
  record->event.Reset();
  CDeferredChangeHandler* wrapper = record->Wrapper();
  // On the GUI thread, waiting for a delivery that only the GUI loop performs would never end, so
  // the queue is drained directly.
  if (wrapper->OnGuiThread()) {
    // Everything still queued for this watch, then watch-stopped, is delivered here and now.
    wrapper->DeliverPending();
  } else {
    // Off the GUI thread, this waits until the posted delivery has handed over the last
    // notification.
    wrapper->WaitDelivered();
  }
}

void CChangeWatcher::Run() {
  std::vector<CWatchRecord*> active;
  std::vector<CWatchRecord*> polled;
  std::vector<int> descriptors;
  std::vector<bool> ready;
  for (;;) {
    // A copy of active is polled, because requests and reads change active during the round; ready
    // is indexed by this copy.
    polled = active;
    descriptors.assign(1, wake_.Descriptor());
    // A timeout of -1 waits with no limit; otherwise it becomes the smallest non-negative
    // deadline, so deadlines of 30 and 12 ms give 12. A negative deadline counts as none.
    int timeout = -1;
    const auto now = std::chrono::steady_clock::now();
    for (CWatchRecord* record : polled) {
      descriptors.push_back(record->Descriptor());
      const int wait = record->MillisecondsToDeadline(now);
      if (wait >= 0 && (timeout < 0 || wait < timeout)) timeout = wait;
    }
    // A failed wait simply repeats the round.
    if (platform::WaitForInput(descriptors, timeout, &ready) != platform::ERROR_SUCCESS) continue;

    if (ready[0]) {
      wake_.Clear();
      std::deque<CWatchRecord*> requests;
      {
        std::lock_guard lock(portLock_);
        requests.swap(requests_);
      }
      for (CWatchRecord* record : requests) {
        // A null request ends the thread at once, and any requests queued after it are dropped.
        if (record == nullptr) return;
        ProcessRequest(record, &active);
      }
    }
    for (size_t i = 0; i < polled.size(); ++i) {
      // Only records still active after this round's requests are read, so a watch stopped just
      // now is skipped. Index i + 1 is used because ready[0] belongs to the wake-up descriptor.
      if (ready[i + 1] && std::find(active.begin(), active.end(), polled[i]) != active.end()) {
        ProcessRead(polled[i], &active);
      }
    }
    const auto later = std::chrono::steady_clock::now();
    for (CWatchRecord* record : active) {
      std::lock_guard lock(record->lock);
      // Deadlines are checked against a fresh clock reading taken after the reads.
      if (record->state == CWatchRecord::kMonitoring) record->ExpirePendingMove(later);
    }
  }
}

void CChangeWatcher::ProcessRequest(CWatchRecord* record, std::vector<CWatchRecord*>* active) {
  {
    std::lock_guard lock(record->lock);
    switch (record->state) {
      case CWatchRecord::kStartRequested: {
        // The start reads the current limit, so SetWatchLimit affects only watches that start
        // after it.
        const uint32_t error = record->Start(watchLimit_.load());
        record->lastError = error;
        if (error == platform::ERROR_SUCCESS) {
          record->state = CWatchRecord::kMonitoring;
          active->push_back(record);
        }
        // The start's outcome, success or error, is queued for the GUI in both cases.
        record->Wrapper()->OnWatchStarted(error, record->Directory());
        break;
      }
      case CWatchRecord::kStopRequested:
        record->Close();
        // Leaving active means later rounds no longer poll this record's descriptor.
        Forget(active, record);
        record->state = CWatchRecord::kStopped;
        record->Wrapper()->OnWatchStopped(record->Directory());
        break;
      default:
        break;
    }
  }
  // Outside the record's lock: the waiting thread may delete the record as soon as it wakes.
  record->event.Set();
}

void CChangeWatcher::ProcessRead(CWatchRecord* record, std::vector<CWatchRecord*>* active) {
  uint32_t error;
  {
    std::lock_guard lock(record->lock);
    if (record->state != CWatchRecord::kMonitoring) return;
    error = record->ReadChanges();
    if (error == platform::ERROR_SUCCESS) return;
    // A failed read ends the watch: the record leaves the watcher, then the read error is its
    // last notification.
    record->Close();
    record->state = CWatchRecord::kStopped;
    record->lastError = error;
  }
  Forget(active, record);
  // Whoever takes the record out of the array deletes it; a stop under way has taken it and
  // ends the watch with watch-stopped instead.
  if (!TakeRecord(record)) return;
  // Queues the read error as the wrapper's last notification, after which the wrapper accepts no
  // more.
  record->Wrapper()->OnWatchEnded(error, record->Directory());
  delete record;
}

}  // namespace quillet
