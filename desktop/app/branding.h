// The branding module `ArtPack.res` in the program folder: the product's title, its About-box
// texts and picture, and two display flags.
#pragma once

#include <string>

namespace quillet {

struct Branding {
  bool loaded = false;      // false: the module could not be read; every text is empty
  std::string title;        // string 500: window title, first half of every caption
  std::string description;  // string 501: About box line, also the mail's organisation
  std::string link;         // string 503: About box hyperlink, text and target
  std::string picturePath;  // bitmap 502: About box picture (a PNG file)
  bool showRecommend = true;  // string 509: the "Recommend a friend" tool bar button
  bool showHelp = true;       // string 510: the "&Help..." menu entry
};

inline constexpr const char* kBrandingModule = "ArtPack.res";
// Shown (with the caption "Error") when the module cannot be loaded; the program goes on.
inline constexpr const char* kBrandingLoadError = "Error, could not load resource files";

// Reads `ArtPack.res` from `programDir`.
Branding LoadBranding(const std::string& programDir);

// A branding flag is on when its string is empty or exactly "yes".
bool BrandingFlag(const std::string& text);

}  // namespace quillet
