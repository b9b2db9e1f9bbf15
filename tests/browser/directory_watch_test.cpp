/*
 * Tests the inotify layer under the change watcher. DecodeWatchEvents turns raw inotify records
 * into WatchEvent values. Win32FromWatchErrno maps errno values to Win32-style codes.
 * DirectoryWatch adds and removes watches under a limit and reads their events once WaitForInput
 * reports its descriptor ready. WakeUpSignal is a descriptor that a wait can be ended with.
 */
#include "platform/directory_watch.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/error.h"
#include "tests/support/temp_dir.h"

namespace quillet::platform {
namespace {

// Writes an inotify_event header followed by a name field of paddedLength bytes. resize zero-fills
// the field, so a shorter name is followed by zero bytes. paddedLength must be at least the name's
// size, or the copy runs past the field.
void AppendRecord(std::vector<std::byte>* buffer, int wd, uint32_t mask, uint32_t cookie,
                  const std::string& name, uint32_t paddedLength) {
  inotify_event header{};
  header.wd = wd;
  header.mask = mask;
  header.cookie = cookie;
  header.len = paddedLength;
  const size_t at = buffer->size();
  buffer->resize(at + sizeof header + paddedLength);
  std::memcpy(buffer->data() + at, &header, sizeof header);
  std::memcpy(buffer->data() + at + sizeof header, name.data(), name.size());
}

TEST(DirectoryWatchTest, DecodesRecordsAndDropsATruncatedTail) {
  std::vector<std::byte> buffer;
  // Every record here except the truncated last one comes through; the checks follow in order.
  AppendRecord(&buffer, 3, IN_CREATE | IN_ISDIR, 0, "folder", 16);
  AppendRecord(&buffer, 3, IN_MOVED_FROM, 77, "old.txt", 16);
  AppendRecord(&buffer, 4, IN_MOVED_TO, 77, "new.txt", 8);
  AppendRecord(&buffer, -1, IN_Q_OVERFLOW, 0, "", 0);
  AppendRecord(&buffer, 4, IN_IGNORED, 0, "", 0);
  AppendRecord(&buffer, 4, IN_DELETE, 0, "cut-off", 16);
  // Cutting 4 bytes leaves the last record's header whole but its 16-byte name field at 12 bytes.
  // The decoder must drop that record, giving five events, not six.
  buffer.resize(buffer.size() - 4);

  std::vector<WatchEvent> events;
  DecodeWatchEvents(buffer, &events);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].action, WatchAction::Created);
  EXPECT_TRUE(events[0].isDirectory);
  EXPECT_EQ(events[0].name, "folder");
  EXPECT_EQ(events[1].action, WatchAction::MovedFrom);
  EXPECT_EQ(events[1].cookie, 77u);
  EXPECT_EQ(events[2].action, WatchAction::MovedTo);
  EXPECT_EQ(events[2].watch, 4);
  EXPECT_EQ(events[2].name, "new.txt");  // fills its whole field, no NUL
  EXPECT_EQ(events[3].action, WatchAction::Overflow);
  // The overflow record has no watch, so its watch stays -1.
  EXPECT_EQ(events[3].watch, -1);
  // IN_IGNORED, the record inotify sends when a watch goes, decodes as WatchRemoved with no name.
  EXPECT_EQ(events[4].action, WatchAction::WatchRemoved);
  EXPECT_TRUE(events[4].name.empty());
}

TEST(DirectoryWatchTest, LimitsAreResourceErrorsNotAFullDisk) {
  // inotify reports its watch limit as ENOSPC, which is why it maps to a resource error and not a
  // full disk.
  const std::pair<int, uint32_t> cases[] = {
      {ENOSPC, ERROR_NO_SYSTEM_RESOURCES}, {EMFILE, ERROR_NO_SYSTEM_RESOURCES},
      {ENFILE, ERROR_NO_SYSTEM_RESOURCES}, {ENOENT, ERROR_PATH_NOT_FOUND},
      {ENOTDIR, ERROR_PATH_NOT_FOUND},     {EACCES, ERROR_ACCESS_DENIED},
  };
  for (const auto& [err, code] : cases) EXPECT_EQ(Win32FromWatchErrno(err), code) << err;
}

TEST(DirectoryWatchTest, WatchesReadsAndKeepsItsLimit) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  std::ofstream(dir / "file") << "x";

  DirectoryWatch watch;
  ASSERT_EQ(watch.Open(), ERROR_SUCCESS);
  // A limit of 2 leaves room for root and a only.
  watch.SetWatchLimit(2);
  int root = -1, a = -1, again = -1, b = -1, file = -1;
  ASSERT_EQ(watch.AddWatch(dir.path(), kWatchNames, true, &root), ERROR_SUCCESS);
  ASSERT_EQ(watch.AddWatch(dir / "a", kWatchNames, false, &a), ERROR_SUCCESS);
  // Adding the same folder again returns the descriptor it already has and takes no new place
  // under the limit.
  EXPECT_EQ(watch.AddWatch(dir / "a", kWatchNames, false, &again), ERROR_SUCCESS);
  EXPECT_EQ(again, a);
  EXPECT_EQ(watch.AddWatch(dir / "b", kWatchNames, false, &b), ERROR_NO_SYSTEM_RESOURCES);
  // A plain file cannot be watched as a directory and is refused like a missing path.
  EXPECT_EQ(watch.AddWatch(dir / "file", kWatchNames, false, &file), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(watch.AddWatch(dir / "missing", kWatchNames, false, &file), ERROR_PATH_NOT_FOUND);

  std::ofstream(dir / "a/new") << "y";
  std::vector<int> descriptors{watch.Descriptor()};
  std::vector<bool> ready;
  // WaitForInput fills ready with one flag for each descriptor; the timeout is in milliseconds.
  ASSERT_EQ(WaitForInput(descriptors, 5000, &ready), ERROR_SUCCESS);
  ASSERT_TRUE(ready[0]);
  std::vector<WatchEvent> events;
  ASSERT_EQ(watch.ReadEvents(&events), ERROR_SUCCESS);
  // The refused watch on "b" was added and taken back: its end is queued first.
  const auto created = std::find_if(events.begin(), events.end(), [](const WatchEvent& event) {
    return event.action == WatchAction::Created;
  });
  ASSERT_NE(created, events.end());
  EXPECT_EQ(created->watch, a);
  EXPECT_EQ(created->name, "new");

  // Removing a watch frees its place under the limit.
  watch.RemoveWatch(a);
  EXPECT_EQ(watch.AddWatch(dir / "b", kWatchNames, false, &b), ERROR_SUCCESS);
}

TEST(DirectoryWatchTest, WakeUpSignalEndsAWait) {
  WakeUpSignal wake;
  ASSERT_EQ(wake.Open(), ERROR_SUCCESS);
  std::vector<int> descriptors{wake.Descriptor()};
  std::vector<bool> ready;
  // A wait that times out still succeeds; only ready shows that nothing came.
  ASSERT_EQ(WaitForInput(descriptors, 10, &ready), ERROR_SUCCESS);
  EXPECT_FALSE(ready[0]);
  wake.Signal();
  // Two signals are ended by one Clear, so signals do not add up.
  wake.Signal();
  ASSERT_EQ(WaitForInput(descriptors, 5000, &ready), ERROR_SUCCESS);
  EXPECT_TRUE(ready[0]);
  wake.Clear();
  ASSERT_EQ(WaitForInput(descriptors, 10, &ready), ERROR_SUCCESS);
  EXPECT_FALSE(ready[0]);
}

}  // namespace
}  // namespace quillet::platform
