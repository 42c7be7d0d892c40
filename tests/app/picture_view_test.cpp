// The picture views: sharing the picture, sizing, what a docked view
// shows, and zooming and panning the two linked views.

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QDockWidget>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/picture_view.h"
#include "core/file_io.h"
#include "formats/picture_files.h"
#include "window_test_support.h"

namespace quorvel {
namespace {

// Paints the corner where a docked picture window's title is drawn over the
// picture alike in both images, so that they compare the picture alone.
void LeaveOutTitle(const QWidget* client, QImage& seen, QImage& expected) {
  const QLabel* title = client->findChild<QLabel*>();
  ASSERT_NE(title, nullptr);
  ASSERT_TRUE(title->isVisible());
  for (QImage* image : {&seen, &expected}) {
    QPainter painter(image);
    painter.fillRect(title->geometry(), Qt::black);
  }
}

TEST(PictureView, StartsEmptyAt180AndSizesToNonEmptyPictures) {
  PictureView view;
  EXPECT_EQ(view.size(), QSize(180, 180));
  EXPECT_TRUE(view.Picture().Empty());

  PixelImage picture;
  testing::MakeTestPicture(picture, 30, 20);
  view.ShowPicture(picture);
  EXPECT_EQ(view.size(), QSize(30, 20));

  view.ShowPicture(PixelImage());
  EXPECT_TRUE(view.Picture().Empty());
  EXPECT_EQ(view.size(), QSize(30, 20));
}

TEST(PictureView, DrawsThePictureItWasGivenWithoutCopyingIt) {
  PictureView view;
  PixelImage picture;
  testing::MakeTestPicture(picture, 30, 20);
  view.ShowPicture(picture);
  EXPECT_EQ(&view.Picture(), &picture);  // shared, not copied

  // Changed in place and handed again, as after every rendering.
  const ColorValue before = picture.Pixel(5, 5);
  picture.SetPixel(5, 5, before ^ 0xFFFFFF);
  view.ShowPicture(picture);
  EXPECT_EQ(view.grab().toImage().pixel(5, 5) & 0xFFFFFF,
            PictureRegionToQImage(picture, QRect(5, 5, 1, 1)).pixel(0, 0) & 0xFFFFFF);

  // Replaced without being handed again: the view draws nothing rather than
  // a picture it was not given, and never reads the storage it was given.
  PixelImage replacement;
  testing::MakeTestPicture(replacement, 40, 10);
  picture = std::move(replacement);
  EXPECT_TRUE(view.Picture().Empty());
  view.setAutoFillBackground(true);
  view.setPalette(QPalette(Qt::magenta));
  const QImage blank = view.grab().toImage();
  EXPECT_EQ(blank.pixel(5, 5) & 0xFFFFFF, QColor(Qt::magenta).rgb() & 0xFFFFFF);

  view.ShowPicture(picture);
  EXPECT_EQ(view.size(), QSize(40, 10));
  EXPECT_EQ(&view.Picture(), &picture);
}

TEST(PictureView, DrawsPicture1To1) {
  PictureView view;
  PixelImage picture;
  testing::MakeTestPicture(picture, 30, 20);
  view.ShowPicture(picture);
  const QImage drawn = view.grab().toImage();
  ASSERT_EQ(drawn.size(), QSize(30, 20));
  for (const QPoint p : {QPoint(0, 0), QPoint(11, 11), QPoint(29, 19), QPoint(17, 3)})
    EXPECT_EQ(drawn.pixel(p) & 0xFFFFFF, PictureRegionToQImage(picture, QRect(p, QSize(1, 1))).pixel(0, 0) & 0xFFFFFF);
  const ColorValue c = picture.Pixel(17, 3);  // 0x00BBGGRR
  EXPECT_EQ(drawn.pixel(17, 3) & 0xFFFFFF, (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
}

TEST(PictureView, DockedPictureIsCutOffAtTheClientArea) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file_name = folder.filePath("wide.bmp");
  testing::WriteTestPicture(file_name.toStdString(), 600, 400);
  testing::TestWindow window;
  window.form.show();
  window.Load(file_name);
  ASSERT_TRUE(window.dialogs->shown_boxes.empty());

  for (const char* tool_window : {"ToolWindow973", "ToolWindow974"}) {
    SCOPED_TRACE(tool_window);
    QWidget* client = window.Find<QDockWidget>(tool_window)->widget();
    const PictureView* view = client->findChild<PictureView*>();
    EXPECT_EQ(view->size(), QSize(600, 400));
    QImage seen = client->grab().toImage();
    ASSERT_EQ(seen.size(), QSize(227, 236));
    QImage expected = PictureRegionToQImage(view->Picture(), QRect(0, 0, 227, 236)).convertToFormat(seen.format());
    LeaveOutTitle(client, seen, expected);
    EXPECT_EQ(seen, expected);
  }
}

TEST(PictureView, AboveActualSizeEachPicturePixelIsABlock) {
  QWidget client;
  client.resize(100, 100);
  auto* view = new PictureView(&client);
  PixelImage picture;
  testing::MakeTestPicture(picture, 30, 20);
  view->ShowPicture(picture);
  view->FollowPlacement({4.0, QPointF(-8, 4), false});
  EXPECT_EQ(view->geometry(), QRect(-8, 4, 120, 80));
  const QImage seen = client.grab().toImage();
  for (const QPoint p : {QPoint(0, 4), QPoint(3, 7), QPoint(17, 9), QPoint(99, 83)}) {
    SCOPED_TRACE(::testing::Message() << p.x() << "," << p.y());
    const QPoint in_picture((p.x() + 8) / 4, (p.y() - 4) / 4);
    EXPECT_EQ(seen.pixel(p) & 0xFFFFFF,
              PictureRegionToQImage(picture, QRect(in_picture, QSize(1, 1))).pixel(0, 0) & 0xFFFFFF);
    const QPointF mapped = view->PicturePointAt(QPointF(p) + QPointF(0.5, 0.5));
    EXPECT_EQ(QPoint(int(std::floor(mapped.x())), int(std::floor(mapped.y()))), in_picture);
  }
}

// A 6000 x 4000 photo-sized picture of four flat quarters, each with its
// own colour, so that a reduced view has a known colour almost everywhere.
void MakeQuarters(PixelImage& picture) {
  picture.SetSize(6000, 4000);
  for (int y = 0; y < picture.Height(); ++y) {
    std::uint8_t* row = picture.Row(y);
    for (int x = 0; x < picture.Width(); ++x) {
      const int quarter = (y < 2000 ? 0 : 2) + (x < 3000 ? 0 : 1);
      row[3 * x] = static_cast<std::uint8_t>(40 + 60 * quarter);       // blue
      row[3 * x + 1] = static_cast<std::uint8_t>(200 - 50 * quarter);  // green
      row[3 * x + 2] = static_cast<std::uint8_t>((x * 255) / 5999);    // red: a ramp across
    }
  }
}

TEST(PictureView, FitShowsAWholeLargePictureCentred) {
  QWidget client;  // the tool window's client area
  client.resize(227, 236);
  client.setAutoFillBackground(true);
  client.setPalette(QPalette(Qt::magenta));
  auto* view = new PictureView(&client);
  PixelImage picture;
  MakeQuarters(picture);
  view->ShowPicture(picture);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 6000, 4000));  // 1:1 from the top-left at first

