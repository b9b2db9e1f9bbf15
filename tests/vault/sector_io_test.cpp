// The sector cipher and the block map, on a real file, with a fault hook that logs or fails
// transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>

#include "service/vault/block_map.h"
#include "service/vault/image_file.h"
#include "service/vault/sector_cipher.h"
#include "tests/support/temp_dir.h"
#include "tests/vault/test_methods.h"

namespace quillet {
namespace {

constexpr uint64_t kMiB = 1048576;

TEST(SectorCipher, SectorIvs) {
  uint8_t base[16];
  for (int i = 0; i < 16; ++i) base[i] = uint8_t(0x10 + i);
  struct Case {
    uint32_t ivLength;
    uint64_t sector;
    const char* expected;
  };
  const Case cases[] = {
      {16, 0, "101112131415161718191a1b1c1d1e1f"},
      {16, 1, "111112131415161719191a1b1c1d1e1f"},
      {16, 0x0000000200000001ull, "111112131615161719191a1b1e1d1e1f"},
      {16, 0xA1B2C3D4E5F60708ull, "1816e4f6c0d6a4b6101eecfec8deacbe"},
      // An 8-byte IV leaves the second half zero and gets the number once.
      {8, 0xA1B2C3D4E5F60708ull, "1816e4f6c0d6a4b60000000000000000"},
  };
  for (const Case& c : cases) {
    uint8_t iv[16];
    SectorCipher::MakeSectorIv(base, c.ivLength, c.sector, iv);
    EXPECT_EQ(test::Hex(iv, 16), c.expected) << "IV length " << c.ivLength << ", sector " << c.sector;
  }
}

TEST(BlockMap, EntryCounts) {
  struct Case {
    uint64_t volumeSize;
    Status status;
    uint64_t entries;
  };
  const Case cases[] = {
      {kMiB, STATUS_SUCCESS, 128},
      {4 * kMiB * 128, STATUS_SUCCESS, 128},
      {4 * kMiB * 128 + 1, STATUS_SUCCESS, 256},
      {4 * kMiB * 200, STATUS_SUCCESS, 256},
      {64ull << 30, STATUS_SUCCESS, 16384},
      {kBlockSize * 0xFFFFFFFFull, STATUS_SUCCESS, 0x100000000ull},
      {kBlockSize * 0xFFFFFFFFull + 1, VAULT_STATUS_INVALID_SIZE, 0},
  };
  for (const Case& c : cases) {
    uint64_t n = 0;
    EXPECT_EQ(BlockMap::EntryCountFor(c.volumeSize, &n), c.status) << c.volumeSize;
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(n, c.entries) << c.volumeSize;
    }
  }
}

struct Transfer {
  IoDirection direction;
  uint64_t offset;
  size_t length;
};

class BlockMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(3 * i + 1);
    for (size_t i = 0; i < ivBase.size(); ++i) ivBase[i] = uint8_t(0xA0 + i);
    path = dir / "image.cfx";
    ASSERT_EQ(file.Create(path), STATUS_SUCCESS);
    Configure(cipher);
  }
  void TearDown() override { ImageFile::SetFaultHook({}); }

  void Configure(SectorCipher& c) {
    const MethodEntry aes = test::AesRow();
    c.Configure(ivBase.data(), key.data(), aes.info.IvLength, 32, aes.encrypt, aes.decrypt);
  }

  // Logs every transfer on the image from now on.
  void LogTransfers() {
    ImageFile::SetFaultHook([this](const std::string& p, IoDirection d, uint64_t offset, size_t length) {
      if (p == path) {
        std::lock_guard<std::mutex> guard(logMutex);
        log.push_back({d, offset, length});
      }
      return IoFault{};
    });
  }
  std::vector<Transfer> Logged(IoDirection direction) {
    std::lock_guard<std::mutex> guard(logMutex);
    std::vector<Transfer> out;
    for (const Transfer& t : log) {
      if (t.direction == direction) out.push_back(t);
    }
    return out;
  }

  // The state the next open finds: the file reopened, a new map read from it.
  struct Reopened {
    ImageFile file;
    SectorCipher cipher{file};
    BlockMap map{cipher};
  };
  Status Reopen(Reopened& r, uint64_t volumeSize) {
    file.Close();
    if (const Status s = r.file.Open(path); s != STATUS_SUCCESS) return s;
    Configure(r.cipher);
    uint64_t length = 0;
    r.file.GetLength(&length);
    return r.map.OpenMap(length, volumeSize);
  }

  Status Write(BlockMap& m, uint64_t offset, const std::vector<uint8_t>& data) {
    return m.WriteVolume(offset, data.size(), data.data());
  }
  std::vector<uint8_t> Read(BlockMap& m, uint64_t offset, size_t length, Status* status = nullptr) {
    std::vector<uint8_t> out(length, 0xEE);
    const Status s = m.ReadVolume(offset, length, out.data());
    if (status != nullptr) *status = s;
    EXPECT_EQ(s, STATUS_SUCCESS);
    return out;
  }

  // Overwrites the first map sector with these entries (the rest unwritten), as a damaged or
  // stale map would hold them.
  void WriteFirstMapSector(const std::vector<uint32_t>& entries) {
    uint8_t sector[kSectorSize];
    std::memset(sector, 0xFF, sizeof sector);
    for (size_t i = 0; i < entries.size(); ++i) {
      for (int b = 0; b < 4; ++b) sector[4 * i + b] = uint8_t(entries[i] >> (8 * b));
    }
    ASSERT_EQ(cipher.WriteSectors(kMapOffset, kSectorSize, sector), STATUS_SUCCESS);
  }

  test::TempDir dir;
  std::string path;
  ImageFile file;
  SectorCipher cipher{file};
  BlockMap map{cipher};
  std::array<uint8_t, 64> key{};
  std::array<uint8_t, 16> ivBase{};
  std::mutex logMutex;
  std::vector<Transfer> log;
};

