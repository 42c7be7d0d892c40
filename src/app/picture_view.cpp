#include "app/picture_view.h"

#include <cstring>

#include <QPaintEvent>
#include <QPainter>

namespace quorvel {

namespace {

// Copies region of picture into image, which has region's size.
void CopyRegion(const PixelImage& picture, const QRect& region, QImage& image) {
  const std::size_t row_bytes = std::size_t{3} * static_cast<std::size_t>(region.width());
  const std::uint8_t* source = picture.Data() + region.y() * picture.Stride() + 3 * std::ptrdiff_t{region.x()};
  for (int y = 0; y < region.height(); ++y, source += picture.Stride())
    std::memcpy(image.scanLine(y), source, row_bytes);
}

}  // namespace

QImage PictureRegionToQImage(const PixelImage& picture, const QRect& region) {
  // Our bytes are blue, green, red: QImage's BGR888, with its own row alignment.
  QImage image(region.size(), QImage::Format_BGR888);
  CopyRegion(picture, region, image);
  return image;
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) { resize(180, 180); }

void PictureView::ShowPicture(const PixelImage& picture) {
  const bool same_size = picture.Width() == picture_.Width() && picture.Height() == picture_.Height();
  if (same_size && !picture.Empty()) {
    // A slider step: reuse the copy's buffer instead of allocating anew.
    std::memcpy(picture_.Data(), picture.Data(), static_cast<std::size_t>(picture.Stride() * picture.Height()));
  } else {
    picture_.CopyFrom(picture);
  }
  if (!picture_.Empty()) resize(picture_.Width(), picture_.Height());
  update();
}

void PictureView::Clear() {
  picture_ = PixelImage();
  update();
}

void PictureView::paintEvent(QPaintEvent* event) {
  // Only the part that is to be painted, which the parent already cut to
  // what can be seen, is converted.
  const QRect region = event->rect() & QRect(0, 0, picture_.Width(), picture_.Height());
  if (region.isEmpty()) return;
  if (visible_part_.size() != region.size()) visible_part_ = QImage(region.size(), QImage::Format_BGR888);
  CopyRegion(picture_, region, visible_part_);
  QPainter painter(this);
  painter.drawImage(region.topLeft(), visible_part_);
}

}  // namespace quorvel
