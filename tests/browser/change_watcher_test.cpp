/*
 * Tests CChangeWatcher, which reports file-system changes to reference-counted CChangeHandler
 * objects through a GuiDispatcher. The watches run on a thread of the watcher's own, while the
 * test thread acts as the GUI thread by running a QueueDispatcher. RecordingHandler turns each
 * callback into a log line with paths relative to the watched drive folder, so the tests can
 * compare lines and count them. Pump and Settle run the queue until a condition holds or a time
 * passes. Each test creates its handlers with one reference, lets the watches take and drop
 * theirs, and checks that only that one reference is left before releasing it.
 */
#include "desktop/browser/change_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/browser/notification_sink.h"
#include "platform/directory_watch.h"
#include "platform/error.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Logs every notification as a line with paths relative to `root`, and notes any call that
// does not come on the GUI thread.
class RecordingHandler : public CChangeHandler {
 public:
  // The handler keeps a reference to the dispatcher, so it must not be called after the fixture's
  // gui_ is gone.
  RecordingHandler(const GuiDispatcher& gui, std::string root) : gui_(gui), root_(std::move(root)) {}

  // Lines in delivery order; tests either compare whole vectors or count single lines.
  std::vector<std::string> log;
  // Set by any call made off the GUI thread and never cleared, so one stray call fails the check
  // at the end.
  bool offGuiThread = false;
  // Lets a test act from inside a delivery, for example to stop the watch from its own callback.
  std::function<void(const std::string&)> after;  // runs after each line is logged

  void OnFileAdded(const std::string& path) override { Add("added " + Relative(path)); }
  void OnFileRemoved(const std::string& path) override { Add("removed " + Relative(path)); }
  void OnFileNameChanged(const std::string& from, const std::string& to) override {
    Add("renamed " + Relative(from) + " -> " + Relative(to));
  }
  void OnFileModified(const std::string& path) override { Add("modified " + Relative(path)); }
  // Only the code is logged; dropping the text keeps the lines comparable across systems.
  void OnReadError(uint32_t error, const std::string&) override {
    Add("error " + std::to_string(error));
  }
  void OnWatchStarted(uint32_t error, const std::string&) override {
    Add("started " + std::to_string(error));
  }
  // The stopped directory goes through Relative too, so stopping the root logs "stopped .".
  void OnWatchStopped(const std::string& directory) override {
    Add("stopped " + Relative(directory));
  }

  int Count(const std::string& line) const {
    return static_cast<int>(std::count(log.begin(), log.end(), line));
  }
  bool Has(const std::string& line) const { return Count(line) > 0; }

 private:
  // Maps root to "." and paths under root to the rest. For example, with root "/t/drive",
  // "/t/drive/a/b" becomes "a/b". Any other path is logged in full. The slash in the prefix keeps
  // a sibling such as "/t/drive2" from being cut.
  std::string Relative(const std::string& path) const {
    if (path == root_) return ".";
    if (path.rfind(root_ + "/", 0) == 0) return path.substr(root_.size() + 1);
    return path;
  }
  // The thread check comes first and after runs once the line is logged, so after sees its own
  // line as log.back().
  void Add(std::string line) {
    if (!gui_.OnGuiThread()) offGuiThread = true;
    log.push_back(line);
    if (after) after(line);
  }

  const GuiDispatcher& gui_;
  const std::string root_;
};

// Append mode means a second call on an existing file changes it rather than creating it. The
// temporary stream closes at the end of the statement, so the text is written before the next
// step.
void WriteFile(const std::string& path, const std::string& text = "x") {
  std::ofstream(path, std::ios::app) << text;
}

class ChangeWatcherTest : public ::testing::Test {
 protected:
  // dir_ is declared before root_ and outside_, so it exists when their paths are built. Two
  // sibling folders let the tests move entries into and out of the watched tree by rename.
  ChangeWatcherTest() : root_(dir_ / "drive"), outside_(dir_ / "outside") {
    fs::create_directories(root_);
    fs::create_directories(outside_);
  }

  // Runs the GUI queue until `done` holds or `limit` passes; a ticker keeps the queue moving.
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // The ticker posts an empty item every 5 ms, so the queue has work and the done and deadline
    // checks run again even when no notification comes.
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
      while (!stop.load()) {
        gui_.Post([] {});
        std::this_thread::sleep_for(5ms);
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    gui_.RunUntil([&] { return done() || std::chrono::steady_clock::now() > deadline; });
    // The ticker thread captures stop and gui_ by reference, so it must stop and be joined before
    // Pump returns.
    stop = true;
    ticker.join();
    // done() is evaluated again here, so reaching the deadline returns false and the caller's
    // ASSERT fails instead of the test hanging.
    return done();
  }
  // The condition never holds, so this always runs the full 300 ms. Late or duplicate
  // notifications arrive before a test checks counts or absence.
  void Settle() { Pump([] { return false; }, 300ms); }

