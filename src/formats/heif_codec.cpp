// HEIC (HEVC) and AVIF (AV1) through libheif: the primary image is decoded
// to RGB (planes for 8 bits without alpha, interleaved otherwise), with the
// container's crop, rotation and mirroring applied, and copied into the
// blue, green, red rows; HEVC on every core (hevc_decoder.h). EXIF and XMP
// are metadata items of the image, the ICC profile its colour property.

#include <libheif/heif.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/platform_error.h"
#include "formats/colour_profile.h"
#include "formats/decode_budget.h"
#include "formats/hevc_decoder.h"
#include "formats/location_metadata.h"
#include "formats/photo_codecs.h"
#include "formats/picture_formats.h"
#include "formats/sample_bits.h"

namespace quorvel {
namespace {

// AV1 frames may be up to 65536 pixels a side, but the AVIF readers (dav1d's
// default frame-size limit, libavif, browsers) refuse more than 32768: a
// larger file would be written for nobody.
constexpr int kMaxAvifSide = 32768;

// Encoder speeds. x265's ultrafast: a 24-megapixel photo in under 3 s on two
// cores, where medium took 11 s and the presets between it and ultrafast
// saved little (most of x265's time goes into analysis they all keep). aom
// speed 8 instead of 6: less than half the time, for files up to a fifth
// larger at the same setting.
constexpr const char* kHevcPreset = "ultrafast";
constexpr int kAv1Speed = 8;

struct HeifDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
  void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
  void operator()(const heif_image* image) const { heif_image_release(image); }
  void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
  void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};
template <typename T>
using HeifPtr = std::unique_ptr<T, HeifDeleter>;

// libheif registers its codecs once per process, and ours beside them.
void InitialiseHeif() {
  static std::once_flag once;
  std::call_once(once, [] {
    heif_init(nullptr);
    heif_register_decoder_plugin(&ParallelHevcDecoder());
  });
}

void ThrowIfDecodeFailed(const heif_error& error) {
  if (error.code != heif_error_Ok)
    throw PlatformError(ErrorKind::kInvalidBitmap, std::string("HEIF: ") + error.message);
}

void ThrowIfEncodeFailed(const heif_error& error) {
  if (error.code != heif_error_Ok)
    throw PlatformError(ErrorKind::kStreamWriteError, std::string("HEIF: ") + error.message);
}

// AVIF files carry the "avif" brand, as the main brand or, beside the
// general "mif1", among the compatible ones; everything else libheif reads
// is HEIC.
PictureFormat HeifFlavour(std::span<const std::uint8_t> bytes) {
  const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
  if (size < 12) return PictureFormat::kHeif;
  const heif_brand2 main = heif_read_main_brand(bytes.data(), size);
  if (main == heif_fourcc_to_brand("avif") || main == heif_fourcc_to_brand("avis")) return PictureFormat::kAvif;
  if ((main == heif_fourcc_to_brand("mif1") || main == heif_fourcc_to_brand("msf1")) &&
      heif_has_compatible_brand(bytes.data(), size, "avif") == 1)
    return PictureFormat::kAvif;
  return PictureFormat::kHeif;
}

// The container's boxes, read just far enough to find the canvas of a
// derived primary image. libheif sizes a grid or overlay picture by the
// canvas its item data gives, not by the declared size checked against the
// pixel limit, so a small file could make it allocate gigabytes.
class BoxReader {
 public:
  explicit BoxReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool Has(std::size_t count) const { return bytes_.size() - position_ >= count; }
  std::uint64_t Read(std::size_t count) {  // big-endian, count <= 8 and checked with Has
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes_[position_++];
    return value;
  }
  void Skip(std::size_t count) { position_ += count; }
  std::span<const std::uint8_t> Rest() const { return bytes_.subspan(position_); }

  // The payload of the first box of this type at this level, or nothing.
  std::optional<std::span<const std::uint8_t>> FindBox(const char (&type)[5]) const {
    std::size_t at = 0;
    while (bytes_.size() - at >= 8) {
      BoxReader header(bytes_.subspan(at));
      std::uint64_t size = header.Read(4);
      const std::uint64_t name = header.Read(4);
      std::size_t header_size = 8;
      if (size == 1) {
        if (!header.Has(8)) return std::nullopt;
        size = header.Read(8);
        header_size = 16;
      } else if (size == 0) {
        size = bytes_.size() - at;
      }
      if (size < header_size || size > bytes_.size() - at) return std::nullopt;
      if (name == FourCc(type)) return bytes_.subspan(at + header_size, static_cast<std::size_t>(size) - header_size);
      at += static_cast<std::size_t>(size);
    }
    return std::nullopt;
  }

