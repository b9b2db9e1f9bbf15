// A vault drive's "properties" sheet, in place of the shell's: its label (editable; OK sets it),
// file system, capacity, used and free space with a pie, the image file and its cipher method.
#pragma once

#include <QWidget>
#include <string>

#include "desktop/app/core_context.h"
#include "desktop/app/job.h"
#include "desktop/ui/base/language_dialog.h"
#include "desktop/ui/vaults/vault_prompts.h"
#include "platform/drive_space.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillet::ui {

// The used share of a drive as a pie: used in blue, free in magenta, as the shell draws it.
class CSpacePie : public QWidget {
  Q_OBJECT
 public:
  explicit CSpacePie(QWidget* parent = nullptr);
  void SetSpace(uint64_t used, uint64_t capacity);
  QSize sizeHint() const override { return {96, 96}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  uint64_t used_ = 0;
  uint64_t capacity_ = 0;
};

class CDriveProperties : public CLanguageDialog, private ProgressSink {
  Q_OBJECT
 public:
  static constexpr uint32_t kNotAvailable = 2117;  // "N/A"

  // `context`'s backend must outlive the dialog. The drive's file system and space are read on a
  // worker as it opens; the image and method come from the catalogue.
  CDriveProperties(const UiEnvironment& env, const CoreContext& context, DriveLetter drive, QWidget* parent = nullptr);
  ~CDriveProperties() override;

  bool Loaded() const { return loaded_; }
  bool Busy() const { return runner_.Running(); }
  // OK: a changed label is set on the volume (on a worker); the sheet closes once that is done,
  // or stays open with the error shown. False when nothing was started (still reading or setting).
  bool OnOk();
  void reject() override;

  QLineEdit* labelEdit() const { return label_; }
  QString FileSystemText() const;
  QString CapacityText() const;
  QString UsedText() const;
  QString FreeText() const;
  QString ImageText() const;
  QString MethodText() const;

 private:
  void Report(const JobProgress&) override {}
  void ShowLoaded();
  void LabelSet();

  VaultPrompts prompts_;
  CoreContext context_;
  const DriveLetter drive_;
  bool loaded_ = false;
  std::string label_text_;
  platform::DriveSpace space_;
  uint32_t spaceStatus_ = 0;
  uint32_t labelStatus_ = 0;
  QLineEdit* label_;
  QLabel* fileSystem_;
  QLabel* used_;
  QLabel* free_;
  QLabel* capacity_;
  QLabel* image_;
  QLabel* method_;
  CSpacePie* pie_;
  QPushButton* ok_;
  QPushButton* cancel_;
  JobRunner runner_;
};

// The tree's Properties: the sheet over `parent`, returning once it is closed.
void RunDriveProperties(const UiEnvironment& env, const CoreContext& context, DriveLetter drive, QWidget* parent);

}  // namespace quillet::ui
