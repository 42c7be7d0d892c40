#pragma once
// A picture view: holds its own copy of the picture it was last shown and
// draws it 1:1 from its top-left corner. Its parent cuts it off.

#include <QImage>
#include <QWidget>

#include "platform/pixel_image.h"

namespace quorvel {

// The part of picture inside region (which must lie within the picture) as
// a QImage of its own.
QImage PictureRegionToQImage(const PixelImage& picture, const QRect& region);

class PictureView : public QWidget {
  Q_OBJECT

 public:
  // Starts at 180 x 180 with no picture.
  explicit PictureView(QWidget* parent = nullptr);

  // Takes a copy of picture and shows it; a non-empty picture also sizes the
  // view to it. Later changes to picture are not seen until it is shown again.
  void ShowPicture(const PixelImage& picture);

  // Forgets the picture.
  void Clear();

  const PixelImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PixelImage picture_;
  // The last part converted for drawing; reused while its size fits.
  QImage visible_part_;
};

}  // namespace quorvel