  static std::uint64_t FourCc(const char (&type)[5]) {
    return std::uint64_t{static_cast<std::uint8_t>(type[0])} << 24 |
           std::uint64_t{static_cast<std::uint8_t>(type[1])} << 16 |
           std::uint64_t{static_cast<std::uint8_t>(type[2])} << 8 | static_cast<std::uint8_t>(type[3]);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Width times height of the primary image's canvas when it is a grid or an
// overlay ("grid", "iovl" item data), else nothing. Malformed structures
// also give nothing: libheif then refuses the file itself.
std::optional<std::int64_t> DerivedCanvasPixels(std::span<const std::uint8_t> file) {
  const auto meta_box = BoxReader(file).FindBox("meta");
  if (!meta_box || meta_box->size() < 4) return std::nullopt;
  const BoxReader meta(meta_box->subspan(4));  // after version and flags

  const auto pitm_box = meta.FindBox("pitm");
  if (!pitm_box) return std::nullopt;
  BoxReader pitm(*pitm_box);
  if (!pitm.Has(4)) return std::nullopt;
  const std::size_t id_size = pitm.Read(1) == 0 ? 2 : 4;
  pitm.Skip(3);
  if (!pitm.Has(id_size)) return std::nullopt;
  const std::uint64_t primary = pitm.Read(id_size);

  // The primary item's type, from its item info entry (version 2 or 3).
  const auto iinf_box = meta.FindBox("iinf");
  if (!iinf_box || iinf_box->size() < 4) return std::nullopt;
  const std::size_t count_size = (*iinf_box)[0] == 0 ? 2 : 4;
  if (iinf_box->size() < 4 + count_size) return std::nullopt;
  std::span<const std::uint8_t> entries = iinf_box->subspan(4 + count_size);
  std::uint64_t type = 0;
  while (const auto infe_box = BoxReader(entries).FindBox("infe")) {
    BoxReader infe(*infe_box);
    entries = entries.subspan(static_cast<std::size_t>(infe_box->data() + infe_box->size() - entries.data()));
    if (!infe.Has(4)) continue;
    const std::uint64_t version = infe.Read(1);
    infe.Skip(3);
    if (version < 2) continue;
    const std::size_t size = version == 2 ? 2 : 4;
    if (!infe.Has(size + 6)) continue;
    const std::uint64_t id = infe.Read(size);
    infe.Skip(2);  // protection index
    if (id == primary) {
      type = infe.Read(4);
      break;
    }
  }
  const bool grid = type == BoxReader::FourCc("grid");
  if (!grid && type != BoxReader::FourCc("iovl")) return std::nullopt;

  // Where the item's data lies: its first extent in the file or in "idat".
  const auto iloc_box = meta.FindBox("iloc");
  if (!iloc_box) return std::nullopt;
  BoxReader iloc(*iloc_box);
  if (!iloc.Has(6)) return std::nullopt;
  const std::uint64_t version = iloc.Read(1);
  iloc.Skip(3);
  const std::uint64_t sizes = iloc.Read(2);
  const std::size_t offset_size = sizes >> 12 & 15, length_size = sizes >> 8 & 15, base_size = sizes >> 4 & 15;
  const std::size_t index_size = version >= 1 ? (sizes & 15) : 0;
  const std::size_t item_id_size = version < 2 ? 2 : 4;
  if (offset_size > 8 || length_size > 8 || base_size > 8 || index_size > 8 || !iloc.Has(item_id_size))
    return std::nullopt;
  std::uint64_t items = iloc.Read(item_id_size);
  std::optional<std::span<const std::uint8_t>> data;
  while (items-- > 0 && !data) {
    if (!iloc.Has(item_id_size + (version >= 1 ? 2 : 0) + 2 + base_size + 2)) return std::nullopt;
    const std::uint64_t id = iloc.Read(item_id_size);
    const std::uint64_t method = version >= 1 ? iloc.Read(2) & 15 : 0;
    iloc.Skip(2);  // data reference index
    const std::uint64_t base = iloc.Read(base_size);
    const std::uint64_t extents = iloc.Read(2);
    for (std::uint64_t e = 0; e < extents; ++e) {
      if (!iloc.Has(index_size + offset_size + length_size)) return std::nullopt;
      iloc.Skip(index_size);
      const std::uint64_t offset = base + iloc.Read(offset_size);
      iloc.Read(length_size);
      if (id != primary || e > 0) continue;
      std::span<const std::uint8_t> source = file;
      if (method == 1) {
        const auto idat = meta.FindBox("idat");
        if (!idat) return std::nullopt;
        source = *idat;
      }
      if (offset >= source.size()) return std::nullopt;
      data = source.subspan(static_cast<std::size_t>(offset));
    }
  }
  if (!data) return std::nullopt;

  // grid: version, flags, rows - 1, columns - 1, then the size; iovl:
  // version, flags, four 16-bit fill values, then the size. Flag bit 0
  // makes the size fields 32 bits wide instead of 16.
  BoxReader item(*data);
  if (!item.Has(2)) return std::nullopt;
  item.Skip(1);
  const std::size_t field_size = (item.Read(1) & 1) ? 4 : 2;
  item.Skip(grid ? 2 : 8);
  if (!item.Has(2 * field_size)) return std::nullopt;
  const std::uint64_t width = item.Read(field_size);
  const std::uint64_t height = item.Read(field_size);
  return static_cast<std::int64_t>(width * height);
}

// The picture's pixels, for the budget of its working buffers.
std::int64_t PixelsOf(const heif_image_handle* handle) {
  return std::int64_t{heif_image_handle_get_width(handle)} * heif_image_handle_get_height(handle);
}

// A metadata block's bytes, within the budget of the picture's working
// buffers: a block far larger than any camera writes (a 200 MB EXIF)
// refuses the file instead of taking memory beyond what the pixels may.
std::vector<std::uint8_t> MetadataBlock(const heif_image_handle* handle, heif_item_id id) {
  CheckWorkBuffer("HEIF", "a metadata block", heif_image_handle_get_metadata_size(handle, id), PixelsOf(handle));
  std::vector<std::uint8_t> bytes(heif_image_handle_get_metadata_size(handle, id));
  if (bytes.empty() || heif_image_handle_get_metadata(handle, id, bytes.data()).code != heif_error_Ok) return {};
  return bytes;
}

// EXIF, XMP and ICC of the primary image. Metadata that is malformed is
// left out; the picture itself is still good.
Metadata ReadHeifMetadata(const heif_image_handle* handle) {
  Metadata metadata;
  const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
  std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
  heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
  for (const heif_item_id id : ids) {
    const char* type_text = heif_image_handle_get_metadata_type(handle, id);
    const char* content_type_text = heif_image_handle_get_metadata_content_type(handle, id);
    const std::string type = type_text ? type_text : "";
    const std::string content_type = content_type_text ? content_type_text : "";
    if (type == "Exif" && metadata.exif.empty()) {
      // A four-byte big-endian offset from its end to the TIFF header leads
      // the block (JPEG-style "Exif\0\0" prefixes sit in that gap).
      std::vector<std::uint8_t> block = MetadataBlock(handle, id);
      if (block.size() < 4) continue;
      const std::uint32_t offset =
          std::uint32_t{block[0]} << 24 | std::uint32_t{block[1]} << 16 | std::uint32_t{block[2]} << 8 | block[3];
      if (offset >= block.size() - 4) continue;
      block.erase(block.begin(), block.begin() + 4 + offset);  // in place: no second copy of a large block
      metadata.exif = std::move(block);
    } else if (type == "mime" && content_type == "application/rdf+xml" && metadata.xmp.empty()) {
      metadata.xmp = MetadataBlock(handle, id);
    }
  }
  const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
  if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
    CheckWorkBuffer("HEIF", "a colour profile", heif_image_handle_get_raw_color_profile_size(handle), PixelsOf(handle));
    metadata.icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
    if (metadata.icc.empty() ||
        heif_image_handle_get_raw_color_profile(handle, metadata.icc.data()).code != heif_error_Ok)
      metadata.icc.clear();
  }
  return metadata;
}

// What a colour description by code points (an nclx box) means for the
// picture: the profile its colours go out with, and for high-dynamic-range
// samples their transfer function.
struct NclxColour {
  std::vector<std::uint8_t> icc;
  std::optional<HdrTransfer> hdr;
};

NclxColour ColourOfNclx(const heif_image_handle* handle) {
  heif_color_profile_nclx* raw = nullptr;
  const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &raw);
  // Freed also when it comes with an error (code points out of range).
  const std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> nclx(raw,
                                                                                          heif_nclx_color_profile_free);
  if (error.code != heif_error_Ok || !nclx) return {};
  NclxColour colour;
  ToneCurve curve = ToneCurve::kSrgb;
  switch (nclx->transfer_characteristics) {
    case heif_transfer_characteristic_ITU_R_BT_2100_0_PQ: colour.hdr = HdrTransfer::kPq; break;
    case heif_transfer_characteristic_ITU_R_BT_2100_0_HLG: colour.hdr = HdrTransfer::kHlg; break;
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit: curve = ToneCurve::kBt709; break;
    case heif_transfer_characteristic_linear: curve = ToneCurve::kLinear; break;
    default: break;  // sRGB, and what is unspecified or unknown is taken as sRGB
  }
  const bool srgb_primaries = nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                              nclx->color_primaries == heif_color_primaries_unspecified;
  if (srgb_primaries && curve == ToneCurve::kSrgb && !colour.hdr) return colour;  // sRGB: needs no profile
  // libheif gives the chromaticities as float.
  const auto wide = [](float value) { return static_cast<double>(value); };
  Chromaticities primaries{wide(nclx->color_primary_red_x),   wide(nclx->color_primary_red_y),
                           wide(nclx->color_primary_green_x), wide(nclx->color_primary_green_y),
                           wide(nclx->color_primary_blue_x),  wide(nclx->color_primary_blue_y),
                           wide(nclx->color_primary_white_x), wide(nclx->color_primary_white_y)};
  if (nclx->color_primaries == heif_color_primaries_unspecified || primaries.red_y <= 0 || primaries.green_y <= 0 ||
      primaries.blue_y <= 0 || primaries.white_y <= 0)
    primaries = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};  // BT.709
  colour.icc = MatrixShaperProfile(
      primaries, curve,
      "RGB of colour primaries " + std::to_string(nclx->color_primaries) +
          (colour.hdr ? ", tone-mapped from " + std::string(colour.hdr == HdrTransfer::kPq ? "PQ" : "HLG")
                      : ", transfer " + std::to_string(nclx->transfer_characteristics)));
  return colour;
}

