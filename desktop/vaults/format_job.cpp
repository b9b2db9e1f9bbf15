#include "desktop/vaults/format_job.h"

#include "desktop/vaults/new_vault_rules.h"

namespace quillet {

uint32_t FormatBarPosition(uint32_t percent) { return percent < 3 ? 0 : percent - 2; }

void LabelNewVolume(VaultBackend& backend, const std::string& driveRoot, const std::string& imagePath) {
  std::string label;
  if (backend.GetVolumeLabel(driveRoot, &label) != 0 || !label.empty()) return;
  backend.SetVolumeLabel(driveRoot, ImageBaseName(imagePath));
}

void FormatJob::Start() {
  if (worker_.joinable()) return;
  done_.store(false, std::memory_order_relaxed);
  worker_ = std::thread([this] { Run(); });
}

void FormatJob::Run() {
  status_ = backend_.FormatVolume(driveRoot_, platform::kSystemFileSystem, "", /*quick=*/false,
                                  [this](uint32_t percent) {
                                    if (progress_ != nullptr) {
                                      progress_->SetPosition(FormatBarPosition(percent));
                                      if (percent == 100) progress_->SetFirstLine(kPreparingDrive);
                                    }
                                    return true;
                                  });
  // The label waits for the file system: set while the format still runs, it would find none.
  if (status_ == 0) LabelNewVolume(backend_, driveRoot_, imagePath_);
  done_.store(true, std::memory_order_release);
}

platform::Win32Error FormatJob::Wait() {
  if (worker_.joinable()) worker_.join();
  return status_;
}

}  // namespace quillet
