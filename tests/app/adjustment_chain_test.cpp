// Which filters each slider move and check-box click runs, on which picture.

#include <QAction>
#include <QCheckBox>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/picture_view.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/render_result.h"
#include "imaging/roviv_bitmap.h"
#include "window_test_support.h"

namespace quorvel {
namespace {

// Each test starts with a 72 x 48 picture loaded in its own window, moves the widgets found by
// object name, and compares the form's bitmaps with ones made here by calling the filters
// directly.
class AdjustmentChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    const QString file_name = folder_.filePath("portrait.bmp");
    testing::WriteTestPicture(file_name.toStdString(), 72, 48);
    window_.Load(file_name);
    // The streamed text is evaluated only when the assertion fails, so shown_boxes[0] is not read
    // while the list is empty.
    ASSERT_TRUE(window_.dialogs->shown_boxes.empty()) << window_.dialogs->shown_boxes[0].text.toStdString();
    ASSERT_EQ(Form().OriginalBitmap.Width(), 72);
  }

  TMainForm& Form() { return window_.form; }
  QSlider* Slider(const char* name) { return window_.Find<QSlider>(name); }
  QCheckBox* EyeCheckBox() { return window_.Find<QCheckBox>("EyeCheckBox"); }
  const PixelImage& ShownResult() { return window_.Find<PictureView>("Image")->Picture(); }

  // The expected mask for a pupil position, made without the window's handlers. Working on a copy
  // leaves the form's original as it was.
  PixelImage EyeMask(int pupil_position) {
    PixelImage mask;
    mask.CopyFrom(Form().OriginalBitmap);
    BuildEyeMask(mask, Form().OriginalBitmap, DarknessThreshold(pupil_position));
    return mask;
  }

  // Only the size of like matters, since its pixels are all overwritten with 255.
  static PixelImage WhiteMask(const PixelImage& like) {
    PixelImage mask;
    mask.CopyFrom(like);
    FillGray(mask, 255);
    return mask;
  }

  // What the rendering gives for mask and the sliders' current positions.
  PixelImage Rendered(const PixelImage& mask) {
    PixelImage result;
    result.CopyFrom(Form().OriginalBitmap);
    // The arguments go in the order shade, whiten, contrast: GammaTrackBar supplies the whitening
    // and BihakuTrackBar the contrast. The sliders are read at the time of the call, so this has
    // to run after the moves it is to reflect.
    RenderResult(result, Form().OriginalBitmap, mask,
                 ParametersFromSliders(Slider("RovivTrackBar")->value(), Slider("GammaTrackBar")->value(),
                                       Slider("BihakuTrackBar")->value()));
    return result;
  }

  // Checks the form's bitmap and the picture in the view separately, so a result that was rendered
  // but not handed to the view fails too.
  void ExpectShownResultRenderedWith(const PixelImage& mask) {
    const PixelImage expected = Rendered(mask);
    EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, expected));
    EXPECT_TRUE(testing::SamePicture(ShownResult(), expected));
  }

  // Declared before window_, so it is destroyed after it: the window is gone by the time the
  // folder with its picture is removed.
  QTemporaryDir folder_;
  testing::TestWindow window_;
};

TEST_F(AdjustmentChainTest, LoadBuildsEyeMaskAndShowsRenderedResult) {
  // 80 has to be the pupil slider's position after loading, or the comparison with MaskBitmap
  // below fails.
  const PixelImage eye_mask = EyeMask(80);
  // The test picture must give a mask that is neither empty nor full.
  EXPECT_FALSE(testing::SamePicture(eye_mask, WhiteMask(eye_mask)));
  PixelImage black;
  black.CopyFrom(eye_mask);
  FillGray(black, 0);
  EXPECT_FALSE(testing::SamePicture(eye_mask, black));

  EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, eye_mask));
  ExpectShownResultRenderedWith(eye_mask);
  EXPECT_TRUE(testing::SamePicture(window_.Find<PictureView>("OriginalImage")->Picture(), Form().OriginalBitmap));
}

struct SliderMove {
  const char* slider;
  int position;
};

