// The modeless progress window of long vault work (a new vault's format, a vault's
// re-encipherment): a progress bar and two lines of blue text on white. The window that opens it
// owns it, sets its caption and closes it; Enter and Escape do nothing.
#pragma once

#include "desktop/ui/base/language_dialog.h"
#include "desktop/vaults/format_job.h"

class QLabel;
class QProgressBar;

namespace quillet::ui {

class CFormatProgressDialog : public CLanguageDialog, public FormatProgressSink {
  Q_OBJECT
 public:
  static constexpr uint32_t kProgressBar = 1039;
  static constexpr uint32_t kFirstLine = 1121;   // "Creating drive, please wait..."
  static constexpr uint32_t kSecondLine = 1122;  // "Depending on your processing speed, ..."

  explicit CFormatProgressDialog(const UiEnvironment& env, QWidget* parent = nullptr);

  void SetRange(int lower, int upper);
  void SetPos(int position);
  int Pos() const;

  // FormatProgressSink, for the new-vault wizard's format.
  void SetPosition(uint32_t position) override { SetPos(int(position)); }
  void SetFirstLine(uint32_t stringId) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QProgressBar* bar_;
  QLabel* firstLine_;
};

}  // namespace quillet::ui
