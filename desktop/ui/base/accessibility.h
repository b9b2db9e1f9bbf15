// Accessible names: screen readers and UI automation find and press controls by them. Every
// control the user can act on has one: its own text, the text of the label that names it (its
// buddy), or a name given by hand for icon-only controls.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;
class QAction;

namespace quillet::ui {

// A text without its mnemonic ampersands and accelerator ("&Open...\tCtrl+O" -> "Open...").
QString PlainText(const QString& text);

// Gives each control below `root` that has no accessible name one from its text, its buddy
// label, its tool tip or its placeholder text.
void NameControls(QWidget* root);

// The controls below `root` (buttons, edits, lists, combo boxes, sliders, views) and the actions
// of its menus and tool bars that still have no accessible name or text: each as its class and
// object name, for a test's failure message.
QStringList UnnamedControls(QWidget* root);

}  // namespace quillet::ui
