// Pictures of the packaging windows for the documentation: Encrypt files, Send mail, the update
// dialog with an update on offer and while installing, and the agreement, each drawn off screen
// as it looks when shown.
#pragma once

#include <QString>
#include <QStringList>

#include "desktop/ui/base/ui_environment.h"

namespace quillet::ui {

// Writes encrypt-files.png, send-mail.png, software-update.png, software-update-installing.png
// and update-agreement.png into `folder` (which must exist). Nothing is packed, mailed or asked of
// a server: the dialogs are filled as a user would see them. The files written; an empty list
// when a picture could not be saved.
QStringList SavePackagingWindowShots(const UiEnvironment& env, const QString& folder);

}  // namespace quillet::ui
