#include "retouch/retouch_session.h"

#include <cstring>
#include <utility>

#include "core/interface_text.h"
#include "core/platform_error.h"
#include "formats/picture_files.h"
#include "formats/picture_rows.h"
#include "imaging/parallel_rows.h"
#include "retouch/file_failure.h"
#include "retouch/picture_bands.h"

namespace quorvel {

namespace {

// What a decoder's reduction must keep for the reduced copies: the faces'
// detail copy, larger than the working copy.
ReducedSizeLimit ReducedCopiesLimit(std::int32_t width, std::int32_t height) {
  const WorkingSize detail = DetailSizeFor(width, height);
  return {detail.width, detail.height};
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

// The reduced copies made from rows as they are read, band_rows at a time
// into buffers: the working copy (working_size; none: not wanted) and the
// faces' detail copy (detail_size; none: not wanted; the rows themselves
// when they are no larger), side by side on two workers.
void ReduceRows(PictureRowReader& rows, const std::string& file_name, std::int32_t band_rows,
                std::array<PixelImage, 2>& buffers, std::optional<WorkingSize> working_size,
                std::optional<WorkingSize> detail_size, PixelImage& working, PixelImage& detail) {
  const std::int32_t width = rows.Width(), height = rows.Height();
  const std::ptrdiff_t stride = std::ptrdiff_t{3} * width;
  std::optional<RowByRowReduction> working_reduction, detail_reduction;
  if (working_size) {
    working.SetSizeForOverwrite(working_size->width, working_size->height);
    working_reduction.emplace(working, width, height);
  }
  const bool detail_is_rows = detail_size && detail_size->width == width && detail_size->height == height;
  if (detail_size) {
    detail.SetSizeForOverwrite(detail_size->width, detail_size->height);
    if (!detail_is_rows) detail_reduction.emplace(detail, width, height);
  }
  ReadBands(rows, file_name, band_rows, false, buffers,
            [&](std::int32_t first, std::int32_t count, const PixelImage& band) {
              RunOnWorkers(working_size && detail_size ? 2 : 1, [&](std::int64_t copy) {
                if (working_size && copy == 0)
                  working_reduction->AddRows(band.Data(), count);
                else if (detail_reduction)
                  detail_reduction->AddRows(band.Data(), count);
                else if (detail_is_rows)
                  std::memcpy(detail.Data() + first * stride, band.Data(), static_cast<std::size_t>(count * stride));
              });
            });
}

// Rows of a band: a picture band_rows high (the last band may use fewer).
void SizeBand(PixelImage& band, std::int32_t width, std::int32_t rows) {
  if (band.Width() != width || band.Height() != rows) band.SetSizeForOverwrite(width, rows);
}

}  // namespace

RetouchSession::RetouchSession(std::shared_ptr<EyeSearchPool> eye_searches)
    : eye_searches_(eye_searches ? std::move(eye_searches) : std::make_shared<EyeSearchPool>()) {}

RetouchSession::~RetouchSession() = default;

void RetouchSession::UseFaceModels(const std::filesystem::path& folder) {
  eye_searches_ = std::make_shared<EyeSearchPool>(1, folder);
}

std::vector<PlacedEye> RetouchSession::EyesInUse(const RetouchSettings& settings) const {
  return EyesInUse(current_, settings);
}

std::vector<PlacedEye> RetouchSession::EyesInUse(const OpenPicture& picture, const RetouchSettings& settings) const {
  if (settings.eyes == EyeMode::kSpots) return {};
  if (!settings.given_eyes) return picture.found_eyes;
  std::vector<PlacedEye> eyes = *settings.given_eyes;
  SizeUnsizedEyes(eyes, picture.working.FullWidth(), picture.working.FullHeight());
  return eyes;
}

// ---- Opening

void RetouchSession::Load(OpenPicture& picture, const std::string& file_name, const RetouchSettings& settings,
                          LoadFor purpose) {
  const bool showing = purpose == LoadFor::kShowing;
  const auto naming = [&](const std::function<void()>& work) {
    if (showing)
      work();  // the window names the file in its error box
    else
      NamingTheFile(file_name, work);
  };
  // The reduced copies come from the decoder's own reduction where the file
  // offers one; it is decoded beside the picture (or after it, when no
  // worker is free).
  picture.decoded = PixelImage();
  // Written, not shown, the copies are reduced from the reduced rows as they
  // are decoded (the reduced picture is never held), when the file gives
  // them; they are then those of the bands. The full size is the one the
  // reduction is asked for.
  std::int32_t full_width = 0, full_height = 0;
  PixelImage working_copy, detail_copy;
  bool copies_from_rows = false;
  const bool wants_working = settings.scale == ScaleMode::kAuto,
             wants_detail = FindsFaces(settings) || SmoothsSkin(settings);
  const auto reduce_rows = [&] {
    try {
      std::unique_ptr<PictureRowReader> rows =
          OpenReducedPictureRows(file_name, [&](std::int32_t width, std::int32_t height) {
            full_width = width;
            full_height = height;
            return ReducedCopiesLimit(width, height);
          });
      const WorkingSize working_size = WorkingSizeFor(full_width, full_height, ScaleMode::kAuto);
      if (!rows || (working_size.width == full_width && working_size.height == full_height)) return false;
      ReduceRows(*rows, file_name, BandRowsFor(rows->Width()), band_reduced_,
                 wants_working ? std::optional<WorkingSize>(working_size) : std::nullopt,
                 wants_detail ? std::optional<WorkingSize>(DetailSizeFor(full_width, full_height)) : std::nullopt,
                 working_copy, detail_copy);
      return true;
    } catch (const FileFailure&) {
      return false;  // as a reduced decode that fails: the copies are made from the picture
    } catch (const PlatformError&) {
      return false;
    }
  };
  std::optional<BackgroundWork> reduced;
  if (showing || wants_working || wants_detail)
    reduced.emplace([&] {
      if (!showing) copies_from_rows = reduce_rows();
      if (!copies_from_rows) LoadReducedPictureFile(picture.decoded, file_name, ReducedCopiesLimit);
    });
  if (showing)
    LoadPictureFile(picture.original, file_name);
  else
    LoadPictureNamingFailures(picture.original, file_name);
  picture.original.ConvertTo24Bits();
  ended_early_ = picture.original.Facts().ended_early;
  data_after_last_row_ = picture.original.Facts().data_after_last_row;
  if (reduced) naming([&] { reduced->Wait(); });
  // A file changed between the two decodes: its copies come from the picture.
  if (copies_from_rows && (full_width != picture.original.Width() || full_height != picture.original.Height()))
    copies_from_rows = false;
  picture.scale = settings.scale;
  if (copies_from_rows && wants_working)
    picture.working.PrepareFromReduced(std::move(working_copy), full_width, full_height);
  else
    picture.working.Prepare(picture.original, settings.scale, picture.decoded);
  picture.found_eyes.clear();
  picture.eyes_searched = false;
  picture.mask_source.reset();
  picture.detail_made = false;
  if (copies_from_rows && wants_detail) {  // the rows' detail copy serves the faces and the smoothing
    picture.detail = std::move(detail_copy);
    picture.detail_made = true;
  }
  BuildLoadLayers(picture, settings, [&](EyeSearch& search) { return FindInDetailCopy(picture, search); });
  if (!showing) {  // used: their memory goes back before the rendering
    picture.decoded = PixelImage();
    picture.detail = PixelImage();
    picture.detail_made = false;
  }
}

void RetouchSession::BuildLoadLayers(OpenPicture& picture, const RetouchSettings& settings,
                                     const std::function<std::vector<PlacedEye>(EyeSearch&)>& find) {
  if (FindsFaces(settings)) SearchEyes(picture, find);
  picture.skin_eyes.reset();
  picture.smoothing_eyes.reset();
  BuildSkin(picture, settings);
  BuildSmoothing(picture, settings);
}

void RetouchSession::BuildSkin(OpenPicture& picture, const RetouchSettings& settings) {
  const std::vector<PlacedEye> eyes =
      WhitensSkin(settings) || SmoothsSkin(settings) ? EyesInUse(picture, settings) : std::vector<PlacedEye>{};
  if (picture.skin_eyes && SameEyes(*picture.skin_eyes, eyes)) return;
  picture.skin.Build(picture.working, picture.original, eyes);
  picture.skin_eyes = eyes;
}

void RetouchSession::BuildSmoothing(OpenPicture& picture, const RetouchSettings& settings) {
  if (!SmoothsSkin(settings)) return;  // what was made is kept for when the slider comes back
  const std::vector<PlacedEye> eyes = EyesInUse(picture, settings);
  if (picture.smoothing_eyes && SameEyes(*picture.smoothing_eyes, eyes)) return;
  if (eyes.empty())
    picture.smoothing = SkinSmoothing();
  else
    picture.smoothing.Build(DetailCopy(picture), picture.working.FullWidth(), picture.working.FullHeight(), eyes,
                            picture.skin);
  picture.smoothing_eyes = eyes;
}

const PixelImage& RetouchSession::DetailCopy(OpenPicture& picture) {
  if (picture.detail_made) return picture.detail;
  const WorkingSize size = DetailSizeFor(picture.original.Width(), picture.original.Height());
  const PixelImage& source = ReductionSource(picture.original, picture.decoded, size);
  if (source.Width() == size.width && source.Height() == size.height) return source;
  if (picture.detail.Width() != size.width || picture.detail.Height() != size.height)
    picture.detail.SetSizeForOverwrite(size.width, size.height);
  ReduceByArea(picture.detail, source);
  picture.detail_made = true;
  return picture.detail;
}

std::vector<PlacedEye> RetouchSession::FindInDetailCopy(OpenPicture& picture, EyeSearch& search) {
  return search.FindInDetail(DetailCopy(picture), picture.original.Width(), picture.original.Height());
}

void RetouchSession::SearchEyes(OpenPicture& picture, const std::function<std::vector<PlacedEye>(EyeSearch&)>& find) {
  picture.found_eyes = eye_searches_->Search(find);
  picture.eyes_searched = true;
}

void RetouchSession::Open(const std::string& file_name, const RetouchSettings& settings) {
  // Everything is built in the spare and taken over only when all of it
  // worked, so an open that fails at any step leaves the picture as it was.
  OpenPicture& picture = spare_;
  Load(picture, file_name, settings, LoadFor::kShowing);
  picture.result.CopyFrom(picture.original);  // the file facts and metadata the save follows
  BuildMask(picture, settings);
  Render(picture, settings);
  std::swap(current_, spare_);
}

void RetouchSession::Apply(const RetouchSettings& settings) {
  OpenPicture& picture = current_;
  if (picture.scale != settings.scale) {
    picture.scale = settings.scale;
    picture.working.Prepare(picture.original, settings.scale, picture.decoded);
    picture.mask_source.reset();
    picture.skin_eyes.reset();
    picture.smoothing_eyes.reset();
  }
  // The eyes are looked for once per picture, when first wanted.
  if (settings.eyes == EyeMode::kFind && !settings.given_eyes && !picture.eyes_searched && !picture.original.Empty())
    SearchEyes(picture, [&](EyeSearch& search) { return FindInDetailCopy(picture, search); });
  const std::optional<OpenPicture::MaskSource>& made = picture.mask_source;
  const bool same_mask =
      made && made->whole == settings.whole &&
      (settings.whole || (made->pupil == settings.pupil && SameEyes(made->eyes, EyesInUse(picture, settings))));
  if (!same_mask) BuildMask(picture, settings);
  BuildSkin(picture, settings);
  BuildSmoothing(picture, settings);
  Render(picture, settings);
}

void RetouchSession::Close() {
  current_ = OpenPicture();
  spare_ = OpenPicture();
  scaled_rendering_.reset();
  native_rendering_.reset();
  band_in_ = {};
  band_reduced_ = {};
  band_mask_ = PixelImage();
  band_out_ = {};
}

std::vector<std::string> RetouchSession::SaveResult(const std::string& file_name, EncodeOptions options) const {
  std::vector<std::string> warnings;
  options.warnings = &warnings;
  SavePictureFile(current_.result, file_name, options);
  return warnings;
}

// ---- The mask and the rendering

void RetouchSession::BuildMask(OpenPicture& picture, const RetouchSettings& settings) {
  const PixelImage& original = picture.original;
  // Either mask writes every pixel: it needs only the size.
  if (picture.mask.Width() != original.Width() || picture.mask.Height() != original.Height())
    picture.mask.SetSize(original.Width(), original.Height());
  OpenPicture::MaskSource source{settings.whole, settings.pupil, {}};
  if (settings.whole) {
    FillGray(picture.mask, 255);
  } else {
    source.eyes = EyesInUse(picture, settings);
    BuildMaskForEyes(picture.mask, original, picture.working, source.eyes, settings.pupil);
  }
  picture.mask_source = std::move(source);
}

void RetouchSession::PrepareRendering(OpenPicture& picture, const RetouchSettings& settings) {
  const RenderParameters parameters = RenderParametersFor(settings);
  WorkingScale& working = picture.working;
  scaled_rendering_.reset();
  native_rendering_.reset();
  // The skin is made for the smoothing too: the whitening goes on it only when asked to.
  const SkinMask* whitened = WhitensSkin(settings) ? &picture.skin : nullptr;
  if (working.Reduced())
    scaled_rendering_.emplace(working, parameters, whitened);
  else
    native_rendering_.emplace(working.FullWidth(), working.FullHeight(), parameters, whitened);
  const bool smooths = SmoothsSkin(settings) && !picture.smoothing.Empty();
  smoothing_ = smooths ? &picture.smoothing : nullptr;
  smoothing_skin_ = &picture.skin;
  smooth_strength_ = settings.smooth;
}

void RetouchSession::RenderRows(std::int32_t first, std::int32_t end, const std::uint8_t* original,
                                const std::uint8_t* weight, std::uint8_t* out) const {
  if (scaled_rendering_)
    scaled_rendering_->RenderRows(first, end, original, weight, out);
  else
    native_rendering_->RenderRows(first, end, original, weight, out);
  if (smoothing_ != nullptr) smoothing_->SmoothRows(first, end, smooth_strength_, *smoothing_skin_, out);
}

void RetouchSession::Render(OpenPicture& picture, const RetouchSettings& settings) {
  picture.working.CheckMadeFor(picture.original);
  PrepareRenderResult(picture.result, picture.original, picture.mask);
  if (picture.original.Empty()) return;
  PrepareRendering(picture, settings);
  const std::ptrdiff_t stride = picture.original.Stride();
  ForEachRowBand(picture.original.Height(), picture.original.Width(), [&](std::int32_t first, std::int32_t end) {
    RenderRows(first, end, picture.original.Data() + first * stride, picture.mask.Data() + first * stride,
               picture.result.Data() + first * stride);
  });
}

// At the working scale every pixel of the result is made from the same
// pixel of the original: the original is retouched where it lies, the mask
// made a band at a time beside it. The same bytes as the rendering into a
// picture of its own.
void RetouchSession::RenderInPlace(OpenPicture& picture, const RetouchSettings& settings) {
  PixelImage& original = picture.original;
  const std::int32_t width = original.Width(), height = original.Height();
  std::optional<MaskRowsForEyes> mask_rows;
  if (!settings.whole) mask_rows.emplace(picture.working, EyesInUse(picture, settings), settings.pupil);
  PrepareRendering(picture, settings);
  const std::ptrdiff_t stride = original.Stride();
  const std::int32_t band_rows = BandRowsFor(width);
  ForEachRowBand(height, width, [&](std::int32_t first, std::int32_t end) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(std::min(band_rows, end - first) * stride));
    for (std::int32_t from = first; from < end; from += band_rows) {
      const std::int32_t to = std::min(end, from + band_rows);
      WriteMaskRows(mask_rows, from, to, stride, mask.data());
      std::uint8_t* rows = original.Data() + from * stride;
      RenderRows(from, to, rows, mask.data(), rows);
    }
  });
  // The original is the result now: nothing of it may be rendered again.
  picture.mask_source.reset();
}