  // The new handler holds one reference, owned by the test, which each test gives up with Release.
  RecordingHandler* NewHandler() { return new RecordingHandler(gui_, root_); }

  test::TempDir dir_;
  const std::string root_;
  const std::string outside_;
  QueueDispatcher gui_;
};

// The watcher lives in the inner block, so its destruction ends the watch and delivers "stopped ."
// before the log is checked.
TEST_F(ChangeWatcherTest, ReportsChangesAtSeveralDepthsThroughADriveForwarder) {
  fs::create_directories(root_ + "/a/b");
  WriteFile(root_ + "/a/b/old.txt");
  auto* tree = NewHandler();
  auto* forwarder = new CDriveChangeForwarder(tree);
  {
    CChangeWatcher watcher(gui_);
    // The last argument asks for the whole subtree; 0 is success.
    ASSERT_EQ(watcher.WatchDirectory(root_, kVaultTreeChangeFilter, forwarder, true), 0u);
    // The same folder given with a trailing slash counts as watched.
    EXPECT_TRUE(watcher.IsWatching(root_ + "/"));

    WriteFile(root_ + "/top.txt");
    WriteFile(root_ + "/a/mid.txt");
    fs::create_directory(root_ + "/a/b/c");
    fs::rename(root_ + "/a/b/old.txt", root_ + "/a/b/new.txt");
    // Pumping until c is reported ensures c exists and is watched before anything is written
    // inside it.
    ASSERT_TRUE(Pump([&] { return tree->Has("added a/b/c"); }));
    WriteFile(root_ + "/a/b/c/deep.txt");
    WriteFile(root_ + "/a/mid.txt", "more");
    fs::rename(root_ + "/a/b/c", root_ + "/a/b/d");
    ASSERT_TRUE(Pump([&] { return tree->Has("renamed a/b/c -> a/b/d"); }));
    // The renamed folder's watch follows its new name.
    WriteFile(root_ + "/a/b/d/after.txt");
    fs::remove(root_ + "/top.txt");
    fs::remove_all(root_ + "/a/b/d");
    ASSERT_TRUE(Pump([&] { return tree->Has("removed a/b/d"); }));
  }
  // Each of these must appear exactly once, so a change reported both by a record and by a scan
  // fails the test. Removing d reports its files before d itself.
  const std::vector<std::string> once = {
      "started 0",
      "added top.txt",
      "added a/mid.txt",
      "added a/b/c",
      "renamed a/b/old.txt -> a/b/new.txt",
      "added a/b/c/deep.txt",
      "renamed a/b/c -> a/b/d",
      "added a/b/d/after.txt",
      "removed top.txt",
      "removed a/b/d/deep.txt",
      "removed a/b/d/after.txt",
      "removed a/b/d",
      "stopped .",
  };
  for (const auto& line : once) EXPECT_EQ(tree->Count(line), 1) << line;
  // Only presence is checked, since one write may yield more than one modified line.
  EXPECT_TRUE(tree->Has("modified a/mid.txt"));
  EXPECT_EQ(tree->log.front(), "started 0");
  EXPECT_EQ(tree->log.back(), "stopped .");
  EXPECT_FALSE(tree->offGuiThread);
  // With the watcher gone, only the test's reference to the forwarder is left.
  EXPECT_EQ(forwarder->RefCount(), 1);
  forwarder->Release();
  tree->Release();
}