// The three tone-and-strength sliders render again with the mask as it is.
TEST_F(AdjustmentChainTest, ToneAndStrengthSlidersReuseTheMask) {
  // The moves add up, as no slider is put back: the third renders with -240, 40 and -30, the
  // fourth with 300, 40 and -30. Each position must differ from the slider's current one, because
  // QSlider signals valueChanged only on a change.
  const SliderMove moves[] = {
      {"RovivTrackBar", -240}, {"GammaTrackBar", 40}, {"BihakuTrackBar", -30}, {"RovivTrackBar", 300}};
  for (const SliderMove& move : moves) {
    SCOPED_TRACE(move.slider);
    // A mask no handler would build: if it survives, nobody rebuilt it.
    PixelImage planted;
    planted.CopyFrom(Form().OriginalBitmap);
    // A gray ramp over the columns, from 0 to 71 * 3 = 213, so the cast to eight bits does not
    // wrap and every column has its own weight.
    for (int y = 0; y < planted.Height(); ++y)
      for (int x = 0; x < planted.Width(); ++x) planted.SetPixel(x, y, GrayColor(static_cast<std::uint8_t>(x * 3)));
    Form().MaskBitmap.CopyFrom(planted);

    Slider(move.slider)->setValue(move.position);

    EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, planted));
    ExpectShownResultRenderedWith(planted);
  }
}

TEST_F(AdjustmentChainTest, UncheckingWhitensMaskAndPupilSliderBringsEyeMaskBack) {
  EyeCheckBox()->click();
  ASSERT_FALSE(EyeCheckBox()->isChecked());
  EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, WhiteMask(Form().OriginalBitmap)));
  ExpectShownResultRenderedWith(WhiteMask(Form().OriginalBitmap));

  Slider("SimilerTrackBar")->setValue(120);
  // The pupil slider replaced the mask but left the box alone, so an unchecked box now stands
  // beside an eye mask.
  EXPECT_FALSE(EyeCheckBox()->isChecked());
  EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, EyeMask(120)));
  ExpectShownResultRenderedWith(EyeMask(120));

  // Two clicks make box and mask agree again.
  EyeCheckBox()->click();
  // This click checks the box and builds the eye mask at the slider's 120, the same mask as
  // before; the next one unchecks it and brings the white mask.
  EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, EyeMask(120)));
  EyeCheckBox()->click();
  EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, WhiteMask(Form().OriginalBitmap)));
}

TEST_F(AdjustmentChainTest, CheckBoxStateIsReadOnlyByItsOwnClick) {
  EyeCheckBox()->click();           // unchecked: white mask
  // setChecked emits toggled but not clicked. The box now shows checked over a white mask, and the
  // two slider moves below must keep that mask instead of consulting the box.
  EyeCheckBox()->setChecked(true);  // no click
  Slider("GammaTrackBar")->setValue(60);
  Slider("RovivTrackBar")->setValue(-100);
  EXPECT_TRUE(testing::SamePicture(Form().MaskBitmap, WhiteMask(Form().OriginalBitmap)));
  ExpectShownResultRenderedWith(WhiteMask(Form().OriginalBitmap));
}

TEST_F(AdjustmentChainTest, EndOfMovementRendersOnceMore) {
  QSlider* gamma = Slider("GammaTrackBar");
  // The key press must find the slider at its maximum; elsewhere it would change the value, and
  // the rendering for that change would hide whether the release renders.
  ASSERT_EQ(gamma->value(), gamma->maximum());
  // Blacking out the result makes the rendering visible: without a new one the comparison at the
  // end would meet a black bitmap.
  FillGray(Form().ResultBitmap, 0);
  // At the range end the key moves nothing; letting it go still ends a movement.
  QTest::keyClick(gamma, Qt::Key_Right);
  EXPECT_EQ(gamma->value(), gamma->maximum());
  ExpectShownResultRenderedWith(Form().MaskBitmap);
}

