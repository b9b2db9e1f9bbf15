// Formatting a new vault's volume on a worker thread, with the progress window fed from it, and
// the new volume's label.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "desktop/app/vault_backend.h"
#include "platform/error.h"

namespace quillet {

inline constexpr uint32_t kPreparingDrive = 2129;  // "Preparing drive, please wait..."

// The progress window (CFormatProgressDialog). Called on the worker thread: an implementation
// with windows posts to its user-interface thread.
class FormatProgressSink {
 public:
  virtual ~FormatProgressSink() = default;
  virtual void SetPosition(uint32_t position) = 0;      // the bar, 0..100
  virtual void SetFirstLine(uint32_t stringId) = 0;     // the first text line
};

// The bar position for the format routine's percentage: the first 2% show as 0, the rest lag
// two points behind, so the bar reaches its end only once the file system is written.
uint32_t FormatBarPosition(uint32_t percent);

// Labels a freshly formatted volume with the image file's base name unless it has a label
// already; failures are ignored (a volume without a file system has none to set).
void LabelNewVolume(VaultBackend& backend, const std::string& driveRoot, const std::string& imagePath);

// The full (not quick) format with the system's file system name and an empty label, then the
// label. The worker ends with done() set; Wait() collects it and gives the format's status.
class FormatJob {
 public:
  FormatJob(VaultBackend& backend, std::string driveRoot, std::string imagePath, FormatProgressSink* progress)
      : backend_(backend), driveRoot_(std::move(driveRoot)), imagePath_(std::move(imagePath)), progress_(progress) {}
  ~FormatJob() { Wait(); }
  FormatJob(const FormatJob&) = delete;
  FormatJob& operator=(const FormatJob&) = delete;

  void Start();
  bool done() const { return done_.load(std::memory_order_acquire); }
  platform::Win32Error Wait();

 private:
  void Run();

  VaultBackend& backend_;
  std::string driveRoot_;
  std::string imagePath_;
  FormatProgressSink* progress_;
  std::thread worker_;
  std::atomic<bool> done_ = false;
  platform::Win32Error status_ = 0;
};

}  // namespace quillet
