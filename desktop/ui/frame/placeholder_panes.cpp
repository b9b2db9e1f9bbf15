#include "desktop/ui/frame/placeholder_panes.h"

#include <QPalette>

#include "desktop/ui/base/command_ids.h"

namespace quillet::ui {
namespace {

void MakeEmptyPane(QWidget* pane, const QString& name) {
  pane->setObjectName(name);
  pane->setAccessibleName(name);
  pane->setFocusPolicy(Qt::StrongFocus);
  pane->setAutoFillBackground(true);
  QPalette palette = pane->palette();
  palette.setColor(QPalette::Window, Qt::white);
  pane->setPalette(palette);
}

}  // namespace

CVaultTreePlaceholder::CVaultTreePlaceholder(QWidget* parent) : QWidget(parent) {
  MakeEmptyPane(this, QStringLiteral("Vaults"));
  // Exit belongs to the tree: it asks the main window to close, which runs the close procedure.
  OnCommand(cmd::kExit, [this] { window()->close(); });
}

CFileListPlaceholder::CFileListPlaceholder(QWidget* parent) : QWidget(parent) {
  MakeEmptyPane(this, QStringLiteral("Files"));
}

}  // namespace quillet::ui