  view->FitToWindow();
  // 227 / 6000 is the tighter ratio: full width, centred in height.
  EXPECT_DOUBLE_EQ(view->Scale(), 227.0 / 6000);
  EXPECT_EQ(view->geometry(), QRect(0, 42, 227, 151));

  const QImage seen = client.grab().toImage();
  EXPECT_EQ(seen.pixel(100, 20) & 0xFFFFFF, QColor(Qt::magenta).rgb() & 0xFFFFFF);   // above the picture
  EXPECT_EQ(seen.pixel(100, 215) & 0xFFFFFF, QColor(Qt::magenta).rgb() & 0xFFFFFF);  // below it
  // Against the picture reduced by Qt, at points inside each quarter and near its corners.
  const QImage reference = PictureRegionToQImage(picture, QRect(0, 0, 6000, 4000))
                               .scaled(227, 151, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  for (const QPoint p : {QPoint(1, 1), QPoint(225, 1), QPoint(1, 149), QPoint(225, 149), QPoint(50, 40),
                         QPoint(170, 40), QPoint(50, 110), QPoint(170, 110)}) {
    SCOPED_TRACE(::testing::Message() << p.x() << "," << p.y());
    const QColor drawn(seen.pixel(p + QPoint(0, 42)));
    const QColor expected(reference.pixel(p));
    EXPECT_NEAR(drawn.red(), expected.red(), 3);
    EXPECT_NEAR(drawn.green(), expected.green(), 1);
    EXPECT_NEAR(drawn.blue(), expected.blue(), 1);
  }
}

// A window showing a 600 x 400 test picture in both views.
struct WindowOnPicture {
  WindowOnPicture() {
    EXPECT_TRUE(folder.isValid());
    file_name = folder.filePath("wide.bmp");
    testing::WriteTestPicture(file_name.toStdString(), 600, 400);
    window.form.show();
    window.Load(file_name);
    EXPECT_TRUE(window.dialogs->shown_boxes.empty());
  }
  QWidget* Client(const char* tool_window) { return window.Find<QDockWidget>(tool_window)->widget(); }
  PictureView* Result() { return window.Find<PictureView>("Image"); }
  PictureView* Original() { return window.Find<PictureView>("OriginalImage"); }