// The brightest light PQ content holds: its content light level, else its
// mastering display's peak, else the 1000 cd/m² most HDR photos are made for.
double PeakNits(const heif_image* decoded) {
  if (heif_image_has_content_light_level(decoded)) {
    heif_content_light_level level{};
    heif_image_get_content_light_level(decoded, &level);
    if (level.max_content_light_level > 0) return level.max_content_light_level;
  }
  if (heif_image_has_mastering_display_colour_volume(decoded)) {
    heif_mastering_display_colour_volume raw{};
    heif_decoded_mastering_display_colour_volume volume{};
    heif_image_get_mastering_display_colour_volume(decoded, &raw);
    if (heif_mastering_display_colour_volume_decode(&raw, &volume).code == heif_error_Ok &&
        volume.max_display_mastering_luminance > 0)
      return volume.max_display_mastering_luminance;
  }
  return 1000;
}

// Copies decoded interleaved RGB or RGBA rows into picture (already sized,
// with an alpha plane when channels is 4). Samples above 8 bits, stored as
// 16-bit little-endian words, are rounded to 8 bits (ReduceTo8Bits), or for high-dynamic-range colours looked up in
// hdr_table (alpha is never HDR).
void CopyHeifRows(const heif_image* decoded, int channels, int bits, const std::vector<std::uint8_t>& hdr_table,
                  PixelImage& picture) {
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  const int bytes_per_sample = bits > 8 ? 2 : 1;
  if (!plane || stride < picture.Width() * channels * bytes_per_sample)
    throw PlatformError(ErrorKind::kInvalidBitmap, "HEIF: decoder returned no usable picture");
  const std::uint32_t max = (std::uint32_t{1} << bits) - 1;
  const auto sample = [&](const std::uint8_t* row, int index) -> std::uint8_t {
    if (bytes_per_sample == 1) return row[index];
    const std::uint32_t v =
        std::min<std::uint32_t>(std::uint32_t{row[2 * index]} | std::uint32_t{row[2 * index + 1]} << 8, max);
    return ReduceTo8Bits(v, max);
  };
  const auto colour = [&](const std::uint8_t* row, int index) -> std::uint8_t {
    if (hdr_table.empty()) return sample(row, index);
    const std::uint32_t v =
        bytes_per_sample == 1 ? row[index] : std::uint32_t{row[2 * index]} | std::uint32_t{row[2 * index + 1]} << 8;
    return hdr_table[std::min<std::uint32_t>(v, max)];
  };
  std::uint8_t* alpha = picture.Alpha();
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* source = plane + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint8_t* bgr = picture.Row(y);
    for (int x = 0; x < picture.Width(); ++x, bgr += 3) {
      const int first = x * channels;
      bgr[0] = colour(source, first + 2);
      bgr[1] = colour(source, first + 1);
      bgr[2] = colour(source, first);
      if (channels == 4) *alpha++ = sample(source, first + 3);
    }
  }
}

