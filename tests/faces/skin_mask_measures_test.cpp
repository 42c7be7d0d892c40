// What the skin mask is for, measured on photos whose eyes are known: of
// the whitening's change (美白 40 against 100, all else at the start
// positions) nearly all lies on the faces and necks, every face's cheeks
// are whitened nearly as much as the whole-picture curve whitens them, and
// the lips and irises keep their colours. Printed as a table beside the
// whole-picture whitening ("all"); "features" is the most, over a photo's
// faces, of the lips' or irises' change against the cheeks'.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "face_measures.h"
#include "face_pictures.h"
#include "faces/face_finder.h"
#include "imaging/eye_regions.h"
#include "imaging/render_result.h"
#include "imaging/skin_mask.h"
#include "imaging/working_scale.h"

namespace quorvel {
namespace {

using testing::Change;
using testing::CheekChange;
using testing::FacePhoto;
using testing::FeatureChange;
using testing::InFaceOrNeck;
using testing::KnownFace;

struct Rendered {
  PixelImage whitened, plain;  // 美白 40 and 100
};

Rendered Render(const PixelImage& picture, WorkingScale& working, const PixelImage& mask, const SkinMask* skin) {
  Rendered out;
  RenderResultAtScale(out.whitened, picture, mask, working, ParametersFromSliders(0, 40, kContrastSlider.start), skin);
  RenderResultAtScale(out.plain, picture, mask, working, ParametersFromSliders(0, 100, kContrastSlider.start), skin);
  return out;
}

double ShareOnFaces(const Rendered& rendered, const std::vector<KnownFace>& faces) {
  double on = 0, all = 0;
  for (std::int32_t y = 0; y < rendered.plain.Height(); ++y)
    for (std::int32_t x = 0; x < rendered.plain.Width(); ++x) {
      const double change = Change(rendered.whitened, rendered.plain, x, y);
      all += change;
      if (change > 0 && InFaceOrNeck(faces, x + 0.5, y + 0.5)) on += change;
    }
  return all > 0 ? on / all : 0;
}

TEST(SkinMaskMeasures, OnEveryPhotoWithFaces) {
  FaceFinder finder(FaceModelFolder());
  std::vector<FacePhoto> photos = testing::FacePhotos();
  for (FacePhoto& photo : testing::SkinTonePhotos()) photos.push_back(std::move(photo));
  std::printf("%-20s %9s %9s %9s %12s %9s\n", "photo", "share all", "share", "cheeks", "features all", "features");
  for (const FacePhoto& photo : photos) {
    SCOPED_TRACE(photo.name);
    const std::vector<KnownFace> faces = testing::KnownFaces(photo, testing::FindFaces(finder, photo.picture));
    WorkingScale working;
    working.Prepare(photo.picture, ScaleMode::kAuto);
    const std::vector<PlacedEye> found = FindEyes(finder, photo.picture);
    ASSERT_EQ(found.size(), 2 * faces.size());
    PixelImage mask;
    mask.SetSize(photo.picture.Width(), photo.picture.Height());
    BuildMaskForEyes(mask, photo.picture, working, found, kPupilSlider.start);
    SkinMask skin;
    skin.Build(working, photo.picture, found);
    const Rendered whole = Render(photo.picture, working, mask, nullptr);
    const Rendered on_skin = Render(photo.picture, working, mask, &skin);
    // The least, over the faces, of the cheeks' change against the whole
    // picture's; the most of the features' change against the cheeks'.
    double cheeks = 1e9, features = 0, features_all = 0;
    for (const KnownFace& face : faces) {
      if (face.frame.distance < 20) continue;
      const double cheek = CheekChange(on_skin.whitened, on_skin.plain, face.frame);
      cheeks = std::min(cheeks, cheek / CheekChange(whole.whitened, whole.plain, face.frame));
      features = std::max(features, FeatureChange(on_skin.whitened, on_skin.plain, face) / cheek);
      features_all = std::max(features_all, FeatureChange(whole.whitened, whole.plain, face) /
                                                CheekChange(whole.whitened, whole.plain, face.frame));
    }
    const double share = ShareOnFaces(on_skin, faces);
    std::printf("%-20s %9.3f %9.3f %9.3f %12.3f %9.3f\n", photo.name.c_str(), ShareOnFaces(whole, faces), share, cheeks,
                features_all, features);
    EXPECT_GE(share, 0.85);
    EXPECT_GE(cheeks, 0.7);
    EXPECT_LE(features, 1.0 / 3);
  }
}

}  // namespace
}  // namespace quorvel
