// The menu item "写真の大きさに合わせる": where it is offered, what it
// switches, and that the window and quorvel-cli retouch agree in both modes.

#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QMenu>
#include <QCheckBox>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli_run.h"
#include "app/picture_view.h"
#include "formats/picture_files.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/render_result.h"
#include "imaging/roviv_bitmap.h"
#include "imaging/working_scale.h"
#include "scale_measures.h"
#include "window_test_support.h"

namespace quorvel {
namespace {

const std::string kPortrait = std::string(QUORVEL_SAMPLES) + "/astronaut.bmp";

// Gives the tests a window that already shows the enlarged portrait, plus two independent routes
// to the result it should hold: Expected renders with the imaging functions in this process, and
// CliResult runs the command on the same file. Both read the sliders when called, so a test must
// move the sliders first and ask afterwards.
class WorkingScaleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // The sample portrait at twice its size: above the working-scale threshold.
    PixelImage small, large;
    LoadPictureFile(small, kPortrait);
    small.ConvertTo24Bits();
    testing::EnlargeTwice(large, small);
    // Saved to disk because the window and the command must read the same file.
    SavePictureFile(large, Path("large.bmp"));
    // These tests are of the dark-spot mask at either scale: no faces.
    window_.Find<QAction>("FindEyesMenuItem")->setChecked(false);
    // The face search is switched off before this load, so the picture does not come in with the
    // item still checked.
    window_.Load(QString::fromStdString(Path("large.bmp")));
    // The message may index shown_boxes[0] because it is evaluated just when the assertion fails,
    // that is, when the list is not empty.
    ASSERT_TRUE(window_.dialogs->shown_boxes.empty()) << window_.dialogs->shown_boxes[0].text.toStdString();
    // 1024 is twice the sample's width of 512, so this proves that the enlarged picture is the one
    // loaded.
    ASSERT_EQ(Form().OriginalBitmap.Width(), 1024);
  }

  std::string Path(const char* name) const { return folder_.filePath(name).toStdString(); }
  TMainForm& Form() { return window_.form; }
  QAction* ScaleMenuItem() { return window_.Find<QAction>("ScaleMenuItem"); }
  QSlider* Slider(const char* name) { return window_.Find<QSlider>(name); }
  // The picture held by the view on screen, as distinct from Form().ResultBitmap. Tests compare
  // both, since a new rendering that is not handed to the view would change just one of them.
  const PixelImage& ShownResult() { return window_.Find<PictureView>("Image")->Picture(); }

  // The eye mask and the rendering for the sliders' positions in mode.
  void Expected(ScaleMode mode, PixelImage& mask, PixelImage& result) {
    // The order matters: the working copy is prepared once, the mask is built from it, and the
    // rendering then takes both the mask and the same working copy.
    const PixelImage& original = Form().OriginalBitmap;
    WorkingScale working;
    working.Prepare(original, mode);
    mask.CopyFrom(original);
    BuildEyeMaskAtScale(mask, original, working, DarknessThreshold(Slider("SimilerTrackBar")->value()));
    result.CopyFrom(original);
    RenderResultAtScale(result, original, mask, working,
                        ParametersFromSliders(Slider("RovivTrackBar")->value(), Slider("GammaTrackBar")->value(),
                                              Slider("BihakuTrackBar")->value()));
  }

  // quorvel-cli retouch of the loaded file at the sliders' positions; the
  // written result, or an empty picture when the command failed.
  PixelImage CliResult(const std::string& options) {
    // The sliders Roviv, Gamma and Bihaku go to --shade, --whiten and --contrast, the same order
    // as in ParametersFromSliders. SimilerTrackBar is not passed on, so agreement with the window
    // needs that slider left where it starts. "--eyes spots" matches the face search being off,
    // and options comes last.
    const std::string arguments = "retouch " + Path("large.bmp") + " " + Path("out.bmp") + " --shade " +
                                  std::to_string(Slider("RovivTrackBar")->value()) + " --whiten " +
                                  std::to_string(Slider("GammaTrackBar")->value()) + " --contrast " +
                                  std::to_string(Slider("BihakuTrackBar")->value()) + " --eyes spots " + options;
    PixelImage written;
    if (testing::RunCli(arguments).status != 0) return written;
    LoadPictureFile(written, Path("out.bmp"));
    written.ConvertTo24Bits();
    return written;
  }

  // Declared before window_, so it is destroyed after it: the window is gone before its files are
  // removed.
  QTemporaryDir folder_;
  testing::TestWindow window_;
};

TEST_F(WorkingScaleWindowTest, MenuItemIsCheckedAndOfferedOnSettingsAndPictures) {
  // One QAction is looked up here and compared by pointer below, so both menus must offer this
  // very item and therefore share its check mark.
  QAction* item = ScaleMenuItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), QString::fromUtf8("写真の大きさに合わせる"));
  EXPECT_TRUE(item->isCheckable());
  EXPECT_TRUE(item->isChecked());
  QWidget* settings = window_.Find<QWidget>("ToolWindow972Client");
  EXPECT_TRUE(settings->actions().contains(item));
  // Qt shows a widget's actions as its right-click menu just under this policy, so holding the
  // action would not be enough.
  EXPECT_EQ(settings->contextMenuPolicy(), Qt::ActionsContextMenu);
  QMenu picture_menu;  // both pictures' right-click menu
  window_.form.FillPictureMenu(picture_menu);
  EXPECT_TRUE(picture_menu.actions().contains(item));
}