// Copies decoded 8-bit red, green and blue planes into picture's blue,
// green, red rows (already sized), a band of rows on each core.
void CopyHeifPlanes(const heif_image* decoded, PixelImage& picture) {
  constexpr heif_channel kChannels[3] = {heif_channel_B, heif_channel_G, heif_channel_R};  // in the rows' order
  const std::uint8_t* planes[3] = {};
  int strides[3] = {};
  for (int c = 0; c < 3; ++c) {
    planes[c] = heif_image_get_plane_readonly(decoded, kChannels[c], &strides[c]);
    if (!planes[c] || heif_image_get_bits_per_pixel_range(decoded, kChannels[c]) != 8 ||
        heif_image_get_width(decoded, kChannels[c]) != picture.Width() ||
        heif_image_get_height(decoded, kChannels[c]) != picture.Height())
      throw PlatformError(ErrorKind::kInvalidBitmap, "HEIF: decoder returned no usable picture");
  }
  // Rows of the planes already copied, [first, end), given back to the
  // system: nothing reads the planes again before they are freed, so the
  // picture's pages need not come on top of all of theirs (a 24 MP photo:
  // 72 MB less at the peak). Only whole pages inside the rows go.
  const auto release_rows = [&](int first, int end) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (int c = 0; c < 3; ++c) {
      const auto from = reinterpret_cast<std::uintptr_t>(planes[c] + static_cast<std::ptrdiff_t>(first) * strides[c]);
      const auto to = reinterpret_cast<std::uintptr_t>(planes[c] + static_cast<std::ptrdiff_t>(end) * strides[c]);
      const std::uintptr_t start = (from + page - 1) & ~(page - 1), stop = to & ~(page - 1);
      if (start < stop) (void)::madvise(reinterpret_cast<void*>(start), stop - start, MADV_DONTNEED);
    }
  };
  const auto copy_rows = [&](int first, int end) {
    constexpr int kRowsBeforeRelease = 64;
    for (int y = first; y < end; ++y) {
      const std::uint8_t* blue = planes[0] + static_cast<std::ptrdiff_t>(y) * strides[0];
      const std::uint8_t* green = planes[1] + static_cast<std::ptrdiff_t>(y) * strides[1];
      const std::uint8_t* red = planes[2] + static_cast<std::ptrdiff_t>(y) * strides[2];
      std::uint8_t* bgr = picture.Row(y);
      for (int x = 0; x < picture.Width(); ++x, bgr += 3) {
        bgr[0] = blue[x];
        bgr[1] = green[x];
        bgr[2] = red[x];
      }
      if ((y + 1 - first) % kRowsBeforeRelease == 0 || y + 1 == end)
        release_rows(std::max(first, y + 1 - kRowsBeforeRelease), y + 1);
    }
  };
  // At least 256 rows a thread: fewer would not pay for starting it.
  const int height = picture.Height();
  const int threads = std::clamp(height / 256, 1, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  std::vector<std::jthread> workers;
  for (int i = 1; i < threads; ++i) workers.emplace_back(copy_rows, height * i / threads, height * (i + 1) / threads);
  copy_rows(0, height / threads);
}

