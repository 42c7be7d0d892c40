#include "cli/retouch_picture.h"

#include <array>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>

#include "cli/commands.h"
#include "cli/picture_bands.h"
#include "core/interface_text.h"
#include "formats/picture_files.h"
#include "formats/picture_rows.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/parallel_rows.h"

namespace quorvel::cli {

namespace {

// The eyes the mask is made around: those given, or those found when the
// models could be read (the user is told once when they could not);
// none in spots mode. find runs the search.
std::vector<PlacedEye> EyesFor(std::int32_t width, std::int32_t height, const RetouchSettings& settings,
                               EyeSearch& search, const std::function<std::vector<PlacedEye>()>& find) {
  if (settings.eyes == EyeMode::kSpots) return {};
  std::vector<PlacedEye> eyes = settings.given_eyes;
  if (!eyes.empty()) {
    SizeUnsizedEyes(eyes, width, height);
    return eyes;
  }
  eyes = find();
  if (!search.Problem().empty()) {
    static std::once_flag told;
    std::call_once(told, [&] {
      PrintError(Arg(Translate("quorvel-cli", "警告: %1: 暗い点のマスクを使います"), search.Problem()));
    });
  }
  return eyes;
}

RenderParameters ParametersFor(const RetouchSettings& settings) {
  RenderParameters parameters = ParametersFromSliders(settings.shade, settings.whiten, settings.contrast);
  parameters.tone_curves = !settings.no_curves;
  return parameters;
}

// What a decoder's reduction must keep for the reduced copies: the faces'
// detail copy, larger than the working copy.
ReducedSizeLimit ReducedCopiesLimit(std::int32_t width, std::int32_t height) {
  const WorkingSize detail = DetailSizeFor(width, height);
  return {detail.width, detail.height};
}

// Eyes are wanted for the eye mask (the box checked) and for the skin the
// whitening goes on.
bool NeedsEyes(const RetouchSettings& settings) {
  return settings.eyes == EyeMode::kFind && (!settings.whole || WhitensSkin(settings));
}

bool FindsFaces(const RetouchSettings& settings) { return NeedsEyes(settings) && settings.given_eyes.empty(); }

// The eyes the skin mask is made from: none when the whitening goes over
// the whole picture.
std::vector<PlacedEye> SkinEyes(const RetouchSettings& settings, const std::vector<PlacedEye>& eyes) {
  return WhitensSkin(settings) ? eyes : std::vector<PlacedEye>{};
}

// Rows from .. to of the mask (3 x width bytes a row, at out): the eyes'
// mask, or full weight everywhere when there is none (the whole picture).
void WriteMaskRows(const std::optional<MaskRowsForEyes>& eye_mask, std::int32_t from, std::int32_t to,
                   std::ptrdiff_t stride, std::uint8_t* out) {
  if (eye_mask)
    eye_mask->Rows(from, to, out);
  else
    std::memset(out, 255, static_cast<std::size_t>((to - from) * stride));
}

// A mask written as a plain 24-bit picture, whatever the input file was,
// and without the photo's EXIF, XMP or profile.
void SaveMaskPicture(PixelImage& mask, const std::string& file, const EncodeOptions& encode) {
  mask.SetFacts(FileFacts{});
  mask.SetMetadata(Metadata{});
  SavePicture(mask, file, encode);
}

// Rows of a band: a picture band_rows high (the last band may use fewer).
void SizeBand(PixelImage& band, std::int32_t width, std::int32_t rows) {
  if (band.Width() != width || band.Height() != rows) band.SetSizeForOverwrite(width, rows);
}

}  // namespace

void PictureRetoucher::Retouch(const std::string& input, const std::string& output, const RetouchSettings& settings,
                               const MaskFiles& mask_files, const std::string& output_root) {
  if (FindsFaces(settings)) eye_search_.Prepare();  // the models are read while the picture is
  if (!mask_files.Any() && RetouchInBands(input, output, settings, output_root)) return;

  // The reduced copies come from the decoder's own reduction where the file
  // offers one, as in the window; it is decoded beside the picture (or after
  // it, when no thread can be had).
  std::future<PixelImage> reduced;
  if (settings.scale == ScaleMode::kAuto || FindsFaces(settings))
    reduced = std::async(std::launch::async | std::launch::deferred, [&input] {
      PixelImage decoded;
      LoadReducedPictureFile(decoded, input, ReducedCopiesLimit);
      return decoded;
    });
  LoadPicture(original_, input);
  original_.ConvertTo24Bits();
  ended_early_ = original_.Facts().ended_early;
  EncodeOptions encode;
  encode.quality = settings.quality.value_or(0);
  const PixelImage decoded = reduced.valid() ? reduced.get() : PixelImage();
  working_.Prepare(original_, settings.scale, decoded);
  if (!mask_files.Any() && working_.Reduced()) {
    RetouchInPlace(settings, decoded);
    SavePicture(original_, output, encode, output_root);
    return;
  }

  result_.CopyFrom(original_);  // the file facts and metadata the save follows
  // The window builds the eye mask on loading and again when the pupil
  // slider moves; unchecking the box then whitens the whole mask. Either
  // writes every pixel: the mask needs only the size.
  if (mask_.Width() != original_.Width() || mask_.Height() != original_.Height())
    mask_.SetSize(original_.Width(), original_.Height());
  std::vector<PlacedEye> eyes;
  if (NeedsEyes(settings))
    eyes = EyesFor(original_.Width(), original_.Height(), settings, eye_search_,
                   [&] { return eye_search_.Find(original_, decoded); });
  if (settings.whole)
    FillGray(mask_, 255);
  else
    BuildMaskForEyes(mask_, original_, working_, eyes, settings.pupil);
  skin_.Build(working_, original_, SkinEyes(settings, eyes));
  RenderResultAtScale(result_, original_, mask_, working_, ParametersFor(settings), &skin_);
  SavePicture(result_, output, encode, output_root);
  if (mask_files.eye) SaveMaskPicture(mask_, *mask_files.eye, encode);
  if (mask_files.skin) {
    skin_.WritePicture(mask_);
    SaveMaskPicture(mask_, *mask_files.skin, encode);
  }
}

// At the working scale every pixel of the result is made from the same
// pixel of the original: the original is retouched where it lies, the mask
// made a band at a time beside it. The same bytes as the rendering into a
// picture of its own.
void PictureRetoucher::RetouchInPlace(const RetouchSettings& settings, const PixelImage& decoded) {
  const std::int32_t width = original_.Width(), height = original_.Height();
  std::vector<PlacedEye> eyes;
  if (NeedsEyes(settings))
    eyes = EyesFor(width, height, settings, eye_search_, [&] { return eye_search_.Find(original_, decoded); });
  std::optional<MaskRowsForEyes> mask_rows;
  if (!settings.whole) mask_rows.emplace(working_, eyes, settings.pupil);
  skin_.Build(working_, original_, SkinEyes(settings, eyes));
  const ScaledRendering rendering(working_, ParametersFor(settings), &skin_);
  const std::ptrdiff_t stride = original_.Stride();
  const std::int32_t band_rows = BandRowsFor(width);
  ForEachRowBand(height, width, [&](std::int32_t first, std::int32_t end) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(std::min(band_rows, end - first) * stride));
    for (std::int32_t from = first; from < end; from += band_rows) {
      const std::int32_t to = std::min(end, from + band_rows);
      WriteMaskRows(mask_rows, from, to, stride, mask.data());
      std::uint8_t* rows = original_.Data() + from * stride;
      rendering.RenderRows(from, to, rows, mask.data(), rows);
    }
  });
}

