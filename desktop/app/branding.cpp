/*
 * Reads the branding resource module from the program folder into a Branding. When the module
 * cannot be loaded, the result keeps empty texts and both flags on.
 */
#include "desktop/app/branding.h"

#include "desktop/app/resource_module.h"
#include "platform/paths.h"

namespace quillet {

bool BrandingFlag(const std::string& text) { return text.empty() || text == "yes"; }

Branding LoadBranding(const std::string& programDir) {
  Branding branding;
  const auto module = ResourceModule::Load(platform::JoinPath(programDir, kBrandingModule));
  if (!module) return branding;
  branding.loaded = true;
  branding.title = module->String(500);
  branding.description = module->String(501);
  branding.link = module->String(503);
  branding.picturePath = module->BitmapPath(502);
  // Case matters here: "Yes" or "no" turns a flag off, and an empty string keeps it on.
  branding.showRecommend = BrandingFlag(module->String(509));
  branding.showHelp = BrandingFlag(module->String(510));
  return branding;
}

}  // namespace quillet