heif_error AppendToVector(heif_context*, const void* data, std::size_t size, void* user_data) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(user_data);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// The picture as libheif's interleaved 8-bit RGB(A) image, with its ICC
// profile attached.
HeifPtr<heif_image> MakeHeifImage(const PixelImage& image) {
  const bool alpha = image.HasAlpha();
  heif_image* raw = nullptr;
  ThrowIfEncodeFailed(heif_image_create(image.Width(), image.Height(), heif_colorspace_RGB,
                                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw));
  HeifPtr<heif_image> rgb(raw);
  ThrowIfEncodeFailed(heif_image_add_plane(raw, heif_channel_interleaved, image.Width(), image.Height(), 8));
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
  const int channels = alpha ? 4 : 3;
  const std::uint8_t* source_alpha = image.Alpha();
  for (int y = 0; y < image.Height(); ++y) {
    const std::uint8_t* bgr = image.Row(y);
    std::uint8_t* out = plane + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < image.Width(); ++x, bgr += 3, out += channels) {
      out[0] = bgr[2];
      out[1] = bgr[1];
      out[2] = bgr[0];
      if (alpha) out[3] = *source_alpha++;
    }
  }
  const std::vector<std::uint8_t>& icc = image.GetMetadata().icc;
  if (!icc.empty()) ThrowIfEncodeFailed(heif_image_set_raw_color_profile(raw, "prof", icc.data(), icc.size()));
  return rgb;
}

}  // namespace

