#pragma once
// The retouching of one picture after another, for the window and the
// command line alike: a picture opened (decoded once, its reduced copies
// made from that decode), its eyes found or taken, its masks built, the
// result rendered, saved.
//
// The window opens a picture (Open), renders it again as its controls move
// (Apply) and saves the result it shows (SaveResult). The command line
// retouches a file into another (RetouchFile): with the picture held whole
// as the window holds it, retouched where it lies, or band by band without
// ever holding it, whichever the files and settings allow; each way writes
// the same bytes. Every way renders through RenderRows.
//
// Where new layers go:
// - what is built once per picture (from its reduced copies: the eyes
//   found and the skin mask of their faces) is made in BuildLoadLayers,
//   which every way of opening calls once the working copy is made;
// - what changes the rendered rows at render time is applied in
//   RenderRows, which renders every row of every way.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/pixel_image.h"
#include "faces/face_finder.h"
#include "imaging/render_result.h"
#include "imaging/roviv_bitmap.h"
#include "imaging/skin_smoothing.h"
#include "imaging/working_scale.h"
#include "retouch/eye_search_pool.h"
#include "retouch/retouch_settings.h"

namespace quorvel {

// Where and how RetouchFile writes its result.
struct RetouchOutput {
  std::string file_name;
  std::optional<std::string> mask_file;       // the mask used, written too
  std::optional<std::string> skin_mask_file;  // the skin mask of the whitening, written too
  int quality = 0;                            // 1..100 for a lossy format; 0: the format's default
  bool drop_location = false;                 // the photo's location left out of the file's metadata
  // Rows read, retouched and written at a time where the files allow it
  // (picture_rows.h); 0: the picture is held whole; none: about a mebibyte
  // of rows (BandRowsFor).
  std::optional<std::int32_t> band_rows;
  std::string root;  // see FileReplacement (core/file_io.h); empty: none
};

// Not for use by two threads at once; a batch gives each of its jobs a
// session, and the sessions of one job after another reuse its memory.
class RetouchSession {
 public:
  // eye_searches: the face finders this session looks for faces with,
  // shared with the sessions of a batch's other jobs; none: the session has
  // one of its own. Their models are read on first use.
  explicit RetouchSession(std::shared_ptr<EyeSearchPool> eye_searches = nullptr);
  ~RetouchSession();

  // Opens file_name, whole, and renders it with settings (the eyes are
  // looked for only when settings find faces). On failure the session
  // keeps the picture it had. An empty file opens as an empty picture.
  void Open(const std::string& file_name, const RetouchSettings& settings);
  // Renders the open picture again for settings, remaking only what they
  // changed: the working copy (scale), the eyes (found once per picture,
  // when first wanted) and the mask.
  void Apply(const RetouchSettings& settings);
  // Lets the picture and every buffer go.
  void Close();
  // Saves the result as file_name, at the options' quality and with or
  // without the location. Returns what the format left out.
  std::vector<std::string> SaveResult(const std::string& file_name, EncodeOptions options) const;

  // The open picture (24 bits), the retouching's weight and the result;
  // empty before Open. The objects stay the same for the session's life.
  PixelImage& Original() { return current_.original; }
  const PixelImage& Original() const { return current_.original; }
  TRovivBitmap& Mask() { return current_.mask; }
  const TRovivBitmap& Mask() const { return current_.mask; }
  TRovivBitmap& Result() { return current_.result; }
  const TRovivBitmap& Result() const { return current_.result; }
  // The skin the whitening and the smoothing go on (empty: none).
  const SkinMask& Skin() const { return current_.skin; }
  // The eyes found in the open picture, and whether they were looked for.
  const std::vector<PlacedEye>& FoundEyes() const { return current_.found_eyes; }
  bool EyesSearched() const { return current_.eyes_searched; }
  // The eyes the mask of settings is made around (none: the dark-spot mask).
  std::vector<PlacedEye> EyesInUse(const RetouchSettings& settings) const;
  // Why faces could not be looked for; empty while all is well.
  std::string EyeSearchProblem() const { return eye_searches_->Problem(); }
  // Starts reading the face models, so that the first search need not wait.
  void PrepareEyeSearch() { eye_searches_->Prepare(); }
  // Reads the face models from folder from the next search on.
  void UseFaceModels(const std::filesystem::path& folder);

