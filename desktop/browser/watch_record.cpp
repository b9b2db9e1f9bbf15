/*
 * Keeps one directory watch over a folder, and optionally its subtree, and turns the raw watch
 * events into added, removed, renamed and modified calls on the record's CDeferredChangeHandler.
 * Start opens the watch and registers the folder and, for a subtree, every sub-folder; ReadChanges
 * then reads batches of events, and Decode reports each one while keeping folders_ and watches_
 * (watch id and relative folder, both ways) in step as folders appear, vanish or move. A moved-out
 * entry waits in pending_ for its moved-in half with the same cookie; if another event comes first
 * or its deadline passes, it is reported as removed. Folders created later are scanned and their
 * entries reported at once, and scanned_ drops the creation records that duplicate them. Close
 * drops all of this state.
 */
#include "desktop/browser/watch_record.h"

#include <utility>

#include "platform/directory.h"
#include "platform/error.h"

namespace quillet {

namespace {

using platform::WatchAction;

// How long a moved-out entry waits for its moved-in half. The kernel queues both halves of one
// rename together, so only a read that falls between them ever needs the wait.
constexpr auto kMovePairWait = std::chrono::milliseconds(50);

// Reads per ReadChanges call before other records get their turn.
constexpr int kReadsPerTurn = 16;

// Strict descendants only: "a/b" is below "a", but "a" is not below itself, and "ab" is not below
// "a" because the character after the prefix must be '/'.
bool IsBelow(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

}  // namespace

// Only stores the arguments; nothing is opened until Start.
CWatchRecord::CWatchRecord(std::string directory, uint32_t changeFilter, bool subtree,
                           CDeferredChangeHandler* wrapper)
    : directory_(std::move(directory)),
      changeFilter_(changeFilter),
      subtree_(subtree),
      wrapper_(wrapper) {}

// Gives back the wrapper reference that the constructor took over.
CWatchRecord::~CWatchRecord() { wrapper_->Release(); }

uint32_t CWatchRecord::Start(size_t watchLimit) {
  uint32_t error = watch_.Open();
  if (error != platform::ERROR_SUCCESS) return error;
  // Set before any AddWatch, so the limit covers the root's watch as well as every sub-folder's.
  watch_.SetWatchLimit(watchLimit);
  int root = -1;
  // The watched folder itself follows a symbolic link; sub-folders added by AddFolder do not.
  error = watch_.AddWatch(directory_, WatchEvents(), /*followLink=*/true, &root);
  if (error != platform::ERROR_SUCCESS) {
    watch_.Close();
    return error;
  }
  rootWatch_ = root;
  // The root is the empty relative path: Join then yields bare names and FullPath yields
  // directory_.
  folders_[root] = "";
  watches_[""] = root;
  if (subtree_) {
    std::vector<platform::DirectoryEntry> entries;
    platform::ListDirectory(directory_, &entries);
    for (const auto& entry : entries) {
      if (entry.isDirectory && entry.name != "." && entry.name != "..") {
        // report is false, so what already exists at start is watched but never reported and
        // leaves scanned_ empty.
        AddFolder(entry.name, /*report=*/false);
      }
    }
  }
  return platform::ERROR_SUCCESS;
}

// Example: kVaultTreeChangeFilter (0x43 = FILE_NAME | DIR_NAME | CREATION) gives the name events
// plus writes, without attributes.
uint32_t CWatchRecord::WatchEvents() const {
  // Keeping the subtree's watches needs the name records even when the caller wants none.
  // Linux has no creation-time change: that bit counts with the writes.
  uint32_t events = platform::kWatchNames;
  if (changeFilter_ & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                       FILE_NOTIFY_CHANGE_CREATION)) {
    events |= platform::kWatchWrites;
  }
  if (changeFilter_ & FILE_NOTIFY_CHANGE_ATTRIBUTES) events |= platform::kWatchAttributes;
  return events;
}

// Clears the maps so that a later Start begins afresh; a waiting moved-out entry is dropped
// without any report.
void CWatchRecord::Close() {
  watch_.Close();
  folders_.clear();
  watches_.clear();
  scanned_.clear();
  pending_.reset();
}

void CWatchRecord::AddFolder(const std::string& relative, bool report) {
  int watch = -1;
  // Folders are watched before they are listed, so whatever appears in between is seen at
  // least once. Symbolic links to folders are not followed (ERROR_PATH_NOT_FOUND).
  const uint32_t error =
      watch_.AddWatch(FullPath(relative), WatchEvents(), /*followLink=*/false, &watch);
  if (error != platform::ERROR_SUCCESS) {
    // ERROR_PATH_NOT_FOUND (the folder vanished, or it is a link) is skipped silently; any other
    // failure is reported once per record, and the watch carries on without that folder.
    if (error != platform::ERROR_PATH_NOT_FOUND && !limitReported_) {
      limitReported_ = true;
      wrapper_->OnReadError(error, directory_);
    }
    return;
  }
  // Both directions are written together, and ForgetFolder, RenameFolder and WatchRemoved depend
  // on that.
  folders_[watch] = relative;
  watches_[relative] = watch;
  std::vector<platform::DirectoryEntry> entries;
  platform::ListDirectory(FullPath(relative), &entries);
  for (const auto& entry : entries) {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string child = Join(relative, entry.name);
    if (report) {
      // Noted before it is reported, so that a Created or MovedTo record for this name under this
      // watch, still queued, is not reported a second time.
      scanned_[watch].insert(entry.name);
      ReportAdded(child, entry.isDirectory);
    }
    // Recurses once per nesting level and passes report down unchanged.
    if (entry.isDirectory) AddFolder(child, report);
  }
}

// Drops the folder and every watch below it from both maps and from scanned_. Example: forgetting
// "a" drops "a" and "a/b" but keeps "ab".
void CWatchRecord::ForgetFolder(const std::string& relative) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (it->first == relative || IsBelow(it->first, relative)) {
      watch_.RemoveWatch(it->second);
      folders_.erase(it->second);
      scanned_.erase(it->second);
      // erase returns the next iterator, so the loop keeps going without reusing an invalidated
      // one.
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

// The watch ids stay as they are; only their paths change. Example: moving "a" to "c/a" turns
// "a/b" into "c/a" + "/b". The entries are collected first and inserted afterwards, because
// inserting while iterating could rehash, and a new key below `from` would be moved again.
void CWatchRecord::RenameFolder(const std::string& from, const std::string& to) {
  std::vector<std::pair<std::string, int>> moved;
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (it->first == from || IsBelow(it->first, from)) {
      moved.emplace_back(to + it->first.substr(from.size()), it->second);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [path, watch] : moved) {
    folders_[watch] = path;
    watches_[std::move(path)] = watch;
  }
}

uint32_t CWatchRecord::ReadChanges() {
  bool drained = false;
  // At most kReadsPerTurn reads per call, so that one busy record leaves the other records a turn.
  for (int read = 0; read < kReadsPerTurn; ++read) {
    std::vector<platform::WatchEvent> events;
    uint32_t error = watch_.ReadEvents(&events);
    if (error != platform::ERROR_SUCCESS) return error;
    if (events.empty()) {
      // drained is set only when a read comes back empty; after 16 full reads scanned_ is kept for
      // the next call.
      drained = true;
      break;
    }
    error = Decode(events);
    if (error != platform::ERROR_SUCCESS) return error;
  }
  // Every creation record made before the scans is now read.
  if (drained) scanned_.clear();
  return platform::ERROR_SUCCESS;
}

uint32_t CWatchRecord::Decode(const std::vector<platform::WatchEvent>& events) {
  for (const auto& event : events) {
    // Checked before anything else, so that the wait is settled by the very next event.
    const bool pairs = pending_ && event.action == WatchAction::MovedTo &&
                       event.cookie == pending_->cookie;
    // Any event other than the matching MovedTo, an overflow included, settles the waiting entry
    // as removed before the event is handled.
    if (pending_ && !pairs) ResolvePendingAsRemoved();
    if (event.action == WatchAction::Overflow) return platform::ERROR_NOTIFY_ENUM_DIR;
    // An end of the folder's own watch ends the whole watch; the same actions on a sub-folder's
    // watch only break out of the switch below.
    if (event.watch == rootWatch_ &&
        (event.action == WatchAction::FolderDeleted || event.action == WatchAction::FolderMoved ||
         event.action == WatchAction::Unmounted || event.action == WatchAction::WatchRemoved)) {
      return platform::ERROR_PATH_NOT_FOUND;
    }
    const auto folder = folders_.find(event.watch);
    if (folder == folders_.end()) {
      // A watch already given up: a pair that ends there has left the tree.
      if (pairs) ResolvePendingAsRemoved();
      continue;
    }
    const std::string relative = Join(folder->second, event.name);
    switch (event.action) {
      case WatchAction::WatchRemoved: {
        auto back = watches_.find(folder->second);
        // The reverse entry is erased only if it still names this watch, because after a rename or
        // a re-add the path may belong to a newer watch.
        if (back != watches_.end() && back->second == event.watch) watches_.erase(back);
        scanned_.erase(event.watch);
        folders_.erase(folder);
        break;
      }
      case WatchAction::Created:
      case WatchAction::MovedTo: {
        // A new folder's scan may have reported the entry already.
        auto seen = scanned_.find(event.watch);
        // Erasing the name means each scanned name suppresses only one creation record.
        const bool scanned = seen != scanned_.end() && seen->second.erase(event.name) != 0;
        if (pairs) {
          const std::string from = pending_->name;
          pending_.reset();
          // Renamed before the report, so that later events under the moved folder resolve to the
          // new path.
          if (event.isDirectory) RenameFolder(from, relative);
          if (!scanned && Wants(event.isDirectory)) {
            wrapper_->OnFileNameChanged(FullPath(from), FullPath(relative));
          }
          break;
        }
        if (scanned) break;
        ReportAdded(relative, event.isDirectory);
        // Without a subtree, new folders are reported but never watched. With one, the scan
        // reports what was created before the new watch existed.
        if (event.isDirectory && subtree_) AddFolder(relative, /*report=*/true);
        break;
      }
      case WatchAction::Deleted:
        ReportRemoved(relative, event.isDirectory);
        break;
      case WatchAction::Modified:
      case WatchAction::AttributesChanged:
        // Modifications and attribute changes on folders are dropped; both kinds go out as
        // OnFileModified, whatever the name filter says.
        if (!event.isDirectory) wrapper_->OnFileModified(FullPath(relative));
        break;
      case WatchAction::MovedFrom:
        // Only one entry ever waits, because any earlier one was settled at the top of the loop.
        pending_ = PendingMove{event.watch, relative, event.isDirectory, event.cookie,
                               std::chrono::steady_clock::now() + kMovePairWait};
        break;
      case WatchAction::FolderDeleted:
      case WatchAction::FolderMoved:
      case WatchAction::Unmounted:
      case WatchAction::Overflow:
        // A sub-folder's own end: its parent reports the removal or the move.
        break;
    }
  }
  return platform::ERROR_SUCCESS;
}

void CWatchRecord::ResolvePendingAsRemoved() {
  // Moved out and reset before any report, so that the calls below run with nothing waiting.
  const PendingMove moved = std::move(*pending_);
  pending_.reset();
  // A folder moved out of the tree takes its own watches and those below it with it.
  if (moved.isDirectory) ForgetFolder(moved.name);
  ReportRemoved(moved.name, moved.isDirectory);
}

int CWatchRecord::MillisecondsToDeadline(std::chrono::steady_clock::time_point now) const {
  if (!pending_) return -1;
  if (now >= pending_->deadline) return 0;
  // Rounds up so that a wait never ends before the deadline. Example: 12.3 ms left gives 13.
  return static_cast<int>(
      std::chrono::ceil<std::chrono::milliseconds>(pending_->deadline - now).count());
}

void CWatchRecord::ExpirePendingMove(std::chrono::steady_clock::time_point now) {
  if (pending_ && now >= pending_->deadline) ResolvePendingAsRemoved();
}

void CWatchRecord::ReportAdded(const std::string& relative, bool isDirectory) {
  if (Wants(isDirectory)) wrapper_->OnFileAdded(FullPath(relative));
}

void CWatchRecord::ReportRemoved(const std::string& relative, bool isDirectory) {
  if (Wants(isDirectory)) wrapper_->OnFileRemoved(FullPath(relative));
}

// A folder checks FILE_NOTIFY_CHANGE_DIR_NAME and a file checks FILE_NOTIFY_CHANGE_FILE_NAME; this
// gates only the add, remove and rename reports.
bool CWatchRecord::Wants(bool isDirectory) const {
  return (changeFilter_ & (isDirectory ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME)) != 0;
}

std::string CWatchRecord::FullPath(const std::string& relative) const {
  return relative.empty() ? directory_ : Join(directory_, relative);
}

// Examples: ("", "x") gives "x", ("/d/", "x") gives "/d/x", and ("a", "b") gives "a/b".
std::string CWatchRecord::Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

}  // namespace quillet