// Two passes over the input, a band of rows at a time: the first makes the
// working-size copy (and the copy the faces are looked for in), the second
// decodes the rows again, renders them under the mask's rows and hands them
// to the encoder. Only the bands, the reduced copies and the encoder's own
// state are held. The same bytes as the whole-picture way.
bool PictureRetoucher::RetouchInBands(const std::string& input, const std::string& output,
                                      const RetouchSettings& settings, const std::string& output_root) {
  if (settings.band_rows == 0 || settings.scale != ScaleMode::kAuto) return false;
  std::unique_ptr<PictureRowReader> reader = OpenPictureRows(input);
  if (!reader) return false;
  const std::int32_t width = reader->Width(), height = reader->Height();
  const WorkingSize working_size = WorkingSizeFor(width, height, ScaleMode::kAuto);
  if (working_size.width == width && working_size.height == height) return false;
  // Four bands are held (two read, the mask's, the rendered one): for a
  // picture of a few rows, as much as the picture itself.
  const std::int32_t band_rows = std::min(settings.band_rows.value_or(BandRowsFor(width)), height);
  if (!BandsPay(band_rows, height)) return false;

  std::vector<std::string> warnings;
  EncodeOptions encode;
  encode.quality = settings.quality.value_or(0);
  const std::unique_ptr<PictureRowWriter> writer = CreateBandWriter(output, *reader, encode, warnings, output_root);
  if (!writer) return false;

  // Pass 1: the working-size copy, and the detail copy for the faces (the
  // rows themselves when they are no larger than that), from the rows as
  // the decoder reduces them where the file offers that, as in the window.
  const WorkingSize detail_size = DetailSizeFor(width, height);
  std::unique_ptr<PictureRowReader> reduced_rows;
  NamingTheFile(input, [&] { reduced_rows = OpenReducedPictureRows(input, ReducedCopiesLimit); });
  // Pass 2 opens the file again: the full-size reader is let go before the
  // reduced one reads (a progressive file's reader holds all its coefficients).
  if (reduced_rows) reader.reset();
  PictureRowReader& pass_1 = reduced_rows ? *reduced_rows : *reader;
  const std::int32_t pass_1_width = pass_1.Width(), pass_1_height = pass_1.Height();
  const std::int32_t pass_1_band_rows = reduced_rows ? BandRowsFor(pass_1_width) : band_rows;
  const std::ptrdiff_t pass_1_stride = std::ptrdiff_t{3} * pass_1_width;
  PixelImage reduced, detail;
  reduced.SetSizeForOverwrite(working_size.width, working_size.height);
  RowByRowReduction working_reduction(reduced, pass_1_width, pass_1_height);
  const bool finds_faces = FindsFaces(settings);
  const bool detail_is_rows = detail_size.width == pass_1_width && detail_size.height == pass_1_height;
  std::optional<RowByRowReduction> detail_reduction;
  if (finds_faces) {
    detail.SetSizeForOverwrite(detail_size.width, detail_size.height);
    if (!detail_is_rows) detail_reduction.emplace(detail, pass_1_width, pass_1_height);
  }
  ReadBands(pass_1, input, pass_1_band_rows, false, reduced_rows ? band_reduced_ : band_in_,
            [&](std::int32_t first, std::int32_t count, const PixelImage& band) {
              working_reduction.AddRows(band.Data(), count);
              if (detail_reduction)
                detail_reduction->AddRows(band.Data(), count);
              else if (finds_faces)
                std::memcpy(detail.Data() + first * pass_1_stride, band.Data(),
                            static_cast<std::size_t>(count * pass_1_stride));
            });
  reader.reset();
  reduced_rows.reset();

  std::vector<PlacedEye> eyes;
  if (NeedsEyes(settings))
    eyes = EyesFor(width, height, settings, eye_search_, [&] { return eye_search_.FindInDetail(detail, width, height); });
  detail = PixelImage();
  working_.PrepareFromReduced(std::move(reduced), width, height);
  std::optional<MaskRowsForEyes> mask_rows;
  if (!settings.whole) mask_rows.emplace(working_, eyes, settings.pupil);
  skin_.Build(working_, PixelImage(), SkinEyes(settings, eyes));
  const ScaledRendering rendering(working_, ParametersFor(settings), &skin_);

  // Pass 2: decoded again, rendered and written band by band, in the order
  // the output file stores its rows.
  NamingTheFile(input, [&] {
    reader = OpenPictureRows(input);
    if (!reader || reader->Width() != width || reader->Height() != height)
      throw PlatformError(ErrorKind::kStreamReadError, "the file changed while it was read");
  });
  SizeBand(band_mask_, width, band_rows);
  SizeBand(band_out_, width, band_rows);
  const std::ptrdiff_t stride = std::ptrdiff_t{3} * width;
  ReadBands(*reader, input, band_rows, !writer->TopFirst(), band_in_,
            [&](std::int32_t first, std::int32_t count, const PixelImage& band) {
              ForEachRowBand(count, width, [&](std::int32_t from, std::int32_t to) {
                std::uint8_t* mask = band_mask_.Data() + from * stride;
                WriteMaskRows(mask_rows, first + from, first + to, stride, mask);
                rendering.RenderRows(first + from, first + to, band.Data() + from * stride, mask,
                                     band_out_.Data() + from * stride);
              });
              NamingTheFile(output, [&] { writer->WriteRows(first, count, band_out_.Data()); });
            });
  CommitBands(output, *writer, warnings);
  ended_early_ = reader->Facts().ended_early;
  return true;
}

}  // namespace quorvel::cli
