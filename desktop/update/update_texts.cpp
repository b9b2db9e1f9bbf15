/*
 * Builds the update dialog's status lines in fixed stack buffers with snprintf and picks the
 * question asked once an install ends. None of the functions keep state between calls.
 */
#include "desktop/update/update_texts.h"

#include <cstdio>

namespace quillet {

std::string AvailableUpdatesText(size_t count) {
  char text[96];
  if (count == 1) {
    // A count of 1 takes the singular wording; every other count, 0 included, takes the plural.
    std::snprintf(text, sizeof text, "There is %zu new update available", count);
  } else {
    std::snprintf(text, sizeof text, "There are %zu new updates available", count);
  }
  return text;
}

std::string InstallingText(const UpdateProgress& progress) {
  char text[96];
  // currentIndex counts from 0, so it is shown plus one: index 1 of 3 entries reads "(2) of (3)".
  std::snprintf(text, sizeof text, "Installing updates (%i) of (%i).... Please wait...",
                progress.currentIndex + 1, progress.entryCount);
  return text;
}

std::string PercentCompleteText(double percent) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2lf %% complete", percent);
  return text;
}

CompletionQuestion QuestionAfterInstall(const UpdateProgress& progress) {
  // Nothing is asked before the install is done. When both flags are set, reboot wins over
  // restart.
  if (!progress.done) return CompletionQuestion::None;
  if (progress.reboot) return CompletionQuestion::Reboot;
  if (progress.restart) return CompletionQuestion::Restart;
  return CompletionQuestion::None;
}

}  // namespace quillet
