// The skin mask and the whitening through it: faces made from eyes, the
// weight held to a face's head and neck with its eyes and lips cut out even
// where everything has the skin's colour, and the blend of the gamma curve
// by the weight (0: the value before the curve, 255: the curve's).

#include <gtest/gtest.h>

#include <cmath>

#include "imaging/render_result.h"
#include "imaging/skin_mask.h"
#include "imaging/tone_curves.h"
#include "imaging/working_scale.h"
#include "random_picture.h"

namespace quorvel {
namespace {

TEST(FaceFrames, PairEyesThatBelongTogether) {
  const struct {
    const char* name;
    std::vector<PlacedEye> eyes;
    std::vector<double> distances;  // of the faces, in order
  } cases[] = {
      {"a face found", {PlaceEye(100, 100, 60), PlaceEye(160, 100, 60)}, {60}},
      {"the right eye first", {PlaceEye(160, 100, 60), PlaceEye(100, 100, 60)}, {60}},
      // Eyes placed by hand are sized by guess: their own distance counts.
      {"two placed by hand", {PlaceEye(100, 100, 50), PlaceEye(190, 110, 50)}, {std::hypot(90.0, 10.0)}},
      {"too far apart", {PlaceEye(100, 100, 30), PlaceEye(400, 100, 30)}, {30, 30}},
      {"a lone eye", {PlaceEye(100, 100, 40)}, {40}},
      {"two faces side by side",
       {PlaceEye(100, 100, 40), PlaceEye(140, 100, 40), PlaceEye(230, 100, 40), PlaceEye(270, 100, 40)},
       {40, 40}},
      {"no eye distance", {PlaceEye(100, 100, 0)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<FaceFrame> faces = FaceFramesFromEyes(c.eyes);
    ASSERT_EQ(faces.size(), c.distances.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
      EXPECT_NEAR(faces[i].distance, c.distances[i], 1e-9);
      EXPECT_LE(faces[i].eye_x[0], faces[i].eye_x[1]);  // the picture's left eye first
      // Down is across turned a quarter clockwise on the picture (y down).
      EXPECT_NEAR(faces[i].down_x, -faces[i].across_y, 1e-12);
      EXPECT_NEAR(faces[i].down_y, faces[i].across_x, 1e-12);
      EXPECT_GT(faces[i].V(faces[i].mid_x, faces[i].mid_y + 10), 0);  // upright faces: down is down
    }
  }
  const FaceFrame tilted = FaceFramesFromEyes({PlaceEye(100, 100, 50), PlaceEye(140, 130, 50)}).at(0);
  EXPECT_NEAR(tilted.U(140, 130), 0.5, 1e-9);
  EXPECT_NEAR(tilted.V(140, 130), 0, 1e-9);
}

// A picture all of one skin colour with a face's eyes on it: the weight
// lies only in the face's head and neck, full on the cheeks and the
// forehead, none over the eyes and lips, fading far down the neck.
TEST(SkinMask, WeightIsHeldToTheHeadAndNeck) {
  for (const std::int32_t size : {400, 1600}) {  // natively, and built on a reduced copy
    SCOPED_TRACE(size);
    PixelImage picture;
    picture.SetSize(size, size);
    for (std::int32_t y = 0; y < size; ++y)
      for (std::int32_t x = 0; x < size; ++x) picture.SetPixel(x, y, 0x7A96C8);  // red 200, green 150, blue 122
    const double k = size / 400.0;
    SkinMask skin;
    skin.Build(picture, size, size, {PlaceEye(170 * k, 120 * k, 60 * k), PlaceEye(230 * k, 120 * k, 60 * k)});
    ASSERT_FALSE(skin.Empty());
    PixelImage grey;
    skin.WritePicture(grey);
    // Points of the face at (u, v) eye distances from the eyes' midpoint.
    const auto weight = [&](double u, double v) {
      return grey.Row(static_cast<std::int32_t>((120 + 60 * v) * k))[3 * static_cast<std::int32_t>((200 + 60 * u) * k)];
    };
    EXPECT_GE(weight(-0.55, 0.55), 250);  // cheeks
    EXPECT_GE(weight(0.55, 0.55), 250);
    EXPECT_GE(weight(0, -0.6), 250);  // forehead
    EXPECT_GE(weight(0, 0.5), 250);   // nose
    EXPECT_GE(weight(0, 2.0), 250);   // neck
    EXPECT_EQ(weight(-0.5, 0), 0);    // eyes
    EXPECT_EQ(weight(0.5, 0), 0);
    EXPECT_EQ(weight(0, 1.08), 0);  // lips
    EXPECT_GT(weight(0, 3.0), 0);   // the neck fading out
    EXPECT_LT(weight(0, 3.0), 200);
    EXPECT_EQ(weight(0, 3.8), 0);
    EXPECT_EQ(weight(-1.3, 0.5), 0);  // beside the head: the same colour, no skin of this face
    EXPECT_EQ(weight(0, -1.3), 0);
    EXPECT_EQ(grey.Row(5 * static_cast<std::int32_t>(k))[0], 0);
    // Row gives the same weights, and nothing for rows without any.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(size));
    EXPECT_FALSE(skin.Row(static_cast<std::int32_t>(5 * k), row.data()));
    const auto y = static_cast<std::int32_t>(150 * k);
    ASSERT_TRUE(skin.Row(y, row.data()));
    for (std::int32_t x = 0; x < size; ++x) ASSERT_EQ(row[x], grey.Row(y)[3 * x]) << x;

    // Rendered at 美白 40 on every thread: the cheeks get both curves, the
    // picture beside the head the S-curve alone.
    PixelImage mask, result;
    mask.SetSize(size, size);
    WorkingScale working;
    working.Prepare(picture, ScaleMode::kAuto);
    const RenderParameters parameters = ParametersFromSliders(0, 40, kContrastSlider.start);
    RenderResultAtScale(result, picture, mask, working, parameters, &skin);
    const ByteTable gamma = GammaTable(parameters.gamma_exponent), sigmoid = SigmoidTable(parameters.curve_width);
    const auto rendered = [&](double u, double v) {
      return result.Row(
          static_cast<std::int32_t>((120 + 60 * v) * k))[3 * static_cast<std::int32_t>((200 + 60 * u) * k) + 2];
    };
    EXPECT_EQ(rendered(-0.55, 0.55), sigmoid[gamma[200]]);
    EXPECT_EQ(rendered(-1.3, 0.5), sigmoid[200]);
    EXPECT_EQ(rendered(0, 1.08), sigmoid[200]);
  }
}

TEST(SkinMask, NoEyesNoMask) {
  PixelImage picture;
  testing::FillRandom(picture, 64, 48, 3);
  SkinMask skin;
  skin.Build(picture, 64, 48, {});
  EXPECT_TRUE(skin.Empty());
  std::vector<std::uint8_t> row(64, 7);
  EXPECT_FALSE(skin.Row(10, row.data()));
  EXPECT_EQ(row[0], 7);  // nothing written
}

// Under weight 0 a value goes through the S-curve alone, under 255 through
// both curves, in between it lies between; without tone curves nothing
// changes at any weight.
TEST(ToneCurves, SkinWeightBlendsTheGammaCurve) {
  for (const auto& [whiten, contrast, curves] :
       {std::tuple{40, 100, true}, {20, -50, true}, {100, 100, true}, {40, 100, false}}) {
    SCOPED_TRACE(::testing::Message() << whiten << " " << contrast << " " << curves);
    RenderParameters parameters = ParametersFromSliders(0, whiten, contrast);
    parameters.tone_curves = curves;
    const ToneCurves tone(parameters);
    const ByteTable gamma = GammaTable(parameters.gamma_exponent), sigmoid = SigmoidTable(parameters.curve_width);
    std::vector<std::uint8_t> in(3 * 256 * 3), out(in.size()), weight(3 * 256);
    for (int v = 0; v < 256; ++v)
      for (int w = 0; w < 3; ++w) {
        weight[static_cast<std::size_t>(3 * v + w)] = static_cast<std::uint8_t>(w == 0 ? 0 : w == 1 ? 255 : 128);
        for (int c = 0; c < 3; ++c) in[static_cast<std::size_t>(9 * v + 3 * w + c)] = static_cast<std::uint8_t>(v);
      }
    tone.MapUnderSkin(in.data(), weight.data(), out.data(), weight.size());
    for (int v = 0; v < 256; ++v) {
      const std::uint8_t* at = out.data() + 9 * v;
      if (!curves) {
        for (int i = 0; i < 9; ++i) ASSERT_EQ(at[i], v);
        continue;
      }
      ASSERT_EQ(at[0], sigmoid[v]) << v;
      ASSERT_EQ(at[3], sigmoid[gamma[v]]) << v;
      const int blended = (v * 127 + gamma[v] * 128 + 127) / 255;
      ASSERT_EQ(at[6], sigmoid[blended]) << v;
    }
    // No weight anywhere: the S-curve alone.
    tone.MapUnderSkin(in.data(), nullptr, out.data(), weight.size());
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], curves ? sigmoid[in[i]] : in[i]);
  }
}

// An empty skin mask (no faces) renders the whole-picture curves to the
// byte, natively and at the working scale.
TEST(SkinMask, EmptyMaskRendersAsTheWholePicture) {
  for (const std::int32_t width : {300, 1300}) {
    PixelImage picture, mask, with, without;
    testing::FillRandom(picture, width, 700, 11);
    testing::FillRandomMask(mask, width, 700, 12);
    WorkingScale working;
    working.Prepare(picture, ScaleMode::kAuto);
    SkinMask skin;
    skin.Build(working, picture, {});
    const RenderParameters parameters = ParametersFromSliders(-120, 40, 30);
    RenderResultAtScale(with, picture, mask, working, parameters, &skin);
    RenderResultAtScale(without, picture, mask, working, parameters);
    EXPECT_TRUE(testing::SamePixels(with, without)) << width;
  }
}

TEST(SkinMask, MadeForAnotherSizeIsRefused) {
  PixelImage picture, mask, result;
  testing::FillRandom(picture, 200, 100, 1);
  mask.SetSize(200, 100);
  SkinMask skin;
  skin.Build(picture, 200, 101, {PlaceEye(80, 40, 40), PlaceEye(120, 40, 40)});
  WorkingScale working;
  working.Prepare(picture, ScaleMode::kAuto);
  EXPECT_THROW(RenderResultAtScale(result, picture, mask, working, ParametersFromSliders(0, 40, 100), &skin),
               std::invalid_argument);
}

}  // namespace
}  // namespace quorvel
