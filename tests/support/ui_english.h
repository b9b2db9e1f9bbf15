// An English environment for window tests: the program's own string table, the captions built
// from the title "Quillet", branding with both flags on.
#pragma once

#include "desktop/app/branding.h"
#include "desktop/app/language.h"
#include "desktop/ui/base/ui_environment.h"

namespace quillet::test {

struct EnglishUi {
  LanguageStrings strings;
  Branding branding = [] {
    Branding b;
    b.loaded = true;
    b.title = "Quillet";
    return b;
  }();
  Captions captions = BuildCaptions(branding.title, strings);
  ui::UiEnvironment env{strings, captions, branding};
};

}  // namespace quillet::test
