/*
 * Exercises File, the whole-file helpers and WriteQueue inside a fresh TempDir per test. It covers
 * positioned reads and writes through aligned and plain buffers, exclusive opening, the error
 * codes for missing files and folders, copying over a larger file, and free-space queries.
 * WriteQueue takes writes from several threads, and only Wait reports their outcome.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/error.h"
#include "platform/io_queue.h"
#include "tests/support/temp_dir.h"

namespace quillet::platform {
namespace {

TEST(File, CreateWriteReadAtOffsetsUnbuffered) {
  test::TempDir dir;
  File file;
  ASSERT_EQ(file.Open(dir / "image.cfx", Disposition::CreateAlways), ERROR_SUCCESS);
  AlignedBuffer sector(4096);
  for (size_t i = 0; i < sector.size(); ++i) sector.data()[i] = uint8_t(i * 7);
  // Writing one sector at 8192 leaves a hole before it, so the file grows to 8192 + 4096 = 12288
  // bytes.
  ASSERT_EQ(file.WriteAt(8192, sector.span()), ERROR_SUCCESS);
  // An unaligned transfer still works where the file is opened with O_DIRECT.
  const uint8_t odd[3] = {1, 2, 3};
  // This 3-byte write falls inside the hole in front of the sector, so it does not change the
  // length checked next.
  ASSERT_EQ(file.WriteAt(5, odd), ERROR_SUCCESS);
  uint64_t length = 0;
  ASSERT_EQ(file.Length(&length), ERROR_SUCCESS);
  EXPECT_EQ(length, 8192u + 4096u);

  AlignedBuffer back(4096);
  ASSERT_EQ(file.ReadAt(8192, back.span()), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(back.data(), sector.data(), 4096), 0);
  uint8_t three[3];
  ASSERT_EQ(file.ReadAt(5, three), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(three, odd, 3), 0);
  // From offset 12287 only one byte remains, so a 4096-byte read runs past the end and returns
  // ERROR_HANDLE_EOF.
  EXPECT_EQ(file.ReadAt(length - 1, back.span()), ERROR_HANDLE_EOF);
}

TEST(File, ExclusiveOpenRefusesSecondOpenAndCreateKeepsOwnersData) {
  test::TempDir dir;
  File first;
  ASSERT_EQ(first.Open(dir / "db.dat", Disposition::CreateAlways), ERROR_SUCCESS);
  const uint8_t data[4] = {1, 2, 3, 4};
  ASSERT_EQ(first.WriteAt(0, data), ERROR_SUCCESS);
  File second;
  // The first File still holds the file, so a second File can neither open nor recreate it, and
  // the owner's four bytes survive the refused CreateAlways.
  EXPECT_EQ(second.Open(dir / "db.dat", Disposition::OpenExisting), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(second.Open(dir / "db.dat", Disposition::CreateAlways), ERROR_SHARING_VIOLATION);
  uint64_t length = 0;
  ASSERT_EQ(first.Length(&length), ERROR_SUCCESS);
  EXPECT_EQ(length, 4u);
  first.Close();
  // Once the owner closes, the same second File can open it.
  EXPECT_EQ(second.Open(dir / "db.dat", Disposition::OpenExisting), ERROR_SUCCESS);
}

TEST(File, OpenErrors) {
  test::TempDir dir;
  File file;
  EXPECT_EQ(file.Open(dir / "absent", Disposition::OpenExisting), ERROR_FILE_NOT_FOUND);
  // A missing parent folder gives ERROR_PATH_NOT_FOUND rather than ERROR_FILE_NOT_FOUND, so the
  // two cases can be told apart.
  EXPECT_EQ(file.Open(dir / "no/such/folder", Disposition::CreateAlways), ERROR_PATH_NOT_FOUND);
}

TEST(File, WholeFileWriteCopyAndFreeSpace) {
  test::TempDir dir;
  const std::vector<uint8_t> contents = {'a', 'b', 'c'};
  ASSERT_EQ(WriteWholeFile(dir / "a", contents), ERROR_SUCCESS);
  ASSERT_EQ(WriteWholeFile(dir / "b", std::vector<uint8_t>(100000, 9)), ERROR_SUCCESS);
  // The destination starts at 100000 bytes and ends with exactly the three copied bytes, so the
  // copy truncates rather than overwriting only the start.
  ASSERT_EQ(CopyFile(dir / "a", dir / "b"), ERROR_SUCCESS);  // replaces the destination
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadWholeFile(dir / "b", &back), ERROR_SUCCESS);
  EXPECT_EQ(back, contents);
  EXPECT_EQ(CopyFile(dir / "absent", dir / "c"), ERROR_FILE_NOT_FOUND);
  // A failed copy leaves no destination file behind.
  EXPECT_FALSE(FileExists(dir / "c"));

  uint64_t freeBytes = 0;
  // FreeSpace still answers for a path whose folders do not exist yet.
  ASSERT_EQ(FreeSpace(dir / "not/yet/made/image.cfx", &freeBytes), ERROR_SUCCESS);
  EXPECT_GT(freeBytes, 0u);
}

// Started writes land whole wherever they fall: from two threads at once, at offsets and lengths
// O_DIRECT takes and at ones it refuses; a failure is reported by Wait, once.
TEST(File, WriteQueueWritesEverythingAndReportsFailures) {
  test::TempDir dir;
  File file;
  ASSERT_EQ(file.Open(dir / "image.cfx", Disposition::CreateAlways), ERROR_SUCCESS);
  constexpr size_t kPiece = 65536;
  // 32 pieces of 65536 bytes; mixing in i / 4096 makes each 4096-byte block differ, so a block
  // written to the wrong place would show.
  AlignedBuffer data(32 * kPiece);
  for (size_t i = 0; i < data.size(); ++i) data.data()[i] = uint8_t(i * 13 + i / 4096);
  WriteQueue queue;
  std::thread other([&] {
    // This thread queues the odd pieces while the main thread queues the even ones; each piece p
    // goes to 512 + p * 65536, e.g. piece 3 at 197120.
    for (size_t p = 1; p < 32; p += 2) queue.Start(file, 512 + p * kPiece, {data.data() + p * kPiece, kPiece});
  });
  for (size_t p = 0; p < 32; p += 2) queue.Start(file, 512 + p * kPiece, {data.data() + p * kPiece, kPiece});
  other.join();
  // Five bytes from an unaligned source land right after the last piece, at 512 + 2097152.
  queue.Start(file, 512 + data.size(), {data.data() + 3, 5});  // refused by O_DIRECT
  ASSERT_EQ(queue.Wait(), ERROR_SUCCESS);

  std::vector<uint8_t> back(data.size() + 5);
  // The read-back buffer is a plain vector rather than an AlignedBuffer.
  ASSERT_EQ(file.ReadAt(512, back), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(back.data(), data.data(), data.size()), 0);
  EXPECT_EQ(std::memcmp(back.data() + data.size(), data.data() + 3, 5), 0);

  File readOnly;
  ASSERT_EQ(readOnly.Open(dir / "image.cfx", Disposition::OpenExisting, {.write = false, .exclusive = false}),
            ERROR_SUCCESS);
  // readOnly has no write access, so both writes fail; Wait reports a failure once, and the next
  // Wait succeeds.
  queue.Start(readOnly, 0, {data.data(), kPiece});
  queue.Start(readOnly, kPiece, {data.data(), 7});
  EXPECT_NE(queue.Wait(), ERROR_SUCCESS);
  EXPECT_EQ(queue.Wait(), ERROR_SUCCESS);
}

}  // namespace
}  // namespace quillet::platform
