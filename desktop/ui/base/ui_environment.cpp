/*
 * Converts between UTF-8 std::string and QString and loads the compiled-in artwork.
 */
#include "desktop/ui/base/ui_environment.h"

namespace quillet::ui {

QString ToQ(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

std::string FromQ(const QString& text) { return text.toUtf8().toStdString(); }

QPixmap UiEnvironment::Bitmap(uint32_t id) { return QPixmap(QStringLiteral(":/art/%1.png").arg(id)); }

QIcon UiEnvironment::ProgramIcon() {
  QIcon icon;
  // Sizes with no image file are skipped, so the icon holds only the sizes present and is empty if
  // there are none.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QString path = QStringLiteral(":/art/icon-%1.png").arg(size);
    QPixmap pixmap(path);
    if (!pixmap.isNull()) icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace quillet::ui