TEST_F(BlockMapTest, NewMapFillsWholeSectors) {
  ASSERT_EQ(map.CreateMap(4 * kMiB * 200), STATUS_SUCCESS);
  EXPECT_EQ(map.EntryCount(), 256u);
  EXPECT_EQ(map.DataStart(), 512u + 1024u);
  EXPECT_EQ(test::FileLength(path), 512u + 1024u);
  Reopened r;
  ASSERT_EQ(Reopen(r, 4 * kMiB * 200), STATUS_SUCCESS);
  for (uint64_t i = 0; i < 256; ++i) ASSERT_EQ(r.map.Entry(i), kUnwrittenBlock);
}

TEST_F(BlockMapTest, NeverWrittenRangeReadsZerosWithoutTouchingTheFile) {
  ASSERT_EQ(map.CreateMap(64 * kMiB), STATUS_SUCCESS);
  LogTransfers();
  EXPECT_EQ(Read(map, 5 * kMiB, 3 * kMiB), std::vector<uint8_t>(3 * kMiB, 0));
  EXPECT_TRUE(log.empty());
}

TEST_F(BlockMapTest, FirstWriteAppendsAWholeBlockThenRewritesItsMapSector) {
  ASSERT_EQ(map.CreateMap(kMiB), STATUS_SUCCESS);
  const uint64_t dataStart = map.DataStart();
  LogTransfers();
  const auto data = test::Pattern(512, 1);
  ASSERT_EQ(Write(map, 0, data), STATUS_SUCCESS);

  EXPECT_EQ(test::FileLength(path), dataStart + kBlockSize);
  EXPECT_EQ(map.Entry(0), 0u);
  EXPECT_EQ(map.AllocatedCount(), 1u);
  auto writes = Logged(IoDirection::Write);
  ASSERT_GE(writes.size(), 2u);
  // The block's pieces may finish in any order, but all before the map sector.
  std::sort(writes.begin(), writes.end() - 1, [](const Transfer& a, const Transfer& b) { return a.offset < b.offset; });
  uint64_t expected = dataStart;
  for (size_t i = 0; i + 1 < writes.size(); ++i) {
    EXPECT_EQ(writes[i].offset, expected);
    expected += writes[i].length;
  }
  EXPECT_EQ(expected, dataStart + kBlockSize) << "the block goes out before the map";
  EXPECT_EQ(writes.back().offset, kMapOffset);
  EXPECT_EQ(writes.back().length, kSectorSize);

  auto back = Read(map, 0, 8192);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  EXPECT_TRUE(std::all_of(back.begin() + 512, back.end(), [](uint8_t b) { return b == 0; }))
      << "the rest of a new block holds enciphered zeros";
}

