// The base of every dialog of the program. A control's numeric id is its "ctrlId" property; the
// dialog translates itself by those ids before it is first shown: a control whose id has a string
// in the active language takes that string as its text, others keep the text they were built with.
#pragma once

#include <QDialog>
#include <cstdint>

#include "desktop/ui/base/ui_environment.h"

namespace quillet::ui {

// Sets a widget's control id.
void SetCtrlId(QWidget* widget, uint32_t id);
// A widget's control id; 0 for none.
uint32_t CtrlId(const QWidget* widget);
// The first descendant of `root` with that control id, or null.
QWidget* FindControl(const QWidget* root, uint32_t id);

// Translates `root` and its descendants by their control ids (labels, buttons, check boxes, group
// boxes; a window's title). Edits, lists and combo boxes keep their contents.
void TranslateControls(QWidget* root, const UiEnvironment& env);

class CLanguageDialog : public QDialog {
  Q_OBJECT
 public:
  CLanguageDialog(const UiEnvironment& env, QWidget* parent = nullptr);

  const UiEnvironment& env() const { return env_; }
  QWidget* Control(uint32_t id) const { return FindControl(this, id); }
  template <typename T>
  T* Control(uint32_t id) const { return qobject_cast<T*>(FindControl(this, id)); }

  // Translates now (the first show does it otherwise); also gives every control without an
  // accessible name one from its text or its label.
  void Translate();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  const UiEnvironment& env_;
  bool translated_ = false;
};

}  // namespace quillet::ui
