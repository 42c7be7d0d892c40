/*
 * Runs the real main form with its dialogs replaced by answers the test sets beforehand.
 * TestWindow hands the form a FakeDialogs and keeps a plain pointer to it, through which tests set
 * answers and read the recorded boxes. Test pictures are computed from their coordinates, so equal
 * sizes give equal pixels.
 */
#include "window_test_support.h"

#include <QAbstractButton>

#include "formats/picture_files.h"

namespace quorvel::testing {

// The answer is still returned after on_ask, unless that throws.
std::optional<QString> FakeDialogs::AskOpenFile(QWidget*) {
  if (on_ask) on_ask();
  return open_answer;
}

std::optional<QString> FakeDialogs::AskSaveFile(QWidget*, const QString& proposed_name) {
  // Recorded before on_ask, so the name is kept even when that throws.
  proposed_save_name = proposed_name;
  if (on_ask) on_ask();
  return save_answer;
}

std::optional<int> FakeDialogs::AskSaveQuality(QWidget*, int current) {
  quality_shown = current;
  return quality_answer;
}

// Copies the box's contents without running it, so no test waits for a click.
void FakeDialogs::ShowError(QMessageBox& box) {
  shown_boxes.push_back(
      {box.windowTitle(), box.text(), box.icon(), box.standardButtons(), box.informativeText(), box.parentWidget()});
}

namespace {
// The pointer is taken before ownership moves to the form.
std::unique_ptr<MainFormDialogs> MakeFake(FakeDialogs*& fake) {
  auto dialogs = std::make_unique<FakeDialogs>();
  fake = dialogs.get();
  return dialogs;
}
}  // namespace

TestWindow::TestWindow() : form(MakeFake(dialogs)) {}

void TestWindow::Load(const QString& file_name) {
  dialogs->open_answer = file_name;
  Find<QAbstractButton>("LoadButton")->click();
}

void MakeTestPicture(PixelImage& picture, int width, int height) {
  picture.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The divisor is kept at 1 or more, so a picture one pixel wide works.
      int blue = (x * 255) / (width > 1 ? width - 1 : 1);
      int green = (y * 255) / (height > 1 ? height - 1 : 1);
      int red = ((x / 8 + y / 8) % 2) ? 200 : 90;
      // Dark 3 x 3 spots every 24 pixels: pupils for the eye mask.
      if (x % 24 >= 10 && x % 24 < 13 && y % 24 >= 10 && y % 24 < 13) blue = green = red = 10;
      // Red is in the lowest byte, then green and blue.
      picture.SetPixel(x, y, ColorValue(red) | ColorValue(green) << 8 | ColorValue(blue) << 16);
    }
  }
}

void WriteTestPicture(const std::string& file_name, int width, int height) {
  PixelImage picture;
  MakeTestPicture(picture, width, height);
  SavePictureFile(picture, file_name);
}

::testing::AssertionResult SamePicture(const PixelImage& actual, const PixelImage& expected) {
  // Sizes come first, so the loops read inside both pictures.
  if (actual.Width() != expected.Width() || actual.Height() != expected.Height())
    return ::testing::AssertionFailure() << "size " << actual.Width() << "x" << actual.Height() << ", expected "
                                         << expected.Width() << "x" << expected.Height();
  for (int y = 0; y < actual.Height(); ++y)
    for (int x = 0; x < actual.Width(); ++x)
      if (actual.Pixel(x, y) != expected.Pixel(x, y))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << actual.Pixel(x, y)
                                             << ", expected " << expected.Pixel(x, y);
  return ::testing::AssertionSuccess();
}

}  // namespace quorvel::testing