TEST_F(BlockMapTest, BlocksWrittenOutOfOrderAreReadInTwoTransfers) {
  ASSERT_EQ(map.CreateMap(16 * kMiB), STATUS_SUCCESS);
  const auto second = test::Pattern(4096, 2);
  const auto first = test::Pattern(4096, 3);
  ASSERT_EQ(Write(map, kBlockSize, second), STATUS_SUCCESS);
  ASSERT_EQ(Write(map, kBlockSize - 4096, first), STATUS_SUCCESS);
  EXPECT_EQ(map.Entry(1), 0u);
  EXPECT_EQ(map.Entry(0), 1u);

  LogTransfers();
  const auto both = Read(map, kBlockSize - 4096, 8192);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), both.begin() + 4096));
  const auto reads = Logged(IoDirection::Read);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].offset, map.DataStart() + kBlockSize + kBlockSize - 4096);
  EXPECT_EQ(reads[1].offset, map.DataStart());
}

// Long transfers move in pieces that run beside each other: a read running past the end of the
// file reports what was there, and one failing piece fails the whole transfer either way.
TEST_F(BlockMapTest, PiecewiseTransfersKeepEndOfFileAndFailures) {
  const size_t length = 2 * SectorCipher::kRoundBytes / 4 + 3 * kSectorSize;  // several pieces a lane
  const uint64_t at = 7 * kSectorSize;
  const auto data = test::Pattern(length, 11);
  ASSERT_EQ(cipher.WriteSectors(at, length, data.data()), STATUS_SUCCESS);
  EXPECT_EQ(test::FileLength(path), at + length);

  std::vector<uint8_t> back(length + SectorCipher::kIoPiece, 0xEE);
  size_t got = 0;
  ASSERT_EQ(cipher.ReadSectors(at, back.size(), back.data(), &got), STATUS_SUCCESS);
  EXPECT_EQ(got, length);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));

  const uint64_t failing = at + length / 2;
  for (const IoDirection direction : {IoDirection::Read, IoDirection::Write}) {
    ImageFile::SetFaultHook([&](const std::string&, IoDirection d, uint64_t offset, size_t size) {
      return d == direction && offset <= failing && failing < offset + size ? IoFault{0, STATUS_DISK_FULL}
                                                                          : IoFault{};
    });
    const Status status = direction == IoDirection::Read
                              ? cipher.ReadSectors(at, length, back.data(), &got)
                              : cipher.WriteSectors(at, length, data.data());
    EXPECT_EQ(status, STATUS_DISK_FULL) << int(direction);
    ImageFile::SetFaultHook({});
  }
}

TEST_F(BlockMapTest, SamePlaintextEnciphersDifferentlyInEachSector) {
  ASSERT_EQ(map.CreateMap(kMiB), STATUS_SUCCESS);
  std::vector<uint8_t> twice = test::Pattern(512, 4);
  twice.insert(twice.end(), twice.begin(), twice.end());
  ASSERT_EQ(Write(map, 0, twice), STATUS_SUCCESS);
  const auto raw = test::ReadFileBytes(path);
  const uint8_t* a = raw.data() + map.DataStart();
  EXPECT_NE(std::memcmp(a, a + 512, 512), 0);
  EXPECT_NE(std::memcmp(a, twice.data(), 512), 0);
}

