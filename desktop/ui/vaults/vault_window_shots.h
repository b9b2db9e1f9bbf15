// Pictures of the vault windows for the documentation: the new-vault wizard's four pages and the
// unlock dialog, each drawn off screen as it looks when shown.
#pragma once

#include <QString>
#include <QStringList>

#include "desktop/app/core_context.h"
#include "desktop/ui/base/ui_environment.h"

namespace quillet::ui {

// Writes new-vault-page-0.png ... new-vault-page-3.png and unlock-vault.png into `folder` (which
// must exist). The wizard takes its letters, image path and methods from `context` as it would
// for the user (the methods from the service, waited for up to 10 s); nothing is created. The
// files written; an empty list when a picture could not be saved.
QStringList SaveVaultWindowShots(const UiEnvironment& env, const CoreContext& context, const QString& folder);

}  // namespace quillet::ui
