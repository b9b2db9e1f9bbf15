// What every window of the desktop program reads from the application: the texts of the active
// language, the message-box captions, the branding and the program's own pictures. The
// application object makes one at start; tests make their own with English texts.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <string>

#include "desktop/app/branding.h"
#include "desktop/app/language.h"
#include "desktop/app/user_prompts.h"

namespace quillet::ui {

QString ToQ(const std::string& utf8);
std::string FromQ(const QString& text);

class UiEnvironment {
 public:
  UiEnvironment(const LanguageStrings& strings, const Captions& captions, const Branding& branding)
      : strings_(strings), captions_(captions), branding_(branding) {}

  const LanguageStrings& strings() const { return strings_; }
  const Captions& captions() const { return captions_; }
  const Branding& branding() const { return branding_; }

  // A message's text (English where the module lacks the id).
  QString Text(uint32_t id) const { return ToQ(strings_.Text(id)); }
  // The string as the resource loader finds it; empty when there is none.
  QString Find(uint32_t id) const { return ToQ(strings_.Find(id)); }
  QString Caption(CaptionRole role) const { return ToQ(CaptionText(role, captions_)); }
  // The product title, and a dialog caption: title, " - " and string `id`.
  QString Title() const { return ToQ(branding_.title); }
  QString DialogCaption(uint32_t id) const { return Title() + QStringLiteral(" - ") + Text(id); }

  // A bitmap of the program's own artwork (":/art/<id>.png"); a null pixmap when there is none.
  static QPixmap Bitmap(uint32_t id);
  // Icon 200, the program icon, at every size the artwork has (":/art/icon-<size>.png").
  static QIcon ProgramIcon();

 private:
  const LanguageStrings& strings_;
  const Captions& captions_;
  const Branding& branding_;
};

}  // namespace quillet::ui
