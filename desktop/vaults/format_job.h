// The new vault's format as the progress window shows it, and the new volume's label.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/app/job.h"
#include "desktop/app/vault_backend.h"
#include "platform/error.h"

namespace quillet {

inline constexpr uint32_t kPreparingDrive = 2129;  // "Preparing drive, please wait..."

// The progress window (CFormatProgressDialog), called on the thread that receives the job's
// progress (the GUI thread).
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
void LabelNewVolume(VaultBackend& backend, DriveLetter drive, const std::string& imagePath);

// The progress window fed from a job's progress: the format's percentages (reports out of 100)
// move the bar, and the end of the format shows "Preparing drive, please wait...". Other reports
// (the create before the format) leave the window as it is.
class FormatProgressBar : public ProgressSink {
 public:
  explicit FormatProgressBar(FormatProgressSink* window) : window_(window) {}
  void Report(const JobProgress& progress) override;

 private:
  FormatProgressSink* window_;
};

}  // namespace quillet