  // Writes input, retouched with settings, into output (see the file's
  // comment for the ways). Failures are FileFailures naming their file.
  void RetouchFile(const std::string& input, const RetouchOutput& output, const RetouchSettings& settings);
  // Whether the last input's pixel data ended early: the output holds what
  // it had, the rest as the decoder filled it in.
  bool InputEndedEarly() const { return ended_early_; }
  // Whether the last input's pixel data went on after its last row: the
  // picture is whole, what followed was not decoded.
  bool InputHadDataAfterLastRow() const { return data_after_last_row_; }
  // What the last RetouchFile's outputs could not hold, each naming its file.
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  // A picture and everything made from it.
  struct OpenPicture {
    PixelImage original;
    // original as its decoder reduced it on the way (a JPEG's scaled inverse
    // DCT), when its file offers that: the reduced copies come from it.
    PixelImage decoded;
    ScaleMode scale = ScaleMode::kAuto;  // the mode working was prepared for
    WorkingScale working;
    std::vector<PlacedEye> found_eyes;
    bool eyes_searched = false;
    TRovivBitmap mask;
    TRovivBitmap result;
    // What mask was built from, so that Apply rebuilds it only when that
    // changes; none: nothing yet.
    struct MaskSource {
      bool whole;
      int pupil;
      std::vector<PlacedEye> eyes;
    };
    std::optional<MaskSource> mask_source;
    SkinMask skin;
    // The eyes skin was made from; none: nothing yet.
    std::optional<std::vector<PlacedEye>> skin_eyes;
    // The copy the faces are looked for in and the smoothing computed on,
    // when it is not original or decoded itself (see DetailCopy).
    PixelImage detail;
    bool detail_made = false;
    SkinSmoothing smoothing;
    // The eyes smoothing was made for; none: nothing yet.
    std::optional<std::vector<PlacedEye>> smoothing_eyes;
  };
  // Why a picture is loaded: to be shown (an empty file is an empty
  // picture, the reduced copies are kept for later changes of the settings)
  // or to be written (an empty file is refused, the reduced copies are made
  // only for what settings need and let go once used, failures name the file).
  enum class LoadFor { kShowing, kWriting };

  // Decodes file_name into picture, with its reduced copies and the layers
  // built once per picture.
  void Load(OpenPicture& picture, const std::string& file_name, const RetouchSettings& settings, LoadFor purpose);
  // The layers made once per picture from its reduced copies, for every way
  // of opening: find runs the face finder on them when settings want the
  // eyes found. New per-picture layers (a skin mask at a reduced scale,
  // say) are built here, beside the eyes.
  void BuildLoadLayers(OpenPicture& picture, const RetouchSettings& settings,
                       const std::function<std::vector<PlacedEye>(EyeSearch&)>& find);
  // picture's eyes looked for with find, once.
  void SearchEyes(OpenPicture& picture, const std::function<std::vector<PlacedEye>(EyeSearch&)>& find);
  std::vector<PlacedEye> EyesInUse(const OpenPicture& picture, const RetouchSettings& settings) const;
  // picture.mask for settings: the eye mask, or full weight for the whole picture.
  void BuildMask(OpenPicture& picture, const RetouchSettings& settings);
  // picture.skin for settings, made again only when the eyes it is made
  // from changed: the skin of the faces of the eyes in use, or none when
  // the whitening goes over the whole picture and nothing is smoothed.
  void BuildSkin(OpenPicture& picture, const RetouchSettings& settings);
  // picture.smoothing for settings when they smooth, made again only when
  // the eyes it is made for changed (after BuildSkin).
  void BuildSmoothing(OpenPicture& picture, const RetouchSettings& settings);
  // The detail copy of picture (the faces' copy, DetailSizeFor): original or
  // decoded itself when of that size, else picture.detail, reduced once.
  const PixelImage& DetailCopy(OpenPicture& picture);
  // The faces' eyes found in picture's detail copy (made once for the
  // faces and the smoothing alike).
  std::vector<PlacedEye> FindInDetailCopy(OpenPicture& picture, EyeSearch& search);
  // The rendering of settings for picture, for RenderRows.
  void PrepareRendering(OpenPicture& picture, const RetouchSettings& settings);
  // Renders rows first .. end - 1, the one rendering of every way: original,
  // weight and out point at row first of their bands, 3 x width bytes a
  // row. At the working scale out may be original itself; at the picture's
  // own size original must be the whole picture's rows (the shading reads
  // their neighbours). Layers applied at render time go here, after the
  // shading and the curves.
  void RenderRows(std::int32_t first, std::int32_t end, const std::uint8_t* original, const std::uint8_t* weight,
                  std::uint8_t* out) const;
  // picture.result rendered whole from picture.original and picture.mask.
  void Render(OpenPicture& picture, const RetouchSettings& settings);
  // picture.original retouched where it lies, the mask made a band at a
  // time beside it (working scale only).
  void RenderInPlace(OpenPicture& picture, const RetouchSettings& settings);
  // RetouchFile band by band when the files and settings allow it; false
  // (and nothing written) when they do not.
  bool RetouchInBands(const std::string& input, const RetouchOutput& output, const RetouchSettings& settings);

  std::shared_ptr<EyeSearchPool> eye_searches_;
  OpenPicture current_;
  // The picture before, kept for the next Open to build into (its memory is
  // reused rather than asked of the system again); its contents mean nothing.
  OpenPicture spare_;
  std::optional<ScaledRendering> scaled_rendering_;
  std::optional<NativeRendering> native_rendering_;
  // The smoothing RenderRows adds, and its strength; null: none.
  const SkinSmoothing* smoothing_ = nullptr;
  const SkinMask* smoothing_skin_ = nullptr;
  int smooth_strength_ = 0;
  bool ended_early_ = false;
  bool data_after_last_row_ = false;
  std::vector<std::string> warnings_;
  std::array<PixelImage, 2> band_in_;       // one read while the other is used
  std::array<PixelImage, 2> band_reduced_;  // the same for rows the decoder reduced
  PixelImage band_mask_;
  std::array<PixelImage, 2> band_out_;  // one rendered while the other is encoded
};

}  // namespace quorvel