TEST_F(ChangeWatcherTest, TreesMovedOrMadeQuicklyAreReportedOnceAndWatched) {
  fs::create_directories(outside_ + "/x/y/w");
  WriteFile(outside_ + "/x/y/z.txt");
  auto* handler = NewHandler();
  CChangeWatcher watcher(gui_);
  ASSERT_EQ(watcher.WatchDirectory(root_, kVaultTreeChangeFilter, handler, true), 0u);

  // The moved tree arrives with no watches of its own; its entries must still be reported as
  // added.
  fs::rename(outside_ + "/x", root_ + "/x");
  // Made faster than the watcher can add its watches: the scans find what the records miss.
  fs::create_directories(root_ + "/p/q/r/s");
  WriteFile(root_ + "/p/q/r/s/t.txt");
  WriteFile(root_ + "/p/q/u.txt");
  ASSERT_TRUE(Pump([&] { return handler->Has("added p/q/r/s/t.txt") && handler->Has("added p/q/u.txt"); }));
  // Changes inside both the moved tree and the quickly made tree show that watches were added
  // there.
  WriteFile(root_ + "/x/y/w/inside.txt");
  fs::rename(root_ + "/x/y/z.txt", root_ + "/x/y/z2.txt");
  WriteFile(root_ + "/p/q/r/s/later.txt");
  ASSERT_TRUE(Pump([&] { return handler->Has("added p/q/r/s/later.txt"); }));
  Settle();

  // After settling, each add must have been reported once, not once by a record and again by a
  // scan.
  for (const char* line : {"added x", "added x/y", "added x/y/w", "added x/y/z.txt",
                           "added x/y/w/inside.txt", "renamed x/y/z.txt -> x/y/z2.txt", "added p",
                           "added p/q", "added p/q/r", "added p/q/r/s", "added p/q/r/s/t.txt",
                           "added p/q/u.txt", "added p/q/r/s/later.txt"}) {
    EXPECT_EQ(handler->Count(line), 1) << line;
  }
  // true means a watch on that path existed and was removed.
  EXPECT_TRUE(watcher.UnwatchDirectory(root_));
  handler->Release();
}

TEST_F(ChangeWatcherTest, MovedOutIsRemovedAndNoLongerWatched) {
  fs::create_directories(root_ + "/m/n");
  WriteFile(root_ + "/f.txt");
  auto* handler = NewHandler();
  CChangeWatcher watcher(gui_);
  ASSERT_EQ(watcher.WatchDirectory(root_, kVaultTreeChangeFilter, handler, true), 0u);

  // Both a folder and a file leave the tree; each must be reported as removed.
  fs::rename(root_ + "/m", outside_ + "/m");
  fs::rename(root_ + "/f.txt", outside_ + "/f.txt");
  ASSERT_TRUE(Pump([&] { return handler->Has("removed m") && handler->Has("removed f.txt"); }));
  // Changes in the folder that left are not reported, and the ones that come back are new.
  WriteFile(outside_ + "/m/n/late.txt");
  fs::rename(outside_ + "/f.txt", root_ + "/back.txt");
  ASSERT_TRUE(Pump([&] { return handler->Has("added back.txt"); }));
  Settle();
  // No line may mention late.txt, since the folder it was written in had already left the tree.
  for (const auto& line : handler->log) EXPECT_EQ(line.find("late.txt"), std::string::npos) << line;
  EXPECT_EQ(handler->Count("removed m"), 1);
  EXPECT_TRUE(watcher.UnwatchDirectory(root_));
  handler->Release();
}

// The filter asks only for name changes, and the last argument limits the watch to the root
// itself. So the new folder, the file in sub and the second write to file.txt produce no lines.
TEST_F(ChangeWatcherTest, FilterAndNonSubtreeWatchReportOnlyWhatWasAskedFor) {
  fs::create_directories(root_ + "/sub");
  auto* handler = NewHandler();
  CChangeWatcher watcher(gui_);
  ASSERT_EQ(watcher.WatchDirectory(root_, FILE_NOTIFY_CHANGE_FILE_NAME, handler, false), 0u);
  fs::create_directory(root_ + "/folder");
  WriteFile(root_ + "/sub/deep.txt");
  WriteFile(root_ + "/file.txt");
  WriteFile(root_ + "/file.txt", "again");
  ASSERT_TRUE(Pump([&] { return handler->Has("added file.txt"); }));
  Settle();
  EXPECT_EQ(handler->log, (std::vector<std::string>{"started 0", "added file.txt"}));
  EXPECT_TRUE(watcher.UnwatchDirectory(root_));
  handler->Release();
}