TEST_F(AdjustmentChainTest, MovingSlidersBackReproducesTheResultExactly) {
  PixelImage before;
  before.CopyFrom(Form().ResultBitmap);
  const SliderMove moves[] = {{"RovivTrackBar", -300}, {"GammaTrackBar", 20}, {"BihakuTrackBar", -50}};
  for (const SliderMove& move : moves) Slider(move.slider)->setValue(move.position);
  // Guards against a hollow pass: had the moves changed nothing, the comparison after moving back
  // would prove nothing.
  EXPECT_FALSE(testing::SamePicture(Form().ResultBitmap, before));
  // 0, 100 and 100 must be the positions the sliders had after loading. An exact match then shows
  // that a rendering depends on the positions alone and that no loss builds up from one result to
  // the next.
  Slider("RovivTrackBar")->setValue(0);
  Slider("GammaTrackBar")->setValue(100);
  Slider("BihakuTrackBar")->setValue(100);
  EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, before));
  EXPECT_TRUE(testing::SamePicture(ShownResult(), before));
}

// Uses no fixture, since the point is a window without a picture. Going to each slider's minimum
// and clicking the box twice, once into each state, must raise no message box and leave the
// bitmaps empty.
TEST(AdjustmentChainBeforeLoad, EveryAdjustmentRunsOverNothing) {
  testing::TestWindow window;
  for (const char* name : {"RovivTrackBar", "GammaTrackBar", "BihakuTrackBar", "SimilerTrackBar"})
    window.Find<QSlider>(name)->setValue(window.Find<QSlider>(name)->minimum());
  window.Find<QCheckBox>("EyeCheckBox")->click();
  window.Find<QCheckBox>("EyeCheckBox")->click();
  EXPECT_TRUE(window.dialogs->shown_boxes.empty());
  EXPECT_TRUE(window.form.ResultBitmap.Empty());
  EXPECT_TRUE(window.form.MaskBitmap.Empty());
  EXPECT_TRUE(window.Find<PictureView>("Image")->Picture().Empty());
  EXPECT_EQ(window.Find<PictureView>("Image")->size(), QSize(180, 180));
}

// "トーンカーブを使わない": the power curve and the S-curve left out, so the
// edge shading alone changes the photo, whatever the two tone sliders show.
TEST_F(AdjustmentChainTest, WithoutToneCurvesOnlyTheShadingChangesThePicture) {
  // The item is worded as a negative, so unchecked means that the curves are applied.
  QAction* item = window_.Find<QAction>("ToneCurvesMenuItem");
  EXPECT_FALSE(item->isChecked());
  EXPECT_TRUE(window_.Find<QWidget>("ToolWindow972Client")->actions().contains(item));
  Slider("GammaTrackBar")->setValue(40);
  Slider("BihakuTrackBar")->setValue(-20);
  // The shade slider still stands at its loaded position, 0, so with the curves off nothing is
  // left to alter the picture.
  item->trigger();
  // The shading at strength 0 changes nothing: the original itself.
  EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, Form().OriginalBitmap));
  EXPECT_TRUE(Form().RetouchCommand().contains(" --no-curves"));

  Slider("RovivTrackBar")->setValue(-200);
  // Built by hand because Rendered has no way to turn the curves off. The numbers repeat the three
  // slider positions set above.
  RenderParameters parameters = ParametersFromSliders(-200, 40, -20);
  parameters.tone_curves = false;
  PixelImage expected;
  RenderResult(expected, Form().OriginalBitmap, Form().MaskBitmap, parameters);
  // Makes sure the shading at -200 does change this picture, so that the next comparison cannot be
  // met by an untouched original.
  EXPECT_FALSE(testing::SamePicture(expected, Form().OriginalBitmap));
  EXPECT_TRUE(testing::SamePicture(Form().ResultBitmap, expected));
  EXPECT_TRUE(testing::SamePicture(ShownResult(), expected));

  item->trigger();  // the curves again
  EXPECT_FALSE(Form().RetouchCommand().contains("--no-curves"));
  // The tone sliders kept 40 and -20 while the curves were off, and those positions count again
  // now.
  ExpectShownResultRenderedWith(Form().MaskBitmap);
}

}  // namespace
}  // namespace quorvel