// Random writes and reads of many sizes against a model in memory, then the whole volume read
// back through a fresh open: runs, allocations across blocks, and the pipelined transfers.
TEST_F(BlockMapTest, AgreesWithAModelAcrossReopen) {
  const uint64_t size = 48 * kMiB;
  ASSERT_EQ(map.CreateMap(size), STATUS_SUCCESS);
  std::vector<uint8_t> model(size, 0);
  std::mt19937_64 random(7);
  for (int step = 0; step < 60; ++step) {
    const uint64_t sectors = 1 + random() % (step % 3 == 0 ? 6144 : 64);
    const uint64_t length = sectors * kSectorSize;
    const uint64_t offset = (random() % ((size - length) / kSectorSize + 1)) * kSectorSize;
    if (random() % 3 != 0) {
      const auto data = test::Pattern(length, uint32_t(step + 100));
      ASSERT_EQ(Write(map, offset, data), STATUS_SUCCESS);
      std::copy(data.begin(), data.end(), model.begin() + offset);
    } else {
      const auto back = Read(map, offset, length);
      ASSERT_TRUE(std::equal(back.begin(), back.end(), model.begin() + offset)) << "step " << step;
    }
  }
  const uint32_t allocated = map.AllocatedCount();
  EXPECT_EQ(test::FileLength(path), map.DataStart() + allocated * kBlockSize);
  Reopened r;
  ASSERT_EQ(Reopen(r, size), STATUS_SUCCESS);
  EXPECT_EQ(r.map.AllocatedCount(), allocated);
  EXPECT_EQ(Read(r.map, 0, size), model);
}

// How an open judges the map against the file: a one-to-one assignment of blocks, except that
// blocks after the last referenced one (an append whose map write never happened) and a
// trailing partial block are left out.
TEST_F(BlockMapTest, OpenChecksTheMapAgainstTheFile) {
  struct Case {
    const char* name;
    std::vector<uint32_t> entries;  // first map sector; empty: as the engine wrote it
    uint64_t extraBytes;            // appended after one written block
    Status status;
    uint32_t allocated;
  };
  const Case cases[] = {
      {"one written block", {}, 0, STATUS_SUCCESS, 1},
      {"trailing partial block", {}, 1000, STATUS_SUCCESS, 1},
      {"unreferenced block after the last (interrupted append)", {}, kBlockSize, STATUS_SUCCESS, 1},
      {"three unreferenced blocks and a partial one", {}, 3 * kBlockSize + 4096, STATUS_SUCCESS, 1},
      {"nothing referenced, appended block", {kUnwrittenBlock}, kBlockSize, STATUS_SUCCESS, 0},
      {"referenced partial block", {0, 1}, 1000, VAULT_STATUS_INVALID_IMAGE, 0},
      {"unreferenced block below a referenced one", {1}, kBlockSize, VAULT_STATUS_INVALID_IMAGE, 0},
      {"block named twice", {0, 0}, kBlockSize, VAULT_STATUS_INVALID_IMAGE, 0},
      {"entry beyond the file", {0, 7}, kBlockSize, VAULT_STATUS_INVALID_IMAGE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(file.Create(path), STATUS_SUCCESS);
    BlockMap fresh(cipher);
    ASSERT_EQ(fresh.CreateMap(32 * kMiB), STATUS_SUCCESS);
    ASSERT_EQ(Write(fresh, 0, test::Pattern(4096, 5)), STATUS_SUCCESS);
    if (!c.entries.empty()) WriteFirstMapSector(c.entries);
    if (c.extraBytes != 0) {
      ASSERT_EQ(file.SetLength(fresh.DataStart() + kBlockSize + c.extraBytes), STATUS_SUCCESS);
    }
    Reopened r;
    EXPECT_EQ(Reopen(r, 32 * kMiB), c.status);
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(r.map.AllocatedCount(), c.allocated);
    }
    r.file.Close();
  }
  // A file that ends inside the map.
  ASSERT_EQ(file.Create(path), STATUS_SUCCESS);
  BlockMap fresh(cipher);
  ASSERT_EQ(fresh.CreateMap(32 * kMiB), STATUS_SUCCESS);
  ASSERT_EQ(file.SetLength(fresh.DataStart() - 512), STATUS_SUCCESS);
  Reopened r;
  EXPECT_EQ(Reopen(r, 32 * kMiB), VAULT_STATUS_INVALID_IMAGE);
}

