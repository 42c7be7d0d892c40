#pragma once
// 美肌: the skin evened and its texture kept. Each face's skin is split
// into three scales measured in its eye distance D (never in pixels, so the
// look is the same at any resolution): the finest detail below about
// 0.011 D (pores, grain), kept as it is; the middle band where blemishes,
// spots and blotches lie, replaced by the coarse tone around it; the
// coarse tone itself, kept. Both smoothings average the skin alone (each
// pixel counts by its skin weight), so eyes, brows, lips, hair and the
// background never bleed into the skin, and the coarse tone keeps strong
// edges inside the skin (nostrils, folds, the jaw's shadow) where they are:
// cells far in luminance from the skin around count less in it and keep
// their own value.
//
// What a face's skin would change by at full strength is computed once per
// picture (and when its eyes change), on the face's crop of the detail copy
// (the photo reduced to at most kDetailLongerSide pixels, where the finder
// looked for the faces), and kept; rendering only adds strength times that
// change, enlarged bilinearly, under the skin weight.

#include <cstdint>
#include <vector>

#include "core/pixel_image.h"
#include "imaging/eye_regions.h"
#include "imaging/skin_mask.h"

namespace quorvel {

class SkinSmoothing {
 public:
  // The change of the faces of eyes in a full_width x full_height photo,
  // computed on detail (the photo itself or an area reduction of it) under
  // skin (built for the same eyes). No face or an empty skin: nothing.
  void Build(const PixelImage& detail, std::int32_t full_width, std::int32_t full_height,
             const std::vector<PlacedEye>& eyes, const SkinMask& skin);

  bool Empty() const { return faces_.empty(); }

  // Adds strength (0..100) percent of the change, times skin's weight, to
  // full-size rows first .. end - 1 (3 x full width bytes a row from rows,
  // of the row first); pixels of weight 0, and every pixel at strength 0,
  // are left exactly as they were.
  void SmoothRows(std::int32_t first, std::int32_t end, int strength, const SkinMask& skin, std::uint8_t* rows) const;

 private:
  // Where a full-size column lies on a face's cells: between cell left and
  // the next, across (0..1) of the way.
  struct Cell {
    std::int32_t left;
    float across;
  };
  // One face's change: on cells of step x step pixels of a crop of the
  // detail copy from (left, top), width x height cells, four floats a cell
  // (the change of blue, green and red, and the skin's weight around).
  struct FaceChange {
    std::int32_t left = 0, top = 0, step = 1, width = 0, height = 0;
    std::int32_t first_column = 0, end_column = 0;  // the full-size columns it covers
    std::vector<Cell> columns;                      // one for each of them
    std::vector<float> change;
  };

  // The change of faces[index] (none: width 0), for Build.
  FaceChange ChangeOfFace(const PixelImage& detail, const std::vector<FaceFrame>& faces, std::int32_t index,
                          const SkinMask& skin) const;
  // SmoothRows for row y, its skin weights at skin_weights (full width bytes).
  void SmoothRow(std::int32_t y, int strength, const std::uint8_t* skin_weights, std::uint8_t* row) const;

  std::int32_t full_width_ = 0, full_height_ = 0;
  std::int32_t detail_width_ = 0, detail_height_ = 0;
  std::vector<FaceChange> faces_;
};

}  // namespace quorvel
