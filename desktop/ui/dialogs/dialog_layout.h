// Small pieces the dialogs of this folder build their layouts from: a control with its id, a
// labelled row whose label names the control for screen readers, and the OK/Cancel row.
#pragma once

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>

#include "desktop/ui/base/language_dialog.h"

namespace quillet::ui {

// Longest password the driver's 64-byte fields carry (63 characters and the NUL): a longer one
// is refused by every request, so the edits do not take it.
inline constexpr int kPasswordEditLimit = 63;

template <typename T>
T* WithId(T* widget, uint32_t id) {
  SetCtrlId(widget, id);
  return widget;
}

// A masked password edit with its control id.
inline QLineEdit* PasswordEdit(uint32_t id, QWidget* parent) {
  auto* edit = WithId(new QLineEdit(parent), id);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(kPasswordEditLimit);
  return edit;
}

// Adds "label  control" as the next row of `grid`; the label is the control's buddy.
inline QLabel* AddRow(QGridLayout* grid, const QString& label, QWidget* control) {
  auto* text = new QLabel(label, control->parentWidget());
  text->setBuddy(control);
  const int row = grid->rowCount();
  grid->addWidget(text, row, 0);
  grid->addWidget(control, row, 1);
  return text;
}

// The buttons at the foot of a dialog, right-aligned; the first is the default button.
inline QHBoxLayout* ButtonRow(QPushButton* accept, QPushButton* cancel) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  accept->setDefault(true);
  accept->setAutoDefault(true);
  row->addWidget(accept);
  row->addWidget(cancel);
  return row;
}

}  // namespace quillet::ui