// ---- Files

void RetouchSession::RetouchFile(const std::string& input, const RetouchOutput& output,
                                 const RetouchSettings& settings) {
  warnings_.clear();
  ended_early_ = false;
  data_after_last_row_ = false;
  if (FindsFaces(settings)) eye_searches_->Prepare();  // the models are read while the picture is
  const bool writes_masks = output.mask_file || output.skin_mask_file;
  if (!writes_masks && RetouchInBands(input, output, settings)) return;

  OpenPicture& picture = current_;
  Load(picture, input, settings, LoadFor::kWriting);
  EncodeOptions encode;
  encode.quality = output.quality;
  encode.drop_location = output.drop_location;
  if (!writes_masks && picture.working.Reduced()) {
    RenderInPlace(picture, settings);
    SavePictureNamingFailures(picture.original, output.file_name, encode, warnings_, output.root);
    return;
  }
  picture.result.CopyFrom(picture.original);  // the file facts and metadata the save follows
  BuildMask(picture, settings);
  Render(picture, settings);
  SavePictureNamingFailures(picture.result, output.file_name, encode, warnings_, output.root);
  // The masks as plain 24-bit pictures, whatever the input file was, and
  // without the photo's EXIF, XMP or profile.
  const auto save_mask = [&](PixelImage& mask, const std::string& file_name) {
    mask.SetFacts(FileFacts{});
    mask.SetMetadata(Metadata{});
    SavePictureNamingFailures(mask, file_name, encode, warnings_);
  };
  if (output.mask_file) save_mask(picture.mask, *output.mask_file);
  if (output.skin_mask_file) {
    picture.skin.WritePicture(picture.mask);  // the eye mask is written, and the picture opened anew next
    picture.mask_source.reset();
    save_mask(picture.mask, *output.skin_mask_file);
  }
}

