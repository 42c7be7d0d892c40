#pragma once
// A picture view: draws a picture at a scale, placed inside its parent (the
// tool window's client area), which cuts it off. The view is exactly as large
// as the picture at its scale and pans by moving inside its parent, so at 1:1
// from the top-left it is the picture's size at (0, 0). Mouse input anywhere
// over the parent is the view's: the wheel zooms around the pointer, a left
// drag pans, a double-click switches between fit and 1:1.
//
// Sharing, not copying: ShowPicture remembers the picture and every repaint
// draws from it. The caller keeps the picture alive while it is shown and
// hands it again after every change to it, before control returns to the
// event loop (the window does so after every rendering and load). A picture
// whose size or pixel storage changed without being handed again is not
// drawn at all, so a view never reads freed memory nor shows anything but
// what it was given; an empty picture is not kept.
//
// Pixels with alpha are drawn over a checkerboard, so transparency shows as
// such; the picture itself is never changed.

#include <QImage>
#include <QPointF>
#include <QWidget>

#include "core/pixel_image.h"

namespace quorvel {

// The part of picture inside region (which must lie within the picture) as
// a QImage of its own.
QImage PictureRegionToQImage(const PixelImage& picture, const QRect& region);

// The checkerboard under transparent pixels: squares of kCheckerSide view
// pixels, light and lighter grey.
inline constexpr int kCheckerSide = 8;
inline constexpr int kCheckerLight = 0xFF;
inline constexpr int kCheckerDark = 0xCC;

// Where and how large a view draws its picture.
struct ViewPlacement {
  double scale = 1.0;  // view pixels per picture pixel
  QPointF origin;      // the picture's top-left corner in the parent; drawn
                       // at the nearest whole pixel, kept exact so that zooming
                       // to and fro does not drift
  bool fit = false;    // the whole picture, centred; kept when the parent resizes
};

class PictureView : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kZoomStep = 1.25;
  static constexpr double kMinScale = 1.0 / 32;  // unless fit is smaller
  static constexpr double kMaxScale = 16.0;

  // Starts at 180 x 180 with no picture, at 1:1.
  explicit PictureView(QWidget* parent = nullptr);

  // Shows picture (see the sharing rule above). A picture of another size
  // than the last starts anew: at the top-left, or centred when fitting.
  void ShowPicture(const PixelImage& picture);

  // Forgets the picture.
  void Clear();

  // The picture shown; empty when there is none or it changed unannounced.
  const PixelImage& Picture() const;

  const ViewPlacement& Placement() const { return placement_; }
  double Scale() const { return placement_.scale; }

  // The picture coordinates shown under point, in the parent's coordinates.
  QPointF PicturePointAt(QPointF point) const;

  // Follows another view: takes its placement (a fitting placement is
  // fitted to this view's own parent). Emits nothing.
  void FollowPlacement(const ViewPlacement& placement);

  // A newly loaded picture: top-left at the present scale, or centred fit.
  void PlaceNewPicture();

  // What the user asks for; each emits PlacementChanged.
  void FitToWindow();
  void ShowActualSize();  // 1:1 around the centre
  void ZoomIn();          // around the centre
  void ZoomOut();
  void ZoomAt(QPointF point, bool zoom_in);  // point in the parent's coordinates

 signals:
  // The user zoomed or panned this view.
  void PlacementChanged(const ViewPlacement& placement);
  // The scale the picture is drawn at changed, however it came to.
  void ScaleChanged(double scale);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QSize ViewportSize() const;
  double FitScale() const;
  // Sets the placement, keeps the picture in view, and moves the widget.
  void Place(ViewPlacement placement);
  // Scale to new_scale keeping the picture point under anchor where it is.
  void ScaleAround(double new_scale, QPointF anchor);
  void PlaceByUser(const ViewPlacement& placement);

  const PixelImage* picture_ = nullptr;
  // What the picture was when it was handed over.
  const std::uint8_t* given_pixels_ = nullptr;
  QSize given_size_;
  ViewPlacement placement_;
  // A left drag pans: where it was last seen, in the parent.
  bool panning_ = false;
  QPoint pan_last_;
  // Wheel turns not yet worth a notch.
  int wheel_delta_ = 0;
  // The last part converted for drawing; reused while its size fits.
  QImage visible_part_;
};

}  // namespace quorvel