PixelImage DecodeHeif(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
  InitialiseHeif();
  HeifPtr<heif_context> context(heif_context_alloc());
  if (!context) throw PlatformError(ErrorKind::kOutOfMemory);
  // The tiles of a grid picture (a phone's HEIC), each on a core of its own.
  heif_context_set_max_decoding_threads(context.get(),
                                        static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  ThrowIfDecodeFailed(heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr));
  heif_image_handle* raw_handle = nullptr;
  ThrowIfDecodeFailed(heif_context_get_primary_image_handle(context.get(), &raw_handle));
  HeifPtr<const heif_image_handle> handle(raw_handle);

  const int width = heif_image_handle_get_width(raw_handle);
  const int height = heif_image_handle_get_height(raw_handle);
  if (width <= 0 || height <= 0) throw PlatformError(ErrorKind::kInvalidBitmap, "HEIF: empty picture");
  CheckDeclaredPixels("HEIF", width, height, bytes.size(), kHeifPixelsPerByte, max_pixels);
  if (const auto canvas = DerivedCanvasPixels(bytes);
      canvas && *canvas > PixelBudget(bytes.size(), kHeifPixelsPerByte, max_pixels))
    throw PlatformError(ErrorKind::kOutOfMemory, "HEIF: the grid's canvas of " + std::to_string(*canvas) +
                                                     " pixels is beyond the budget of a file of " +
                                                     std::to_string(bytes.size()) + " bytes");

  // Without a coding configuration the depth is unknown, and the decoder
  // would go by the bitstream alone, whatever size it claims.
  const int luma_bits = heif_image_handle_get_luma_bits_per_pixel(raw_handle);
  if (luma_bits < 1 || luma_bits > 16) throw PlatformError(ErrorKind::kInvalidBitmap, "HEIF: unknown bit depth");
  const bool has_alpha = heif_image_handle_has_alpha_channel(raw_handle) != 0;
  const bool deep = luma_bits > 8;
  Metadata metadata = ReadHeifMetadata(raw_handle);
  NclxColour colour = metadata.icc.empty() ? ColourOfNclx(raw_handle) : NclxColour{};
  const auto finish = [&](PixelImage& picture) {
    if (!colour.icc.empty()) metadata.icc = std::move(colour.icc);
    metadata.source_format = HeifFlavour(bytes);
    picture.SetMetadata(std::move(metadata));
  };

  // Most photos: 8 bits without alpha, asked for as planes of red, green
  // and blue (the same values as interleaved; for a picture coded as RGB
  // they are what the decoder gave, with no copy between) and copied into
  // the rows on every core.
  if (!deep && !has_alpha && !colour.hdr) {
    heif_image* raw_planes = nullptr;
    ThrowIfDecodeFailed(heif_decode_image(raw_handle, &raw_planes, heif_colorspace_RGB, heif_chroma_444, nullptr));
    HeifPtr<const heif_image> planes(raw_planes);
    // The decoder's buffers, freed by now, went back to the heap rather than
    // to the system: handed back before the picture takes its own, they do
    // not add to the peak (a 24 MP photo: 218 MB to 167 MB).
    malloc_trim(0);
    PixelImage picture;
    picture.SetSizeForOverwrite(width, height);
    CopyHeifPlanes(raw_planes, picture);
    planes.reset();
    finish(picture);
    return picture;
  }

  const heif_chroma chroma = deep
                                 ? (has_alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                 : (has_alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* raw_decoded = nullptr;
  ThrowIfDecodeFailed(heif_decode_image(raw_handle, &raw_decoded, heif_colorspace_RGB, chroma, nullptr));
  HeifPtr<const heif_image> decoded(raw_decoded);
  const int bits = heif_image_get_bits_per_pixel_range(raw_decoded, heif_channel_interleaved);
  if (heif_image_get_width(raw_decoded, heif_channel_interleaved) != width ||
      heif_image_get_height(raw_decoded, heif_channel_interleaved) != height || bits < 1 || bits > 16 ||
      (bits > 8) != deep)
    throw PlatformError(ErrorKind::kInvalidBitmap, "HEIF: decoder returned no usable picture");

  PixelImage picture;
  picture.SetSize(width, height);
  if (has_alpha) picture.AddAlpha();
  std::vector<std::uint8_t> hdr_table;
  if (colour.hdr) hdr_table = HdrToSdrTable(*colour.hdr, bits, PeakNits(raw_decoded));
  CopyHeifRows(raw_decoded, has_alpha ? 4 : 3, bits, hdr_table, picture);
  decoded.reset();
  finish(picture);
  return picture;
}

std::vector<std::uint8_t> EncodeHeif(const PixelImage& image, PictureFormat format, const EncodeOptions& options) {
  if (image.Empty()) throw PlatformError(ErrorKind::kStreamWriteError, "HEIF: empty picture");
  InitialiseHeif();
  const bool avif = format == PictureFormat::kAvif;
  if (avif && (image.Width() > kMaxAvifSide || image.Height() > kMaxAvifSide))
    throw PlatformError(ErrorKind::kStreamWriteError, "AVIF: a picture of " + std::to_string(image.Width()) + " x " +
                                                          std::to_string(image.Height()) + " pixels is over the " +
                                                          std::to_string(kMaxAvifSide) +
                                                          " pixels a side that AVIF readers take");
  HeifPtr<heif_context> context(heif_context_alloc());
  if (!context) throw PlatformError(ErrorKind::kOutOfMemory);
  heif_encoder* raw_encoder = nullptr;
  ThrowIfEncodeFailed(heif_context_get_encoder_for_format(
      context.get(), avif ? heif_compression_AV1 : heif_compression_HEVC, &raw_encoder));
  HeifPtr<heif_encoder> encoder(raw_encoder);
  const int quality =
      options.quality != 0 ? options.quality : DefaultQuality(avif ? PictureFormat::kAvif : PictureFormat::kHeif);
  ThrowIfEncodeFailed(heif_encoder_set_lossy_quality(raw_encoder, quality));
  if (avif) {
    ThrowIfEncodeFailed(heif_encoder_set_parameter_integer(raw_encoder, "speed", kAv1Speed));
  } else {
    ThrowIfEncodeFailed(heif_encoder_set_parameter_string(raw_encoder, "preset", kHevcPreset));
  }
  // AV1 can code the alpha channel without loss at little cost; HEVC codes
  // it as a second picture at the same quality.
  if (avif && image.HasAlpha())
    ThrowIfEncodeFailed(heif_encoder_set_parameter_boolean(raw_encoder, "lossless-alpha", 1));

  HeifPtr<heif_image> rgb = MakeHeifImage(image);
  HeifPtr<heif_encoding_options> encoding_options(heif_encoding_options_alloc());
  encoding_options->save_alpha_channel = image.HasAlpha();
  heif_image_handle* raw_handle = nullptr;
  ThrowIfEncodeFailed(
      heif_context_encode_image(context.get(), rgb.get(), raw_encoder, encoding_options.get(), &raw_handle));
  HeifPtr<const heif_image_handle> handle(raw_handle);
  rgb.reset();

  const Metadata metadata = MetadataToWrite(image.GetMetadata(), options);
  if (!metadata.exif.empty())
    ThrowIfEncodeFailed(heif_context_add_exif_metadata(context.get(), raw_handle, metadata.exif.data(),
                                                       static_cast<int>(metadata.exif.size())));
  if (!metadata.xmp.empty())
    ThrowIfEncodeFailed(heif_context_add_XMP_metadata(context.get(), raw_handle, metadata.xmp.data(),
                                                      static_cast<int>(metadata.xmp.size())));

  std::vector<std::uint8_t> file;
  heif_writer writer{1, &AppendToVector};
  ThrowIfEncodeFailed(heif_context_write(context.get(), &writer, &file));
  return file;
}

}  // namespace quorvel
