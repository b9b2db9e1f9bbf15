// Texts and choices the update dialog shows for the workers' results.
#pragma once

#include <cstddef>
#include <string>

#include "desktop/update/install_worker.h"

namespace quillet {

// "There is 1 new update available" / "There are 3 new updates available".
std::string AvailableUpdatesText(size_t count);
// "Installing updates (2) of (3).... Please wait..." for the entry at index 1 of 3.
std::string InstallingText(const UpdateProgress& progress);
// "42.50 % complete".
std::string PercentCompleteText(double percent);

enum class CompletionQuestion { None, Reboot, Restart };
// After a completed install: the reboot question when the list asked for a reboot, otherwise the
// restart question when it asked for a restart.
CompletionQuestion QuestionAfterInstall(const UpdateProgress& progress);

}  // namespace quillet
