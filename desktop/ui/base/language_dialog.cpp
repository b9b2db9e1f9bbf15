/*
 * Keeps a numeric control id on each widget as a property, and uses it to find controls and to
 * swap their texts for the active language's strings. CLanguageDialog does this translation and
 * then the accessible naming once, on the first show, unless Translate ran earlier.
 */
#include "desktop/ui/base/language_dialog.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QVariant>

#include "desktop/ui/base/accessibility.h"

namespace quillet::ui {

void SetCtrlId(QWidget* widget, uint32_t id) { widget->setProperty("ctrlId", id); }

uint32_t CtrlId(const QWidget* widget) { return widget->property("ctrlId").toUInt(); }

QWidget* FindControl(const QWidget* root, uint32_t id) {
  for (QWidget* child : root->findChildren<QWidget*>()) {
    if (CtrlId(child) == id) return child;
  }
  return nullptr;
}

namespace {

void TranslateOne(QWidget* widget, const UiEnvironment& env) {
  uint32_t id = CtrlId(widget);
  // Widgets with no id, or whose id has no string, keep their built text. Because of the branch
  // order, a label, button or group box takes the string as its text even when it is a window.
  if (id == 0) return;
  QString text = env.Find(id);
  if (text.isEmpty()) return;
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(text);
  } else if (widget->isWindow()) {
    widget->setWindowTitle(text);
  }
}

}  // namespace

void TranslateControls(QWidget* root, const UiEnvironment& env) {
  TranslateOne(root, env);
  for (QWidget* child : root->findChildren<QWidget*>()) TranslateOne(child, env);
}

CLanguageDialog::CLanguageDialog(const UiEnvironment& env, QWidget* parent) : QDialog(parent), env_(env) {
  setWindowIcon(UiEnvironment::ProgramIcon());
}

void CLanguageDialog::Translate() {
  TranslateControls(this, env_);
  NameControls(this);
  translated_ = true;
}

void CLanguageDialog::showEvent(QShowEvent* event) {
  if (!translated_) Translate();
  QDialog::showEvent(event);
}

}  // namespace quillet::ui
