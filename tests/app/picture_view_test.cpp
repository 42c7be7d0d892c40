// The picture views: own copies, sizing, and what a docked view shows.

#include <QDockWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/picture_view.h"
#include "window_test_support.h"

namespace quorvel {
namespace {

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

TEST(PictureView, KeepsItsOwnCopyUntilShownAgain) {
  PictureView view;
  PixelImage picture;
  testing::MakeTestPicture(picture, 30, 20);
  view.ShowPicture(picture);
  const ColorValue shown = picture.Pixel(5, 5);
  picture.SetPixel(5, 5, shown ^ 0xFFFFFF);
  EXPECT_EQ(view.Picture().Pixel(5, 5), shown);
  view.ShowPicture(picture);  // same size: the copy's buffer is reused
  EXPECT_EQ(view.Picture().Pixel(5, 5), shown ^ 0xFFFFFF);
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
    const QImage seen = client->grab().toImage();
    ASSERT_EQ(seen.size(), QSize(227, 236));
    const QImage expected = PictureRegionToQImage(view->Picture(), QRect(0, 0, 227, 236)).convertToFormat(seen.format());
    EXPECT_EQ(seen, expected);
  }
}

}  // namespace
}  // namespace quorvel