// The first three cases are refused as bad arguments, the last two as bad paths: one missing, one
// a plain file.
TEST_F(ChangeWatcherTest, RefusesBadArgumentsAndReplacesAWatchedPath) {
  WriteFile(root_ + "/plain.txt");
  auto* handler = NewHandler();
  CChangeWatcher watcher(gui_);
  struct Case {
    std::string path;
    uint32_t filter;
    CChangeHandler* handler;
    uint32_t result;
  };
  const Case cases[] = {
      {"", kVaultTreeChangeFilter, handler, platform::ERROR_INVALID_PARAMETER},
      {root_, 0, handler, platform::ERROR_INVALID_PARAMETER},
      {root_, kVaultTreeChangeFilter, nullptr, platform::ERROR_INVALID_PARAMETER},
      {root_ + "/missing", kVaultTreeChangeFilter, handler, platform::ERROR_BAD_PATHNAME},
      {root_ + "/plain.txt", kVaultTreeChangeFilter, handler, platform::ERROR_BAD_PATHNAME},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(watcher.WatchDirectory(c.path, c.filter, c.handler, true), c.result) << c.path;
  }
  // Refused calls keep no reference to the handler, and none leaves a watch behind.
  EXPECT_EQ(handler->RefCount(), 1);
  EXPECT_FALSE(watcher.UnwatchDirectory(root_));

  ASSERT_EQ(watcher.WatchDirectory(root_, kVaultTreeChangeFilter, handler, true), 0u);
  // Watching the same path again replaces the watch: the first one stops before the second starts,
  // and the handler still counts one directory.
  ASSERT_EQ(watcher.WatchDirectory(root_, kVaultTreeChangeFilter, handler, true), 0u);
  // The result is not checked; the log comparison below fails if the second start never came.
  Pump([&] { return handler->Count("started 0") == 2; });
  EXPECT_EQ(handler->log, (std::vector<std::string>{"started 0", "stopped .", "started 0"}));
  EXPECT_EQ(handler->WatchedDirectories(), 1);
  EXPECT_TRUE(watcher.UnwatchDirectory(root_));
  EXPECT_FALSE(watcher.IsWatching(root_));
  // Once its last watch ends, the handler no longer refers to any watcher.
  EXPECT_EQ(handler->Watcher(), nullptr);
  handler->Release();
}

TEST_F(ChangeWatcherTest, AHandlerMovingToAnotherWatcherLeavesTheFirst) {
  fs::create_directories(outside_);
  auto* handler = NewHandler();
  CChangeWatcher first(gui_);
  CChangeWatcher second(gui_);
  // A handler serves one watcher at a time: watching through second ends its watch in first.
  ASSERT_EQ(first.WatchDirectory(outside_, kVaultTreeChangeFilter, handler, true), 0u);
  ASSERT_EQ(second.WatchDirectory(root_, kVaultTreeChangeFilter, handler, true), 0u);
  EXPECT_FALSE(first.IsWatching(outside_));
  EXPECT_EQ(handler->Watcher(), &second);
  EXPECT_EQ(handler->WatchedDirectories(), 1);
  EXPECT_TRUE(second.UnwatchDirectory(root_));
  handler->Release();
}

TEST_F(ChangeWatcherTest, StopDeliversWhatIsQueuedThenStoppedWithoutPumping) {
  auto* handler = NewHandler();
  CChangeWatcher watcher(gui_);
  ASSERT_EQ(watcher.WatchDirectory(root_, kVaultTreeChangeFilter, handler, true), 0u);
  // Many files make many notifications queued for the GUI thread.
  for (int i = 0; i < 200; ++i) WriteFile(root_ + "/f" + std::to_string(i));
  std::this_thread::sleep_for(300ms);  // let the watcher's thread queue them for the GUI thread

  // Nothing has been delivered yet: the GUI thread has not run its queue.
  EXPECT_TRUE(handler->log.empty());
  // No pumping happens here: UnwatchDirectory itself delivers what was queued, ending with the
  // stop, on this thread.
  EXPECT_TRUE(watcher.UnwatchDirectory(root_));
  ASSERT_FALSE(handler->log.empty());
  EXPECT_EQ(handler->log.front(), "started 0");
  EXPECT_EQ(handler->log.back(), "stopped .");
  // Only f0 is checked, as how many of the 200 were queued before the stop may vary.
  EXPECT_GT(handler->Count("added f0"), 0);
  const size_t atStop = handler->log.size();
  // A change after the stop must add no line, however long the queue then runs.
  WriteFile(root_ + "/after");
  Settle();
  EXPECT_EQ(handler->log.size(), atStop);
  EXPECT_EQ(handler->RefCount(), 1);
  EXPECT_EQ(handler->Watcher(), nullptr);
  handler->Release();
}

TEST_F(ChangeWatcherTest, AHandlerStopsItsOwnWatch) {
  auto* handler = NewHandler();
  CChangeWatcher watcher(gui_);
  bool stopped = false;
  // stopped is set before UnwatchDirectory, because the rest delivered inside that call runs this
  // callback again. The flag keeps those nested deliveries from stopping the watch a second time.
  handler->after = [&](const std::string& line) {
    if (line.rfind("added ", 0) == 0 && !stopped) {
      stopped = true;
      EXPECT_TRUE(watcher.UnwatchDirectory(root_));
      // Stopping delivered the rest, ending with watch-stopped, inside this call.
      EXPECT_EQ(handler->log.back(), "stopped .");
    }
  };
  ASSERT_EQ(watcher.WatchDirectory(root_, kVaultTreeChangeFilter, handler, true), 0u);
  for (int i = 0; i < 20; ++i) WriteFile(root_ + "/f" + std::to_string(i));
  ASSERT_TRUE(Pump([&] { return stopped; }));
  Settle();
  EXPECT_FALSE(watcher.IsWatching(root_));
  EXPECT_EQ(handler->Count("stopped ."), 1);
  // Deliveries posted behind the handler's call found the watch ended and delivered nothing.
  const auto stop = std::find(handler->log.begin(), handler->log.end(), "stopped .");
  // "stopped ." must be the last line: nothing is delivered after it.
  EXPECT_EQ(stop + 1, handler->log.end());
  EXPECT_EQ(handler->RefCount(), 1);
  handler->Release();
}