// A crash between appending a block and writing the map sector that names it: the image still
// opens, and the next allocation takes the orphaned block's place.
TEST_F(BlockMapTest, CrashBeforeTheMapWriteLosesNothingAndTheBlockIsReused) {
  const uint64_t size = 32 * kMiB;
  ASSERT_EQ(map.CreateMap(size), STATUS_SUCCESS);
  const auto kept = test::Pattern(8192, 6);
  ASSERT_EQ(Write(map, 0, kept), STATUS_SUCCESS);
  const uint64_t dataStart = map.DataStart();

  // The machine dies at the first map write: nothing after it reaches the disk.
  std::atomic<bool> dead{false};
  ImageFile::SetFaultHook([&](const std::string&, IoDirection d, uint64_t offset, size_t) {
    if (d == IoDirection::Write && offset < dataStart) dead = true;
    return dead ? IoFault{0, STATUS_IO_DEVICE_ERROR} : IoFault{};
  });
  EXPECT_EQ(Write(map, 3 * kBlockSize, test::Pattern(4096, 7)), STATUS_IO_DEVICE_ERROR);
  ImageFile::SetFaultHook({});
  EXPECT_EQ(test::FileLength(path), dataStart + 2 * kBlockSize);

  Reopened r;
  ASSERT_EQ(Reopen(r, size), STATUS_SUCCESS);
  EXPECT_EQ(r.map.AllocatedCount(), 1u);
  EXPECT_EQ(r.map.Entry(3), kUnwrittenBlock);
  EXPECT_EQ(Read(r.map, 3 * kBlockSize, 4096), std::vector<uint8_t>(4096, 0));
  auto back = Read(r.map, 0, kept.size());
  EXPECT_EQ(back, kept);

  const auto later = test::Pattern(4096, 8);
  ASSERT_EQ(Write(r.map, 5 * kBlockSize, later), STATUS_SUCCESS);
  EXPECT_EQ(r.map.Entry(5), 1u);
  EXPECT_EQ(test::FileLength(path), dataStart + 2 * kBlockSize) << "the orphaned block was reused";
  EXPECT_EQ(Read(r.map, 5 * kBlockSize, 4096), later);
}

// A map write that fails while the process lives on: the run is forgotten, sectors that did reach
// the disk are put back, and later allocations stay consistent with the file.
TEST_F(BlockMapTest, FailedMapWriteIsRolledBack) {
  const uint64_t size = 130 * kBlockSize;  // entries 127 and 128 lie in different map sectors
  ASSERT_EQ(map.CreateMap(size), STATUS_SUCCESS);
  ASSERT_EQ(Write(map, 0, test::Pattern(4096, 9)), STATUS_SUCCESS);

  int failures = 1;
  ImageFile::SetFaultHook([&](const std::string&, IoDirection d, uint64_t offset, size_t length) {
    if (d == IoDirection::Write && offset == kMapOffset && length == 2 * kSectorSize && failures > 0) {
      --failures;
      return IoFault{kSectorSize, STATUS_DISK_FULL};
    }
    return IoFault{};
  });
  // One run of two new blocks whose map update covers sectors 0 and 1; only sector 0 arrives.
  EXPECT_EQ(Write(map, 127 * kBlockSize, test::Pattern(2 * kBlockSize, 10)), STATUS_DISK_FULL);
  ImageFile::SetFaultHook({});
  EXPECT_EQ(map.Entry(127), kUnwrittenBlock);
  EXPECT_EQ(map.Entry(128), kUnwrittenBlock);
  EXPECT_EQ(map.AllocatedCount(), 1u);

  // The next allocation names its block in the other map sector; the sector the failed write
  // reached must not keep naming the same block.
  const auto data = test::Pattern(4096, 11);
  ASSERT_EQ(Write(map, 129 * kBlockSize, data), STATUS_SUCCESS);
  EXPECT_EQ(map.Entry(129), 1u);
  Reopened r;
  ASSERT_EQ(Reopen(r, size), STATUS_SUCCESS);
  EXPECT_EQ(r.map.Entry(127), kUnwrittenBlock);
  EXPECT_EQ(r.map.Entry(129), 1u);
  EXPECT_EQ(r.map.AllocatedCount(), 2u);
  EXPECT_EQ(Read(r.map, 129 * kBlockSize, 4096), data);
}

