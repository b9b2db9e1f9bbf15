/*
 * Turns one list request into a check result: server error reply 1 means no updates, and any other
 * failure means failed.
 */
#include "desktop/update/update_check.h"

#include "desktop/update/update_version.h"

namespace quillet {

UpdateCheck CheckForUpdates(const UpdateClient& client) {
  UpdateCheck check;
  int serverError = 0;
  if (!client.RequestList(&check.list, &check.error, &serverError)) {
    check.result = serverError == kNoNewUpdatesReply ? UpdateCheckResult::NoUpdates : UpdateCheckResult::Failed;
    return check;
  }
  check.result = UpdateCheckResult::Available;
  const auto order = CompareVersions(check.list.availableVersion, client.Settings().installedVersion);
  // A version that cannot be compared yields no value and keeps Available; equal or older gives
  // NoUpdates.
  if (order && *order <= 0) check.result = UpdateCheckResult::NoUpdates;
  return check;
}

}  // namespace quillet
