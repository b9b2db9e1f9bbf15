#include "desktop/ui/browser/file_size_text.h"

namespace quillet::ui {

// QString::asprintf formats in the C locale, so the text reads the same whatever the user's
// locale says about decimal points.
QString FormatFileSize(uint64_t bytes) {
  const double value = double(bytes);
  if (bytes < 1024) return QString::asprintf("%.0f B", value);
  if (bytes < 10240) return QString::asprintf("%.3f KB", value / 1024);
  if (bytes < 1048576) return QString::asprintf("%.0f KB", value / 1024);
  if (bytes < 10485760) return QString::asprintf("%.3f MB", value / 1048576);
  return QString::asprintf("%.0f MB", value / 1048576);
}

}  // namespace quillet::ui