// Growing ahead: first writes land in blocks filled with enciphered zeros beforehand. Whatever
// moment the file is caught in (a crash), it opens with every completed write and zeros
// elsewhere; a map write that fails loses only its own write; closing trims the blocks filled
// ahead, leaving the designed length.
TEST_F(BlockMapTest, GrowingAheadKeepsTheImageAsDesigned) {
  const uint64_t size = 40 * kMiB;
  map.SetGrowAhead(true);
  ASSERT_EQ(map.CreateMap(size), STATUS_SUCCESS);
  const uint64_t dataStart = map.DataStart();
  std::vector<uint8_t> model(size, 0);
  auto write = [&](uint64_t offset, size_t length, uint32_t seed) {
    const auto data = test::Pattern(length, seed);
    ASSERT_EQ(Write(map, offset, data), STATUS_SUCCESS);
    std::copy(data.begin(), data.end(), model.begin() + offset);
  };
  write(0, 4096, 1);
  write(2 * kBlockSize + 8192, kMiB, 2);
  write(kBlockSize - 4096, 8192, 3);  // a run over block 0 (allocated) and block 1 (new)
  EXPECT_EQ(Read(map, 0, size), model);

  // The file as a crash would leave it, the background filling caught wherever it is.
  const std::string copy = dir / "crashed.cfx";
  test::WriteFileBytes(copy, test::ReadFileBytes(path));
  {
    ImageFile crashedFile;
    ASSERT_EQ(crashedFile.Open(copy), STATUS_SUCCESS);
    SectorCipher crashedCipher(crashedFile);
    Configure(crashedCipher);
    BlockMap crashed(crashedCipher);
    uint64_t length = 0;
    crashedFile.GetLength(&length);
    ASSERT_EQ(crashed.OpenMap(length, size), STATUS_SUCCESS);
    EXPECT_EQ(crashed.AllocatedCount(), 3u);
    EXPECT_EQ(Read(crashed, 0, size), model);
  }

  // A map write that fails: its write is lost, the block it filled is filled again before use.
  ImageFile::SetFaultHook([&](const std::string& p, IoDirection d, uint64_t offset, size_t) {
    return p == path && d == IoDirection::Write && offset < dataStart ? IoFault{0, STATUS_DISK_FULL} : IoFault{};
  });
  EXPECT_EQ(Write(map, 5 * kBlockSize, test::Pattern(4096, 4)), STATUS_DISK_FULL);
  ImageFile::SetFaultHook({});
  EXPECT_EQ(map.Entry(5), kUnwrittenBlock);
  write(6 * kBlockSize + 512, 512, 5);
  EXPECT_EQ(map.Entry(6), 3u);
  EXPECT_EQ(Read(map, 0, size), model);

  map.StopGrowing();
  EXPECT_EQ(test::FileLength(path), dataStart + 4 * kBlockSize);
  Reopened r;
  ASSERT_EQ(Reopen(r, size), STATUS_SUCCESS);
  EXPECT_EQ(Read(r.map, 0, size), model);
}

// A 1 TiB volume: a 1 MiB map, and a write to its very last sector.
TEST_F(BlockMapTest, TerabyteVolumeLastSector) {
  const uint64_t size = 1ull << 40;
  ASSERT_EQ(map.CreateMap(size), STATUS_SUCCESS);
  EXPECT_EQ(map.EntryCount(), 262144u);
  EXPECT_EQ(test::FileLength(path), 512u + kMiB);
  const auto last = test::Pattern(512, 12);
  ASSERT_EQ(Write(map, size - 512, last), STATUS_SUCCESS);
  EXPECT_EQ(map.Entry(262143), 0u);
  Reopened r;
  ASSERT_EQ(Reopen(r, size), STATUS_SUCCESS);
  EXPECT_EQ(Read(r.map, size - 512, 512), last);
  EXPECT_EQ(Read(r.map, size - kBlockSize, 512), std::vector<uint8_t>(512, 0));
}

}  // namespace
}  // namespace quillet
