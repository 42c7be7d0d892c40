#pragma once
// Faces and their eyes, found by the BlazeFace network (OpenCV's DNN module
// running the ONNX models kept in models/blazeface): the 128-pixel "front"
// model looks over the whole picture first (a portrait's face is found
// there, and at the squares at the ends of a longer picture for a second
// person beside it), the 256-pixel "back" model then when it found no large face, and
// the front model again at a crop around each face found, turned upright,
// to confirm it and for closer eye points; eye points that drifted off the
// iris are moved onto it (iris_centring.h).

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/pixel_image.h"
#include "imaging/eye_regions.h"
#include "imaging/working_scale.h"

namespace quorvel {

// The model files could not be read; the message names the file and says why.
class FaceModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FoundFace {
  float score = 0;  // the network's confidence, 0..1
  // The face's box and its two eyes (the picture's left one first), in
  // pixels of the picture searched.
  float centre_x = 0, centre_y = 0, width = 0, height = 0;
  float left_eye_x = 0, left_eye_y = 0, right_eye_x = 0, right_eye_y = 0;
  float mouth_x = 0, mouth_y = 0;  // the mouth's centre
  float roll = 0;                  // the eye line's angle in the picture, radians (y down)
  // Seen from the side: left_eye is its one visible eye (right_eye the
  // network's guess at the hidden one), and profile_eye_distance the eye
  // distance the face would have seen from the front.
  bool profile = false;
  float profile_eye_distance = 0;
};

inline constexpr char kFaceModelWhole[] = "face_detection_back_256x256_barracuda.onnx";
inline constexpr char kFaceModelClose[] = "face_detection_front_128x128_barracuda.onnx";

// Where the models are: beside the installed program
// (<program folder>/../share/quorvel/models/blazeface) when that folder
// holds them, otherwise the source tree's models/blazeface (a build tree).
std::filesystem::path FaceModelFolder();

// The version of the OpenCV the finder runs on ("4.6.0"), for the version box.
std::string FaceFinderLibraryVersion();

class FaceFinder {
 public:
  // Reads both models from folder. Throws FaceModelError.
  explicit FaceFinder(const std::filesystem::path& folder);
  ~FaceFinder();
  FaceFinder(FaceFinder&&) noexcept;
  FaceFinder& operator=(FaceFinder&&) noexcept;

  // The faces in picture, in its pixels: looked for in overview (picture
  // itself, or reduced; turned by 90 degrees either way when nothing else
  // is found), looked at closely in picture. The same pictures
  // always give the same faces (OpenCV runs on one thread here).
  std::vector<FoundFace> Find(const PixelImage& picture, const PixelImage& overview);

 private:
  struct Networks;
  std::unique_ptr<Networks> networks_;
};

// The finding both programs run on a loaded picture, whatever the scale
// mode: faces looked for in an overview of at most kOverviewLongerSide
// pixels, looked at closely in the detail copy, and each face's two eyes
// placed in the original's coordinates, sized from their distance.
// decoded, when not empty, is the original as its decoder reduced it on the
// way (a JPEG's scaled inverse DCT), no smaller than the detail copy: the
// detail copy is then made from it.
std::vector<PlacedEye> FindEyes(FaceFinder& finder, const PixelImage& original, const PixelImage& decoded = {});

// How many faces the eyes FindEyes gives come from: a face seen from the
// front gives two eyes in a row sized by the distance between them, one
// seen from the side a single eye.
std::size_t CountFaces(const std::vector<PlacedEye>& found);

// The close look needs no more than the 128-pixel crop of a face: a picture
// larger than kDetailLongerSide is looked at in its area reduction to that
// size (ReduceByArea), which the command line makes without ever holding
// the photo whole.
inline constexpr std::int32_t kDetailLongerSide = 2048;
// The detail copy's size: ReducedSize(width, height, kDetailLongerSide).
WorkingSize DetailSizeFor(std::int32_t width, std::int32_t height);
// FindEyes given the detail copy of a full_width x full_height picture.
std::vector<PlacedEye> FindEyesInDetail(FaceFinder& finder, const PixelImage& detail, std::int32_t full_width,
                                        std::int32_t full_height);

// The overview of a larger picture: every step-th pixel block (step the
// smallest whole number that brings the longer side within the limit),
// each block's middle 2 x 2 pixels averaged. The whole-picture pass sees
// 256 pixels, so this needs no more than a light filter, and reading only
// these pixels keeps a 24-megapixel overview at a millisecond or two where
// an area reduction takes some 50.
inline constexpr std::int32_t kOverviewLongerSide = 1024;
void MakeOverview(PixelImage& overview, const PixelImage& original);

// A finder loaded on first use, or beforehand by Prepare. When the models
// cannot be read, Find gives no eyes and Problem() says why (empty while
// all is well).
class EyeSearch {
 public:
  EyeSearch();
  explicit EyeSearch(std::filesystem::path model_folder);
  ~EyeSearch();
  EyeSearch(EyeSearch&&) noexcept;
  EyeSearch& operator=(EyeSearch&&) noexcept;

  // Starts reading the models on a thread of their own, so that the first
  // Find need not wait for them (reading them costs more than a finding):
  // the window calls it as it opens, the command line before it decodes.
  void Prepare();
  std::vector<PlacedEye> Find(const PixelImage& original, const PixelImage& decoded = {});
  // FindEyesInDetail.
  std::vector<PlacedEye> FindInDetail(const PixelImage& detail, std::int32_t full_width, std::int32_t full_height);
  const std::string& Problem() const { return problem_; }

 private:
  // The finder from Prepare's thread, or read now.
  void TakeFinder();
  // find run with the finder, when there is one.
  std::vector<PlacedEye> Search(const std::function<std::vector<PlacedEye>(FaceFinder&)>& find);

  std::filesystem::path model_folder_;
  std::future<std::unique_ptr<FaceFinder>> preparing_;
  std::unique_ptr<FaceFinder> finder_;
  std::string problem_;
  bool tried_ = false;
};

}  // namespace quorvel
