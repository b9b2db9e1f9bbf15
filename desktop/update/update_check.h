// Whether the update server offers anything newer than what is installed.
#pragma once

#include <string>

#include "desktop/update/update_client.h"
#include "desktop/update/update_list.h"

namespace quillet {

enum class UpdateCheckResult { Available, NoUpdates, Failed };

struct UpdateCheck {
  UpdateCheckResult result = UpdateCheckResult::Failed;
  UpdateList list;    // the server's list when it gave one
  std::string error;  // why the check failed
};

// Asks the server for its list. There are no updates when the server answers "Error1", or when
// its list's version is not newer than the installed one, compared part by part as numbers. A version either side that is not made of numbers and dots leaves the decision
// to the server, whose list then counts as an update.
UpdateCheck CheckForUpdates(const UpdateClient& client);

}  // namespace quillet