// Two passes over the input, a band of rows at a time: the first makes the
// working-size copy (and the copy the faces are looked for in), the second
// decodes the rows again, renders them under the mask's rows and hands them
// to the encoder. Only the bands, the reduced copies and the encoder's own
// state are held. The same bytes as the whole-picture way.
bool RetouchSession::RetouchInBands(const std::string& input, const RetouchOutput& output,
                                    const RetouchSettings& settings) {
  if (output.band_rows == 0 || settings.scale != ScaleMode::kAuto) return false;
  std::unique_ptr<PictureRowReader> reader = OpenPictureRows(input);
  if (!reader) return false;
  const std::int32_t width = reader->Width(), height = reader->Height();
  const WorkingSize working_size = WorkingSizeFor(width, height, ScaleMode::kAuto);
  if (working_size.width == width && working_size.height == height) return false;
  // Five bands are held (two read, the mask's, two rendered: one encoded
  // while the next renders): for a picture of a few rows, about as much as
  // the picture itself.
  const std::int32_t band_rows = std::min(output.band_rows.value_or(BandRowsFor(width)), height);
  if (!BandsPay(band_rows, height)) return false;

  std::vector<std::string> left_out;
  EncodeOptions encode;
  encode.quality = output.quality;
  encode.drop_location = output.drop_location;
  const std::unique_ptr<PictureRowWriter> writer =
      CreateBandWriter(output.file_name, *reader, encode, left_out, output.root);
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
  const std::int32_t pass_1_width = pass_1.Width();
  const std::int32_t pass_1_band_rows = reduced_rows ? BandRowsFor(pass_1_width) : band_rows;
  PixelImage reduced, detail;
  const bool makes_detail = FindsFaces(settings) || SmoothsSkin(settings);  // both look at the detail copy
  ReduceRows(pass_1, input, pass_1_band_rows, reduced_rows ? band_reduced_ : band_in_, working_size,
             makes_detail ? std::optional<WorkingSize>(detail_size) : std::nullopt, reduced, detail);
  reader.reset();
  reduced_rows.reset();

  OpenPicture& picture = current_;
  picture.original = PixelImage();  // never held on this way
  picture.decoded = PixelImage();
  picture.scale = ScaleMode::kAuto;
  picture.working.PrepareFromReduced(std::move(reduced), width, height);
  picture.found_eyes.clear();
  picture.eyes_searched = false;
  picture.mask_source.reset();
  picture.detail = std::move(detail);
  picture.detail_made = true;
  BuildLoadLayers(picture, settings,
                  [&](EyeSearch& search) { return search.FindInDetail(picture.detail, width, height); });
  picture.detail = PixelImage();
  picture.detail_made = false;
  std::optional<MaskRowsForEyes> mask_rows;
  if (!settings.whole) mask_rows.emplace(picture.working, EyesInUse(picture, settings), settings.pupil);
  PrepareRendering(picture, settings);

  // Pass 2: decoded again, rendered and written band by band, in the order
  // the output file stores its rows.
  NamingTheFile(input, [&] {
    reader = OpenPictureRows(input);
    if (!reader || reader->Width() != width || reader->Height() != height)
      throw PlatformError(ErrorKind::kStreamReadError, "the file changed while it was read");
  });
  // Three bands in work at once: one decoded, one rendered, one encoded
  // (each band handed to the encoder on a worker while the next renders).
  SizeBand(band_mask_, width, band_rows);
  for (PixelImage& out : band_out_) SizeBand(out, width, band_rows);
  const std::ptrdiff_t stride = std::ptrdiff_t{3} * width;
  std::optional<BackgroundWork> writing;
  std::int32_t rendered = 0;
  ReadBands(*reader, input, band_rows, !writer->TopFirst(), band_in_,
            [&](std::int32_t first, std::int32_t count, const PixelImage& band) {
              PixelImage& out = band_out_[static_cast<std::size_t>(rendered++ % 2)];
              ForEachRowBand(count, width, [&](std::int32_t from, std::int32_t to) {
                std::uint8_t* mask = band_mask_.Data() + from * stride;
                WriteMaskRows(mask_rows, first + from, first + to, stride, mask);
                RenderRows(first + from, first + to, band.Data() + from * stride, mask, out.Data() + from * stride);
              });
              if (writing) writing->Wait();
              writing.emplace([&, first, count, rows = out.Data()] {
                NamingTheFile(output.file_name, [&] { writer->WriteRows(first, count, rows); });
              });
            });
  if (writing) writing->Wait();
  CommitBands(output.file_name, *writer);
  for (const std::string& warning : left_out) warnings_.push_back(PrintableFileName(output.file_name) + ": " + warning);
  ended_early_ = reader->Facts().ended_early;
  data_after_last_row_ = reader->Facts().data_after_last_row;
  return true;
}

}  // namespace quorvel
