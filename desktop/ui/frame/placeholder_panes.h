// The empty panes the main panel shows until the vault tree and the file list are written. They
// handle no commands of their own, so the commands of those panes show disabled; the tree's
// placeholder already handles Exit as the tree does.
#pragma once

#include <QWidget>

#include "desktop/ui/frame/main_panel.h"

namespace quillet::ui {

class CVaultTreePlaceholder : public QWidget, public CVaultTreeTarget {
  Q_OBJECT
 public:
  explicit CVaultTreePlaceholder(QWidget* parent = nullptr);
  void OnVaultUnmounted(DriveLetter) override {}
};

class CFileListPlaceholder : public QWidget, public CCmdTarget {
  Q_OBJECT
 public:
  explicit CFileListPlaceholder(QWidget* parent = nullptr);
};

}  // namespace quillet::ui
