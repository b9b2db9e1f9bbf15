// Reads and writes from several threads at once, on one volume and on two, checked against a
// model afterwards and once more after the images are reopened.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "service/vault/vault_volume.h"
#include "tests/support/temp_dir.h"
#include "tests/vault/test_methods.h"

namespace quillet {
namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kVolumeSize = 48 * kMiB;
constexpr uint64_t kStripe = 4096;          // the first half is striped among the threads...
constexpr uint64_t kStriped = kVolumeSize / 2;  // ...the second half cut into one range each

struct Target {
  std::string path;
  platform::Guid id;
  VolumeRef volume;
  std::vector<uint8_t> model = std::vector<uint8_t>(kVolumeSize, 0);
};

// One thread's share of a volume: every threads-th stripe of the first half, so that the threads
// allocate into the same blocks, and one range of the second half for long transfers that cross
// blocks.
void Work(Target& target, unsigned thread, unsigned threads, uint32_t seed) {
  std::mt19937 random(seed);
  const uint64_t stripes = kStriped / kStripe / threads;
  const uint64_t range = (kVolumeSize - kStriped) / threads;
  const uint64_t rangeStart = kStriped + thread * range;
  for (int step = 0; step < 30; ++step) {
    uint64_t offset, length;
    if (step % 2 == 0) {
      offset = ((random() % stripes) * threads + thread) * kStripe;
      length = kStripe;
    } else {
      length = (1 + random() % 2048) * 512;
      length = std::min(length, range);
      offset = rangeStart + (random() % ((range - length) / 512 + 1)) * 512;
    }
    if (random() % 3 != 0) {
      const auto data = test::Pattern(length, seed * 1000 + step);
      ASSERT_EQ(target.volume->WriteVolume(offset, uint32_t(length), data.data()), STATUS_SUCCESS);
      std::copy(data.begin(), data.end(), target.model.begin() + offset);
    } else {
      std::vector<uint8_t> back(length);
      ASSERT_EQ(target.volume->ReadVolume(offset, uint32_t(length), back.data()), STATUS_SUCCESS);
      ASSERT_TRUE(std::equal(back.begin(), back.end(), target.model.begin() + offset))
          << "thread " << thread << " step " << step;
    }
  }
}

class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db.CreateDb("master"), STATUS_SUCCESS); }

  void Prepare(Target& target, const std::string& name) {
    target.path = dir / name;
    VolumeRef creator(VaultVolume::New(db, methods));
    ASSERT_EQ(creator->CreateImage(target.path, "master", "v", 0, 32, kVolumeSize, &target.id), STATUS_SUCCESS);
    creator = VolumeRef();
    target.volume = VolumeRef(VaultVolume::New(db, methods));
    uint64_t size = 0;
    ASSERT_EQ(target.volume->OpenImage(target.path, "master", target.id, &size), STATUS_SUCCESS);
  }

  void Run(std::vector<Target*> targets, unsigned threadsEach) {
    std::vector<std::thread> threads;
    for (size_t v = 0; v < targets.size(); ++v) {
      for (unsigned t = 0; t < threadsEach; ++t) {
        threads.emplace_back([=] { Work(*targets[v], t, threadsEach, uint32_t(v * 100 + t + 1)); });
      }
    }
    for (auto& thread : threads) thread.join();
  }

  // Everything read back whole, from the open volume and after reopening the image.
  void Verify(Target& target) {
    std::vector<uint8_t> back(kVolumeSize);
    ASSERT_EQ(target.volume->ReadVolume(0, uint32_t(kVolumeSize), back.data()), STATUS_SUCCESS);
    EXPECT_TRUE(back == target.model);
    target.volume = VolumeRef(VaultVolume::New(db, methods));
    uint64_t size = 0;
    ASSERT_EQ(target.volume->OpenImage(target.path, "v", target.id, &size), STATUS_SUCCESS);
    std::fill(back.begin(), back.end(), 0xAA);
    ASSERT_EQ(target.volume->ReadVolume(0, uint32_t(kVolumeSize), back.data()), STATUS_SUCCESS);
    EXPECT_TRUE(back == target.model) << "after reopening";
  }

  test::TempDir dir;
  MethodTable methods = test::CryptoppMethods();
  PasswordDb db{dir / "cxpdb.dat"};
};

TEST_F(ConcurrencyTest, OneVolumeFromFourThreads) {
  Target target;
  Prepare(target, "one.cfx");
  Run({&target}, 4);
  Verify(target);
}

TEST_F(ConcurrencyTest, TwoVolumesFromThreeThreadsEach) {
  Target first, second;
  Prepare(first, "first.cfx");
  Prepare(second, "second.cfx");
  Run({&first, &second}, 3);
  Verify(first);
  Verify(second);
}

// The last reference may go on any thread: readers keep the volume alive after its slot lets go.
TEST_F(ConcurrencyTest, LastReferenceEndsTheVolume) {
  Target target;
  Prepare(target, "refs.cfx");
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    VolumeRef held = target.volume;
    readers.emplace_back([held] {
      std::vector<uint8_t> back(65536);
      for (int i = 0; i < 20; ++i) EXPECT_EQ(held->ReadVolume(i * 65536, 65536, back.data()), STATUS_SUCCESS);
    });
  }
  target.volume = VolumeRef();  // the slot's reference goes first
  for (auto& reader : readers) reader.join();
  VolumeRef reopened(VaultVolume::New(db, methods));
  uint64_t size = 0;
  EXPECT_EQ(reopened->OpenImage(target.path, "v", target.id, &size), STATUS_SUCCESS) << "the image was closed";
}

}  // namespace
}  // namespace quillet