TEST_F(WorkingScaleWindowTest, MenuItemSwitchesTheScaleAndRendersAgain) {
  Slider("RovivTrackBar")->setValue(-300);
  PixelImage auto_mask, auto_result, native_mask, native_result;
  Expected(ScaleMode::kAuto, auto_mask, auto_result);
  Expected(ScaleMode::kNative, native_mask, native_result);
  // Guards the rest of the test: if both modes rendered alike, the comparisons below could not
  // tell a switch from no switch.
  ASSERT_FALSE(testing::SamePicture(auto_result, native_result));
  EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, auto_mask));
  EXPECT_TRUE(testing::SamePicture(ShownResult(), auto_result));

  // trigger() acts as a click does, toggling the check mark and emitting triggered(); setChecked()
  // would emit toggled() without triggered().
  ScaleMenuItem()->trigger();
  EXPECT_FALSE(ScaleMenuItem()->isChecked());
  EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, native_mask));
  EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, native_result));
  EXPECT_TRUE(testing::SamePicture(ShownResult(), native_result));
  // The mode holds for later slider moves.
  Slider("RovivTrackBar")->setValue(-299);
  // The slider goes by way of -299 because setting the value it already has emits no valueChanged,
  // and nothing would be rendered. Back at -300, the earlier native_result serves again as the
  // expected picture.
  Slider("RovivTrackBar")->setValue(-300);
  EXPECT_TRUE(testing::SamePicture(ShownResult(), native_result));

  ScaleMenuItem()->trigger();
  EXPECT_TRUE(ScaleMenuItem()->isChecked());
  // Switching back must give exactly the first pictures, so nothing of the native mode may carry
  // over.
  EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, auto_mask));
  EXPECT_TRUE(testing::SamePicture(ShownResult(), auto_result));
}

TEST_F(WorkingScaleWindowTest, WholePictureMaskStaysWhiteAcrossASwitch) {
  // With the whole picture selected the mask is 255 at each pixel, whatever the scale; a switch
  // that rebuilt the spot mask here would show as dark pixels.
  window_.Find<QCheckBox>("EyeCheckBox")->click();
  ScaleMenuItem()->trigger();
  PixelImage white;
  white.CopyFrom(Form().OriginalBitmap);
  FillGray(white, 255);
  EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, white));
}

TEST_F(WorkingScaleWindowTest, WindowAndCliAgreeInBothModes) {
  Slider("RovivTrackBar")->setValue(-300);
  Slider("GammaTrackBar")->setValue(70);
  Slider("BihakuTrackBar")->setValue(40);
  // No option and "--scale auto" are compared with the same window result, which pins auto as the
  // command's default.
  EXPECT_TRUE(testing::SamePicture(CliResult(""), Form().ResultBitmap));
  EXPECT_TRUE(testing::SamePicture(CliResult("--scale auto"), Form().ResultBitmap));
  ScaleMenuItem()->trigger();
  EXPECT_TRUE(testing::SamePicture(CliResult("--scale native"), Form().ResultBitmap));
  // The box stays checked through the next switch, so the test covers all four pairs: spots in
  // auto and native, then the whole picture in native and auto.
  window_.Find<QCheckBox>("EyeCheckBox")->click();
  EXPECT_TRUE(testing::SamePicture(CliResult("--scale native --whole"), Form().ResultBitmap));
  ScaleMenuItem()->trigger();
  EXPECT_TRUE(testing::SamePicture(CliResult("--whole"), Form().ResultBitmap));
}

// A JPEG large enough for libjpeg's reduction: the window makes its
// working copy from the reduced decode, as quorvel-cli does, not from the
// full-size picture.
TEST_F(WorkingScaleWindowTest, ALargeJpegsWorkingCopyComesFromItsReducedDecode) {
  PixelImage large;
  LoadPictureFile(large, Path("large.bmp"));
  PixelImage wide;
  wide.SetSize(4400, 1100);  // the portrait stretched by pixel repetition
  // Integer division picks the source pixel: with large 1024 wide, x = 4399 reads column 4399 *
  // 1024 / 4400 = 1023, the last one, so no read leaves the picture.
  for (std::int32_t y = 0; y < wide.Height(); ++y)
    for (std::int32_t x = 0; x < wide.Width(); ++x)
      wide.SetPixel(x, y, large.Pixel(x * large.Width() / wide.Width(), y * large.Height() / wide.Height()));
  SavePictureFile(wide, Path("wide.jpg"));
  window_.Load(QString::fromStdString(Path("wide.jpg")));
  ASSERT_TRUE(window_.dialogs->shown_boxes.empty());
  Slider("RovivTrackBar")->setValue(-300);

  // Only --shade is given, so this also needs the command's defaults for whitening and contrast to
  // equal the positions at which those sliders start.
  ASSERT_EQ(
      testing::RunCli("retouch " + Path("wide.jpg") + " " + Path("out.bmp") + " --shade -300 --eyes spots").status, 0);
  PixelImage written;
  LoadPictureFile(written, Path("out.bmp"));
  EXPECT_TRUE(testing::SamePicture(written, Form().ResultBitmap));

  // The same rendering from the full-size picture's area reduction differs.
  const PixelImage& original = Form().OriginalBitmap;
  // Prepare sees just the full-size pixels here, so its working copy cannot come from the reduced
  // decode.
  WorkingScale working;
  working.Prepare(original, ScaleMode::kAuto);
  PixelImage mask, result;
  mask.CopyFrom(original);
  BuildEyeMaskAtScale(mask, original, working, DarknessThreshold(Slider("SimilerTrackBar")->value()));
  result.CopyFrom(original);
  RenderResultAtScale(result, original, mask, working,
                      ParametersFromSliders(-300, Slider("GammaTrackBar")->value(), Slider("BihakuTrackBar")->value()));
  // Gives the equality above its meaning: the two ways of reducing lead to different pixels, so
  // the match with the command shows that the window took the reduced decode.
  EXPECT_FALSE(testing::SamePicture(result, Form().ResultBitmap));
}

}  // namespace
}  // namespace quorvel
