/*
 * Turns the format job's percentage reports into positions for the progress window and labels a
 * new volume after its image file. FormatProgressBar holds only the window pointer it was given.
 */
#include "desktop/vaults/format_job.h"

#include "desktop/vaults/new_vault_rules.h"

namespace quillet {

// Worked values: 0 to 2 give 0, 3 gives 1, 50 gives 48, 100 gives 98.
uint32_t FormatBarPosition(uint32_t percent) { return percent < 3 ? 0 : percent - 2; }

void LabelNewVolume(VaultBackend& backend, DriveLetter drive, const std::string& imagePath) {
  std::string label;
  // A failed label read or an existing label leaves the volume untouched.
  if (backend.GetVolumeLabel(drive, &label) != 0 || !label.empty()) return;
  backend.SetVolumeLabel(drive, ImageBaseName(imagePath));
}

void FormatProgressBar::Report(const JobProgress& progress) {
  // A null window ignores every report, and reports whose total is not 100 are ignored.
  if (window_ == nullptr || progress.total != 100) return;
  window_->SetPosition(FormatBarPosition(uint32_t(progress.done)));
  if (progress.done == 100) window_->SetFirstLine(kPreparingDrive);
}

}  // namespace quillet
