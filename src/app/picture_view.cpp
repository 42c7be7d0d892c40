/*
 * Draws a borrowed picture at a zoom scale and turns the parent's mouse and resize events into
 * placements. User actions go through PlaceByUser, which calls Place and then announces the
 * result; following another view, a new picture and a parent resize call Place directly. Place
 * settles scale and origin and moves the widget, and paintEvent later resamples just the exposed
 * part through DrawScaled. The remembered pixel pointer and size tie these steps together: drawing
 * stops when they no longer match the picture.
 */
#include "app/picture_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

namespace quorvel {

namespace {

// Below 1:1 each view pixel averages up to this many picture samples along
// each axis, spread over the picture pixels it covers: smooth enough to
// hide the aliasing, and the cost stays a fixed amount per view pixel
// whatever the zoom.
constexpr int kMaxSamplesPerAxis = 3;
// One wheel notch.
constexpr int kWheelNotch = 120;

// Copies region of picture into image, which has region's size.
void CopyRegion(const PixelImage& picture, const QRect& region, QImage& image) {
  // Picture bytes of one row without padding; the two images may pad their rows differently, so
  // rows are copied one at a time.
  const std::size_t row_bytes = std::size_t{3} * static_cast<std::size_t>(region.width());
  const std::uint8_t* source = picture.Data() + region.y() * picture.Stride() + 3 * std::ptrdiff_t{region.x()};
  for (int y = 0; y < region.height(); ++y, source += picture.Stride())
    std::memcpy(image.scanLine(y), source, row_bytes);
}

// Scale 0.5 gives 2 samples and 0.4 gives 3 (2.5 rounded up), while 0.1 is cut from 10 to 3. The
// 1e-9 keeps a rounding error in 1 / scale from adding a sample.
int SamplesPerAxis(double scale) {
  if (scale >= 1) return 1;  // nearest picture pixel
  return std::min(kMaxSamplesPerAxis, static_cast<int>(std::ceil(1 / scale - 1e-9)));
}

// The picture index of sample k of n in view pixel `view` along one axis.
int SampleIndex(int view, int k, int n, double scale, int limit) {
  // Samples sit at the centres of n equal parts of the view pixel: at scale 0.5 with n = 2, view
  // pixel 0 reads picture pixels 0 and 1. The limit matters because the shown size is rounded: 3
  // pixels at 0.5 show as 2, and the last sample lands on index 3, which becomes 2.
  const double at = (view + (k + 0.5) / n) / scale;
  return std::min(limit - 1, static_cast<int>(at));
}

// The checkerboard's grey at view pixel (x, y).
int CheckerAt(int x, int y) { return ((x / kCheckerSide + y / kCheckerSide) % 2) ? kCheckerDark : kCheckerLight; }

// Channel value over the checker grey, by its alpha, rounded.
int OverChecker(int value, int alpha, int checker) { return (value * alpha + checker * (255 - alpha) + 127) / 255; }

// Draws the part region (view coordinates) of picture at scale into image;
// pixels with alpha over the checkerboard.
void DrawScaled(const PixelImage& picture, double scale, const QRect& region, QImage& image) {
  const int n = SamplesPerAxis(scale);
  const auto width = static_cast<std::size_t>(region.width());
  const auto un = static_cast<std::size_t>(n);
  // The column offsets are the same for every row, so they are worked out once, n per view pixel.
  std::vector<std::ptrdiff_t> columns(width * un);  // byte offsets in a row
  for (std::size_t i = 0; i < width; ++i)
    for (int k = 0; k < n; ++k)
      columns[i * un + static_cast<std::size_t>(k)] =
          3 * std::ptrdiff_t{SampleIndex(region.x() + static_cast<int>(i), k, n, scale, picture.Width())};
  // Three channel sums per view pixel; with at most 9 samples of 255 each they stay far below the
  // 32-bit limit.
  std::vector<std::uint32_t> sums(3 * width);
  const std::uint32_t count = static_cast<std::uint32_t>(n * n);
  const std::uint8_t* alpha = picture.Alpha();
  for (int j = 0; j < region.height(); ++j) {
    auto* target = reinterpret_cast<QRgb*>(image.scanLine(j));
    const int view_y = region.y() + j;
    if (n == 1) {
      const std::int32_t y = SampleIndex(view_y, 0, 1, scale, picture.Height());
      const std::uint8_t* row = picture.Data() + y * picture.Stride();
      if (alpha == nullptr) {
        for (std::size_t i = 0; i < width; ++i) {
          const std::uint8_t* p = row + columns[i];
          // The picture stores blue, green, red, while qRgb takes red first.
          target[i] = qRgb(p[2], p[1], p[0]);
        }
        continue;
      }
      // Alpha is a separate plane of one byte per pixel, so its rows are Width() apart, and a
      // column's byte offset divided by 3 indexes it.
      const std::uint8_t* alpha_row = alpha + std::ptrdiff_t{y} * picture.Width();
      for (std::size_t i = 0; i < width; ++i) {
        const std::uint8_t* p = row + columns[i];
        const int a = alpha_row[columns[i] / 3];
        // Uses view coordinates, not those of the region, so that squares painted in separate
        // updates line up.
        const int checker = CheckerAt(region.x() + static_cast<int>(i), view_y);
        target[i] = qRgb(OverChecker(p[2], a, checker), OverChecker(p[1], a, checker), OverChecker(p[0], a, checker));
      }
      continue;
    }
    std::fill(sums.begin(), sums.end(), 0u);
    for (int m = 0; m < n; ++m) {
      const std::int32_t y = SampleIndex(view_y, m, n, scale, picture.Height());
      const std::uint8_t* row = picture.Data() + y * picture.Stride();
      if (alpha == nullptr) {
        for (std::size_t i = 0; i < width; ++i) {
          for (std::size_t k = 0; k < un; ++k) {
            const std::uint8_t* p = row + columns[i * un + k];
            sums[3 * i] += p[0];
            sums[3 * i + 1] += p[1];
            sums[3 * i + 2] += p[2];
          }
        }
        continue;
      }
      const std::uint8_t* alpha_row = alpha + std::ptrdiff_t{y} * picture.Width();
      for (std::size_t i = 0; i < width; ++i) {
        const int checker = CheckerAt(region.x() + static_cast<int>(i), view_y);
        for (std::size_t k = 0; k < un; ++k) {
          const std::uint8_t* p = row + columns[i * un + k];
          const int a = alpha_row[columns[i * un + k] / 3];
          // Each sample is laid over the checker before averaging, so the colour stored under a
          // transparent pixel does not bleed into its neighbours.
          sums[3 * i] += static_cast<std::uint32_t>(OverChecker(p[0], a, checker));
          sums[3 * i + 1] += static_cast<std::uint32_t>(OverChecker(p[1], a, checker));
          sums[3 * i + 2] += static_cast<std::uint32_t>(OverChecker(p[2], a, checker));
        }
      }
    }
    for (std::size_t i = 0; i < width; ++i) {
      // Adding half the count rounds to nearest: a sum of 10 over 4 samples gives (10 + 2) / 4 =
      // 3.
      const auto average = [&](std::size_t c) { return static_cast<int>((sums[3 * i + c] + count / 2) / count); };
      target[i] = qRgb(average(2), average(1), average(0));
    }
  }
}

// From 0.9 the step would reach 1.125, so it stops at 1; from 15 it is held at kMaxScale.
double NextScaleUp(double scale) {
  const double next = scale * PictureView::kZoomStep;
  if (scale < 1 && next > 1) return 1;  // 1:1 is always on the way
  return std::min(next, PictureView::kMaxScale);
}

// The mirror of NextScaleUp: 1.1 would fall to 0.88 and stops at 1.
double NextScaleDown(double scale, double minimum) {
  const double next = scale / PictureView::kZoomStep;
  if (scale > 1 && next < 1) return 1;
  return std::max(next, minimum);
}

// Keeps a picture larger than the viewport covering it, and a smaller one inside it.
double ClampOrigin(double origin, int shown, int viewport) {
  // Shown 300 in a viewport of 200 allows origins from -100 to 0; shown 100 allows 0 to 100. The
  // two cases keep the lower bound of clamp from exceeding the upper.
  if (shown >= viewport) return std::clamp(origin, double(viewport - shown), 0.0);
  return std::clamp(origin, 0.0, double(viewport - shown));
}

}  // namespace

QImage PictureRegionToQImage(const PixelImage& picture, const QRect& region) {
  // Our bytes are blue, green, red: QImage's BGR888, with its own row alignment.
  QImage image(region.size(), QImage::Format_BGR888);
  CopyRegion(picture, region, image);
  return image;
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  resize(180, 180);
  // The parent is the viewport: it takes the mouse everywhere, over the
  // picture or beside it, and hands it here.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Without a parent no filter is installed, and the view then handles no mouse or resize events.
  if (parent) parent->installEventFilter(this);
}

void PictureView::ShowPicture(const PixelImage& picture) {
  if (picture.Empty()) {
    Clear();
    return;
  }
  const QSize size(picture.Width(), picture.Height());
  // A picture of the same size keeps the user's zoom and pan, as after a new rendering. Clear
  // resets given_size_, so the next picture after it counts as new.
  const bool new_size = size != given_size_;
  picture_ = &picture;
  given_pixels_ = picture.Data();
  given_size_ = size;
  if (new_size) {
    PlaceNewPicture();
    if (parentWidget()) parentWidget()->setCursor(Qt::OpenHandCursor);  // it can be dragged
  }
  // Place is skipped for an unchanged size, so the repaint has to be requested here.
  update();
}

// The placement stays, so the next picture starts with the same scale and fit choice.
void PictureView::Clear() {
  picture_ = nullptr;
  given_pixels_ = nullptr;
  given_size_ = QSize();
  if (parentWidget()) parentWidget()->unsetCursor();
  update();
}

// Compares storage address and size with what was handed over. This still reads the picture object
// itself, which must therefore be alive; pixels changed in place are not noticed.
const PixelImage& PictureView::Picture() const {
  static const PixelImage kNoPicture;
  if (picture_ == nullptr || picture_->Data() != given_pixels_ ||
      QSize(picture_->Width(), picture_->Height()) != given_size_)
    return kNoPicture;
  return *picture_;
}

// Uses pos(), the rounded origin, because that is where the picture is drawn. With pos() at (-100,
// 0) and scale 2, point (50, 40) is picture point (75, 20).
QPointF PictureView::PicturePointAt(QPointF point) const { return (point - QPointF(pos())) / placement_.scale; }

QSize PictureView::ViewportSize() const { return parentWidget() ? parentWidget()->size() : size(); }

// The tighter axis decides: 1000 x 500 in 200 x 200 gives 0.2, not 0.4. The lower bound keeps the
// scale above zero for an empty viewport, since other methods divide by it.
double PictureView::FitScale() const {
  if (given_size_.isEmpty()) return 1;
  const QSize viewport = ViewportSize();
  const double scale =
      std::min(double(viewport.width()) / given_size_.width(), double(viewport.height()) / given_size_.height());
  return std::clamp(scale, 1e-4, kMaxScale);
}

// Every placement change ends here. For a fit, the scale and origin passed in are replaced by
// computed ones.
void PictureView::Place(ViewPlacement placement) {
  if (placement.fit) placement.scale = FitScale();
  const bool new_scale = placement.scale < placement_.scale || placement.scale > placement_.scale;
  placement_ = placement;
  // Goes out before the origin is clamped and the widget moved, so a receiver should rely on the
  // scale alone.
  if (new_scale) emit ScaleChanged(placement_.scale);
  // With no picture the placement is kept as given, for PlaceNewPicture to take up.
  if (given_size_.isEmpty()) return;
  // At least one pixel each way, so that a very thin picture does not vanish when zoomed out.
  const QSize shown(std::max(1, int(std::lround(given_size_.width() * placement.scale))),
                    std::max(1, int(std::lround(given_size_.height() * placement.scale))));
  const QSize viewport = ViewportSize();
  if (placement.fit) {
    placement_.origin = QPointF((viewport.width() - shown.width()) / 2, (viewport.height() - shown.height()) / 2);
  } else if (parentWidget()) {
    placement_.origin = QPointF(ClampOrigin(placement.origin.x(), shown.width(), viewport.width()),
                                ClampOrigin(placement.origin.y(), shown.height(), viewport.height()));
  }
  setGeometry(QRect(placement_.origin.toPoint(), shown));
  update();
}

// Finds the picture point under anchor, then solves for the origin that puts it back there. From
// origin 0 and scale 1, anchor 100 at scale 2 gives origin 100 - 100 * 2 = -100. Place may still
// shift it to keep the picture in view. It also ends fitting.
void PictureView::ScaleAround(double new_scale, QPointF anchor) {
  const QPointF kept = (anchor - placement_.origin) / placement_.scale;
  PlaceByUser({new_scale, anchor - kept * new_scale, false});
}

void PictureView::PlaceByUser(const ViewPlacement& placement) {
  Place(placement);
  // Sends placement_, not the argument, so followers get the clamped origin and fitted scale.
  emit PlacementChanged(placement_);
}

// Leaves out PlacementChanged, so two views following each other do not echo back and forth;
// ScaleChanged still goes out when the scale differs.
void PictureView::FollowPlacement(const ViewPlacement& placement) { Place(placement); }

void PictureView::PlaceNewPicture() { Place({placement_.scale, QPointF(0, 0), placement_.fit}); }

void PictureView::FitToWindow() { PlaceByUser({placement_.scale, placement_.origin, true}); }

void PictureView::ShowActualSize() { ScaleAround(1, QRectF(QPointF(0, 0), ViewportSize()).center()); }

void PictureView::ZoomIn() { ZoomAt(QRectF(QPointF(0, 0), ViewportSize()).center(), true); }

void PictureView::ZoomOut() { ZoomAt(QRectF(QPointF(0, 0), ViewportSize()).center(), false); }

void PictureView::ZoomAt(QPointF point, bool zoom_in) {
  if (given_size_.isEmpty()) return;
  const double scale = placement_.scale;
  // A large picture may fit below kMinScale: 20000 pixels in a viewport of 400 fit at 0.02, under
  // 1/32, so zooming out may go that far.
  ScaleAround(zoom_in ? NextScaleUp(scale) : NextScaleDown(scale, std::min(kMinScale, FitScale())), point);
}

bool PictureView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != parentWidget()) return false;
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      // Touchpads send small steps: zoom once per notch's worth.
      wheel_delta_ += wheel->angleDelta().y();
      // The remainder waits for the next event: a delta of 300 zooms twice and leaves 60.
      for (; wheel_delta_ >= kWheelNotch; wheel_delta_ -= kWheelNotch) ZoomAt(wheel->position(), true);
      for (; wheel_delta_ <= -kWheelNotch; wheel_delta_ += kWheelNotch) ZoomAt(wheel->position(), false);
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      panning_ = true;
      pan_last_ = mouse->position().toPoint();
      parentWidget()->setCursor(Qt::ClosedHandCursor);
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!panning_ || given_size_.isEmpty()) return false;
      const QPoint at = mouse->position().toPoint();
      // Moves by the distance since the last event, starting from the clamped origin, so after
      // pushing against an edge the picture follows at once when the drag turns back. Dragging
      // ends fitting.
      PlaceByUser({placement_.scale, placement_.origin + QPointF(at - pan_last_), false});
      pan_last_ = at;
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      panning_ = false;
      parentWidget()->setCursor(Qt::OpenHandCursor);
      return true;
    }
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || given_size_.isEmpty()) return false;
      if (placement_.fit)
        ScaleAround(1, mouse->position());
      else
        FitToWindow();
      return true;
    }
    case QEvent::Resize:
      // Place rather than PlaceByUser, as a resize is no user zoom or pan to pass on to other
      // views. Returning false lets the parent handle its own resize too.
      Place(placement_);  // a fitting view fits again; others stay in view
      return false;
    default: return false;
  }
}

void PictureView::paintEvent(QPaintEvent* event) {
  // Only the part that is to be painted, which the parent already cut to
  // what can be seen, is converted: the cost follows the view, not the picture.
  const PixelImage& picture = Picture();
  const QRect region = event->rect() & rect();
  if (picture.Empty() || region.isEmpty()) return;
  // Must match the region's size exactly, since DrawScaled fills one image row per region row;
  // RGB32 has the 32-bit pixels it writes as QRgb.
  if (visible_part_.size() != region.size()) visible_part_ = QImage(region.size(), QImage::Format_RGB32);
  DrawScaled(picture, placement_.scale, region, visible_part_);
  QPainter painter(this);
  painter.drawImage(region.topLeft(), visible_part_);
}

}  // namespace quorvel