  QTemporaryDir folder;
  QString file_name;
  testing::TestWindow window;
};

void TurnWheel(QWidget* client, QPointF at, int notches) {
  QWheelEvent wheel(at, client->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(client, &wheel);
}

TEST(PictureView, WheelZoomsBothViewsAroundThePointer) {
  WindowOnPicture w;
  const QPointF pointer(100.5, 80.5);  // the centre of picture pixel (100, 80) at 1:1
  for (int notches : {1, 3, -2, 5}) {
    SCOPED_TRACE(notches);
    const double before = w.Result()->Scale();
    TurnWheel(w.Client("ToolWindow973"), pointer, notches);
    EXPECT_NE(w.Result()->Scale(), before);
    const QPointF under = w.Result()->PicturePointAt(pointer);
    // The same picture pixel stays under the pointer, to within rounding to whole view pixels.
    EXPECT_EQ(std::floor(under.x()), 100);
    EXPECT_EQ(std::floor(under.y()), 80);
    EXPECT_LE(std::abs(under.x() - 100.5), 0.5 / w.Result()->Scale() + 1e-9);
    // The original follows.
    EXPECT_EQ(w.Original()->Scale(), w.Result()->Scale());
    EXPECT_EQ(w.Original()->geometry(), w.Result()->geometry());
  }
  // One notch is a step of 1.25, and 1:1 is passed on the way back.
  TurnWheel(w.Client("ToolWindow973"), pointer, -100);
  EXPECT_DOUBLE_EQ(w.Result()->Scale(), std::min(1.0 / 32, 227.0 / 600));
  TurnWheel(w.Client("ToolWindow973"), pointer, 100);
  EXPECT_DOUBLE_EQ(w.Result()->Scale(), PictureView::kMaxScale);
}

TEST(PictureView, DraggingOneViewPansBoth) {
  WindowOnPicture w;
  QWidget* original_client = w.Client("ToolWindow974");
  QTest::mousePress(original_client, Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
  QTest::mouseMove(original_client, QPoint(120, 110));
  QTest::mouseMove(original_client, QPoint(90, 70));
  QTest::mouseRelease(original_client, Qt::LeftButton, Qt::NoModifier, QPoint(90, 70));
  EXPECT_EQ(w.Original()->pos(), QPoint(-60, -80));
  EXPECT_EQ(w.Result()->pos(), QPoint(-60, -80));
  EXPECT_EQ(w.Result()->PicturePointAt(QPointF(0, 0)), QPointF(60, 80));
  // What the result view shows is the picture from there on, 1:1.
  QImage seen = w.Client("ToolWindow973")->grab().toImage();
  QImage expected =
      PictureRegionToQImage(w.Result()->Picture(), QRect(60, 80, 227, 236)).convertToFormat(seen.format());
  LeaveOutTitle(w.Client("ToolWindow973"), seen, expected);
  EXPECT_EQ(seen, expected);

  // Dragged far beyond the picture's end: its corner stays at the window's corner.
  QTest::mousePress(original_client, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
  QTest::mouseMove(original_client, QPoint(0, 0));
  QTest::mouseMove(original_client, QPoint(-800, -800));
  QTest::mouseRelease(original_client, Qt::LeftButton, Qt::NoModifier, QPoint(-800, -800));
  EXPECT_EQ(w.Result()->pos(), QPoint(227 - 600, 236 - 400));
}

TEST(PictureView, DoubleClickSwitchesBetweenFitAndActualSize) {
  WindowOnPicture w;
  QWidget* client = w.Client("ToolWindow973");
  QTest::mouseDClick(client, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  EXPECT_TRUE(w.Result()->Placement().fit);
  EXPECT_DOUBLE_EQ(w.Result()->Scale(), 227.0 / 600);
  EXPECT_EQ(w.Original()->geometry(), w.Result()->geometry());
  const QPointF under = w.Result()->PicturePointAt(QPointF(100, 100));

  QTest::mouseDClick(client, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  EXPECT_FALSE(w.Result()->Placement().fit);
  EXPECT_DOUBLE_EQ(w.Result()->Scale(), 1.0);
  // 1:1 around the place clicked.
  EXPECT_NEAR(w.Result()->PicturePointAt(QPointF(100, 100)).x(), under.x(), 0.5);
  EXPECT_NEAR(w.Result()->PicturePointAt(QPointF(100, 100)).y(), under.y(), 0.5);
  EXPECT_EQ(w.Original()->geometry(), w.Result()->geometry());
}

TEST(PictureView, ScaleStaysForSliderStepsAndNewPicturesStartAtTheTopLeftOrFit) {
  WindowOnPicture w;
  TurnWheel(w.Client("ToolWindow973"), QPointF(100, 100), 2);
  const ViewPlacement zoomed = w.Result()->Placement();
  w.window.Find<QSlider>("RovivTrackBar")->setValue(-40);
  EXPECT_EQ(w.Result()->geometry().topLeft(), zoomed.origin.toPoint());
  EXPECT_EQ(w.Result()->Scale(), zoomed.scale);

  w.window.Load(w.file_name);  // a new picture, even of the same size
  EXPECT_EQ(w.Result()->Scale(), zoomed.scale);
  EXPECT_EQ(w.Result()->pos(), QPoint(0, 0));
  EXPECT_EQ(w.Original()->pos(), QPoint(0, 0));

  w.Result()->FitToWindow();
  const QString tall = w.folder.filePath("tall.bmp");
  testing::WriteTestPicture(tall.toStdString(), 300, 900);
  w.window.Load(tall);
  for (PictureView* view : {w.Result(), w.Original()}) {
    EXPECT_TRUE(view->Placement().fit);
    EXPECT_EQ(view->geometry(), QRect(74, 0, 79, 236));  // 300 x 900 at 236 / 900, centred
  }
}

TEST(PictureView, DockedViewsCarryTheirTitlesInTheCorner) {
  WindowOnPicture w;
  struct Row {
    const char* tool_window;
    const char* title;
  };
  for (const Row& row : {Row{"ToolWindow973", "美人画像"}, Row{"ToolWindow974", "元の画像"}}) {
    SCOPED_TRACE(row.tool_window);
    QWidget* client = w.Client(row.tool_window);
    const QLabel* title = client->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QString::fromUtf8(row.title));
    EXPECT_TRUE(title->isVisible());
    // Small, in the top-left corner, over the picture; the picture keeps its place.
    EXPECT_EQ(title->pos(), QPoint(0, 0));
    EXPECT_LT(title->height(), 24);
    EXPECT_LT(title->width(), client->width() / 2);
    EXPECT_EQ(client->findChild<PictureView*>()->geometry(), QRect(0, 0, 600, 400));
    // Drawn over the picture: there the picture does not show as it is.
    const QPoint inside = title->geometry().center();
    const QImage seen = client->grab().toImage();
    const QImage picture =
        PictureRegionToQImage(client->findChild<PictureView*>()->Picture(), QRect(inside, QSize(1, 1)));
    EXPECT_NE(seen.pixel(inside) & 0xFFFFFF, picture.pixel(0, 0) & 0xFFFFFF);
  }
  // Floating, the picture window has its caption in its own title bar.
  QDockWidget* result = w.window.Find<QDockWidget>("ToolWindow973");
  result->setFloating(true);
  EXPECT_FALSE(w.Client("ToolWindow973")->findChild<QLabel*>()->isVisible());
  result->setFloating(false);
  EXPECT_TRUE(w.Client("ToolWindow973")->findChild<QLabel*>()->isVisible());
}

TEST(PictureView, HoldingBackslashShowsTheOriginalInTheResultView) {
  WindowOnPicture w;
  TMainForm& form = w.window.form;
  w.window.Find<QSlider>("RovivTrackBar")->setValue(-200);
  const QLabel* title = w.Client("ToolWindow973")->findChild<QLabel*>();
  const auto key = [&](QEvent::Type type, bool auto_repeat) {
    QKeyEvent event(type, Qt::Key_Backslash, Qt::NoModifier, "\\", auto_repeat);
    QApplication::sendEvent(w.window.Find<QSlider>("GammaTrackBar"), &event);  // wherever the focus is
  };
  key(QEvent::KeyPress, false);
  EXPECT_EQ(&w.Result()->Picture(), &form.OriginalBitmap);
  EXPECT_EQ(title->text(), "元の画像");
  // The key held: its repeats change nothing.
  key(QEvent::KeyRelease, true);
  key(QEvent::KeyPress, true);
  EXPECT_EQ(&w.Result()->Picture(), &form.OriginalBitmap);
  // A slider moved meanwhile renders, and the original stays shown.
  w.window.Find<QSlider>("RovivTrackBar")->setValue(-100);
  EXPECT_EQ(&w.Result()->Picture(), &form.OriginalBitmap);
  key(QEvent::KeyRelease, false);
  EXPECT_EQ(&w.Result()->Picture(), &form.ResultBitmap);
  EXPECT_EQ(title->text(), "美人画像");
  EXPECT_EQ(w.Result()->geometry(), w.Original()->geometry());
  // What is saved is the result, whatever was shown.
  EXPECT_FALSE(testing::SamePicture(form.ResultBitmap, form.OriginalBitmap));
}

TEST(PictureView, StatusBarGivesPictureSizeAndZoomAndTheTitleTheFileName) {
  testing::TestWindow window;
  window.form.show();
  QTemporaryDir folder;
  const QString file_name = folder.filePath("wide photo.bmp");
  testing::WriteTestPicture(file_name.toStdString(), 600, 400);
  QLabel* size = window.Find<QLabel>("PictureSizeText");
  QLabel* zoom = window.Find<QLabel>("ZoomText");
  EXPECT_FALSE(size->isVisible());
  window.Load(file_name);
  EXPECT_TRUE(size->isVisible());
  EXPECT_EQ(size->text(), "600 x 400");
  EXPECT_EQ(zoom->text(), "100%");
  window.form.findChild<PictureView*>("Image")->ZoomOut();
  EXPECT_EQ(zoom->text(), "80%");
  // Zoomed from the original's view, the result follows, and so does the text.
  PictureView* original = window.Find<PictureView>("OriginalImage");
  original->FitToWindow();
  EXPECT_EQ(zoom->text(), QString("%1%").arg(std::lround(original->Scale() * 100)));
  // The fixed text stays beside them.
  EXPECT_TRUE(window.Find<QLabel>("StatusText")->isVisible());

  EXPECT_EQ(window.form.windowFilePath(), file_name);
  EXPECT_TRUE(window.form.windowTitle().startsWith("wide photo.bmp")) << window.form.windowTitle().toStdString();
}

// A picture with alpha: shown over a checkerboard where it is transparent,
// saved exactly as without any view.
TEST(PictureView, TransparencyIsShownOverACheckerboardAndNeverSaved) {
  QTemporaryDir folder;
  PixelImage picture;
  testing::MakeTestPicture(picture, 240, 160);
  picture.AddAlpha();
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) picture.Alpha()[y * 240 + x] = x < 80 ? 0 : x < 160 ? 128 : 255;
  const QString file_name = folder.filePath("cut out.png");
  WriteFileReplacing(file_name.toStdString(), EncodePicture(picture, PictureFormat::kPng));

  testing::TestWindow window;
  window.Load(file_name);
  ASSERT_TRUE(window.form.ResultBitmap.HasAlpha());
  const QString before_shown = folder.filePath("before.png"), after_shown = folder.filePath("after.png");
  window.dialogs->save_answer = before_shown;
  window.Find<QAbstractButton>("SaveButton")->click();

  window.form.show();
  const QImage seen = window.Find<QDockWidget>("ToolWindow973")->widget()->grab().toImage();
  const QImage plain = PictureRegionToQImage(window.form.ResultBitmap, QRect(0, 0, 227, 160));
  for (const QPoint p : {QPoint(20, 100), QPoint(70, 60), QPoint(100, 100), QPoint(200, 100)}) {
    SCOPED_TRACE(::testing::Message() << p.x() << "," << p.y());
    const int alpha = window.form.ResultBitmap.Alpha()[p.y() * 240 + p.x()];
    const QColor drawn(seen.pixel(p)), pixel(plain.pixel(p));
    const int checker = ((p.x() / kCheckerSide + p.y() / kCheckerSide) % 2) ? kCheckerDark : kCheckerLight;
    EXPECT_EQ(drawn.red(), (pixel.red() * alpha + checker * (255 - alpha) + 127) / 255);
    EXPECT_EQ(drawn.blue(), (pixel.blue() * alpha + checker * (255 - alpha) + 127) / 255);
    if (alpha < 255) {
      EXPECT_NE(drawn.rgb(), pixel.rgb());
    }
  }

  window.dialogs->save_answer = after_shown;
  window.Find<QAbstractButton>("SaveButton")->click();
  ASSERT_TRUE(window.dialogs->shown_boxes.empty());
  const FileContent before = ReadWholeFile(before_shown.toStdString()),
                    after = ReadWholeFile(after_shown.toStdString());
  EXPECT_TRUE(std::ranges::equal(before.Bytes(), after.Bytes()));
  const PixelImage saved = DecodePicture(after.Bytes());
  ASSERT_TRUE(saved.HasAlpha());
  EXPECT_TRUE(std::equal(saved.Alpha(), saved.Alpha() + 240 * 160, picture.Alpha()));
}

}  // namespace
}  // namespace quorvel