TEST_F(ChangeWatcherTest, AWatchedFolderThatGoesAwayEndsItsWatch) {
  fs::create_directories(root_ + "/gone");
  auto* handler = NewHandler();
  CChangeWatcher watcher(gui_);
  // The watched folder is itself removed, not a folder inside it.
  ASSERT_EQ(watcher.WatchDirectory(root_ + "/gone", kVaultTreeChangeFilter, handler, true), 0u);
  fs::remove(root_ + "/gone");
  // The watch ends with an error line rather than a stop line. Afterwards the watcher forgets the
  // path and drops its reference to the handler.
  ASSERT_TRUE(Pump([&] { return handler->Has("error 3"); }));
  EXPECT_FALSE(watcher.IsWatching(root_ + "/gone"));
  EXPECT_FALSE(watcher.UnwatchDirectory(root_ + "/gone"));
  EXPECT_EQ(handler->Watcher(), nullptr);
  EXPECT_EQ(handler->RefCount(), 1);
  handler->Release();
}

TEST_F(ChangeWatcherTest, AReachedWatchLimitIsReportedAndTheRestStaysWatched) {
  for (const char* name : {"a", "b", "c"}) fs::create_directories(root_ + "/" + name);
  auto* handler = NewHandler();
  CChangeWatcher watcher(gui_);
  // The root and its three folders need more watches than the limit of 2 allows.
  watcher.SetWatchLimit(2);
  ASSERT_EQ(watcher.WatchDirectory(root_, kVaultTreeChangeFilter, handler, true), 0u);
  WriteFile(root_ + "/top.txt");
  ASSERT_TRUE(Pump([&] { return handler->Has("added top.txt"); }));
  // Running out of watches is reported once as an error line, and the root watch keeps reporting,
  // as the added top.txt shows.
  EXPECT_EQ(handler->Count("error 1450"), 1);
  EXPECT_TRUE(watcher.IsWatching(root_));
  EXPECT_TRUE(watcher.UnwatchDirectory(root_));
  handler->Release();
}

TEST_F(ChangeWatcherTest, ManyStartsAndStopsLeaveNothingBehind) {
  fs::create_directories(root_ + "/a/b");
  fs::create_directories(outside_ + "/o");
  auto* handler = NewHandler();
  // Each round starts two watches on a new watcher. Even rounds stop the root watch explicitly;
  // odd rounds leave both watches to the destructor. Every third round pumps, so some
  // notifications are delivered during the round and the rest only at the stop.
  for (int round = 0; round < 30; ++round) {
    CChangeWatcher watcher(gui_);
    ASSERT_EQ(watcher.WatchDirectory(root_, kVaultTreeChangeFilter, handler, true), 0u);
    auto* other = NewHandler();
    ASSERT_EQ(watcher.WatchDirectory(outside_, kVaultTreeChangeFilter, other, true), 0u);
    // The test's reference to other is gone, so the watch holds its last one.
    other->Release();  // the watch keeps it alive until it stops
    WriteFile(root_ + "/a/b/f" + std::to_string(round));
    WriteFile(outside_ + "/o/g" + std::to_string(round));
    if (round % 3 == 0) Pump([&] { return handler->Has("added a/b/f" + std::to_string(round)); });
    if (round % 2 == 0) {
      EXPECT_TRUE(watcher.UnwatchDirectory(root_));
    }
    // Otherwise the watcher's destruction stops both watches.
  }
  Settle();
  // Thirty rounds give thirty starts and thirty stops, however each round ended.
  EXPECT_EQ(handler->Count("started 0"), 30);
  EXPECT_EQ(handler->Count("stopped ."), 30);
  EXPECT_FALSE(handler->offGuiThread);
  EXPECT_EQ(handler->RefCount(), 1);
  // No carrier counted by CNotificationSink survives the thirty watchers.
  EXPECT_EQ(CNotificationSink::LiveCarriers(), 0);
  handler->Release();
}

}  // namespace
}  // namespace quillet
