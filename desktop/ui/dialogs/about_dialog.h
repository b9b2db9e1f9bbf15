// Help > About: the branding's picture, line and link, and the installed version.
#pragma once

#include <string>

#include "desktop/ui/base/language_dialog.h"

namespace quillet::ui {

class CAboutDlg : public CLanguageDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kPicture = 32885;
  static constexpr uint32_t kDescription = 1062;
  static constexpr uint32_t kLink = 1004;
  static constexpr uint32_t kVersion = 1003;
  static constexpr uint32_t kOk = 1081;
  static constexpr uint32_t kCaption = 245;       // "About"
  static constexpr uint32_t kNoVersion = 2117;    // "N/A"
  static constexpr int kDescriptionPixels = 12;

  // `version`: the installer's "version" value; empty shows "N/A".
  CAboutDlg(const UiEnvironment& env, const std::string& version, QWidget* parent = nullptr);
};

}  // namespace quillet::ui
