// CColorToolBar: a tool bar with full-colour images in three states (normal, hot, disabled), each
// cut from one strip bitmap of the artwork whose first pixel's colour is transparent.
#pragma once

#include <QImage>
#include <QPointer>
#include <QToolBar>
#include <cstdint>
#include <vector>

namespace quillet::ui {

class CColorToolBar : public QToolBar {
  Q_OBJECT
 public:
  explicit CColorToolBar(const QString& title, QWidget* parent = nullptr);

  // Cuts the three strips into images `imageWidth` wide; `disabledId` 0 lets Qt grey the normal
  // image. False when a strip is missing or narrower than one image: nothing is changed then.
  bool LoadImages(int imageWidth, uint32_t normalId, uint32_t hotId, uint32_t disabledId);
  // Appends a button for `commandId` with a text label under the image; the n-th button added
  // shows the n-th image. The action carries the id as its "commandId" property.
  QAction* AddButton(uint32_t commandId, const QString& label);
  // Button and image sizes (the main tool bar: 110 x 60 and 40 x 40); a button whose label needs
  // more room is made wider.
  void SetSizes(QSize button, QSize image);

  // A strip with the colour of its first pixel made transparent everywhere. The first pixel is the
  // top-left one of the PNG (the bottom-left of a bottom-up bitmap, as the strips were drawn).
  static QImage MaskFirstPixel(const QImage& strip);

 private:
  void ApplyImage(QAction* action, size_t index);
  void FitButton(QWidget* button) const;

  std::vector<QImage> normal_, hot_, disabled_;
  std::vector<QPointer<QAction>> buttons_;
  QSize buttonSize_;
};

}  // namespace quillet::ui
