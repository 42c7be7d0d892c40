/*
 * Moves pictures through memory a band of rows at a time, decoding one band ahead while the one
 * before is used. A conversion opens the reader, settles the band height, creates the writer,
 * streams the bands in the order the writer takes them and commits last. Where bands do not suit
 * the files, it returns nothing before any row is handed over.
 */
#include "retouch/picture_bands.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/interface_text.h"
#include "retouch/file_failure.h"
#include "formats/picture_rows.h"
#include "imaging/parallel_rows.h"

namespace quorvel {

namespace {

// Calls read(k, buffer) then use(k, buffer) for bands k = 0 .. count - 1,
// each band read on a worker thread while the one before is used (when no
// worker is free, the band is read after the use).
template <typename Read, typename Use>
void ReadAhead(std::int32_t count, std::array<PixelImage, 2>& buffers, Read read, Use use) {
  if (count <= 0) return;
  read(0, buffers[0]);
  for (std::int32_t k = 0; k < count; ++k) {
    std::optional<BackgroundWork> next;
    // The bands alternate between the two buffers: while band 1 is used from buffer 1, band 2 is
    // read into buffer 0, which band 0 no longer needs.
    if (k + 1 < count) next.emplace([&, k] { read(k + 1, buffers[(k + 1) % 2]); });
    use(k, buffers[k % 2]);
    // The next turn uses the buffer being filled, so the read must end first; this also keeps
    // reads from overlapping.
    if (next) next->Wait();
  }
}

}  // namespace

std::int32_t BandRowsFor(std::int32_t width) {
  constexpr std::int64_t kBandBytes = std::int64_t{1} << 20;
  // At width 6000 a row takes 18000 bytes, and 1048576 / 18000 gives 58 rows. Beyond 349525 pixels
  // the quotient is 0 and the clamp makes it one row; a width of 0 counts as 1, which avoids a
  // division by zero.
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(kBandBytes / (std::int64_t{3} * std::max(width, 1)), 1, std::int64_t{1} << 20));
}

void ReadBands(PictureRowReader& reader, const std::string& file_name, std::int32_t band_rows, bool bottom_first,
               std::array<PixelImage, 2>& buffers,
               const std::function<void(std::int32_t first, std::int32_t count, const PixelImage& band)>& use) {
  const std::int32_t width = reader.Width(), height = reader.Height();
  const std::int32_t band_count = (height + band_rows - 1) / band_rows;
  // Ten rows in bands of 4 make 3 bands. Bottom first they start at rows 8, 4 and 0, so the short
  // band of 2 rows comes first instead of last.
  const auto first_of = [&](std::int32_t k) { return (bottom_first ? band_count - 1 - k : k) * band_rows; };
  const auto count_from = [&](std::int32_t first) { return std::min(band_rows, height - first); };
  for (PixelImage& band : buffers)
    if (band.Width() != width || band.Height() != band_rows) band.SetSizeForOverwrite(width, band_rows);
  ReadAhead(
      band_count, buffers,
      [&](std::int32_t k, PixelImage& band) {
        const std::int32_t first = first_of(k);
        NamingTheFile(file_name, [&] { reader.ReadRows(first, count_from(first), band.Data()); });
      },
      [&](std::int32_t k, const PixelImage& band) {
        const std::int32_t first = first_of(k);
        // The buffer keeps its full height even for the short band: only its first count rows
        // belong to this band.
        use(first, count_from(first), band);
      });
}

std::unique_ptr<PictureRowWriter> CreateBandWriter(const std::string& output, const PictureRowReader& reader,
                                                   EncodeOptions options, std::vector<std::string>& warnings,
                                                   const std::string& output_root) {
  options.warnings = &warnings;
  std::unique_ptr<PictureRowWriter> writer;
  NamingTheFile(output, [&] {
    writer = CreatePictureRows(output, reader.Width(), reader.Height(), reader.Facts(), reader.GetMetadata(), options,
                               output_root);
  });
  // A reader bound to its own order cannot serve a writer that starts at the bottom; the writer is
  // dropped here uncommitted.
  if (writer && !reader.AnyOrder() && !writer->TopFirst()) return nullptr;
  return writer;
}

void CommitBands(const std::string& output, PictureRowWriter& writer) {
  NamingTheFile(output, [&] { writer.Commit(); });
}

std::optional<FileFacts> ConvertInBands(const std::string& input, const std::string& output,
                                        const EncodeOptions& options, std::optional<std::int32_t> band_rows,
                                        std::vector<std::string>& warnings) {
  std::unique_ptr<PictureRowReader> reader = OpenPictureRows(input);
  if (!reader) return std::nullopt;
  const std::int32_t rows = std::min(band_rows.value_or(BandRowsFor(reader->Width())), reader->Height());
  // Bands of 58 rows need a picture of at least 233 rows, since four of them must come to less
  // than its height.
  if (!BandsPay(rows, reader->Height())) return std::nullopt;

  // Declared before the writer, which is given a pointer to it, so that it is destroyed after the
  // writer.
  std::vector<std::string> left_out;
  const std::unique_ptr<PictureRowWriter> writer = CreateBandWriter(output, *reader, options, left_out);
  if (!writer) return std::nullopt;

  std::array<PixelImage, 2> bands;
  ReadBands(*reader, input, rows, !writer->TopFirst(), bands,
            [&](std::int32_t first, std::int32_t count, const PixelImage& band) {
              NamingTheFile(output, [&] { writer->WriteRows(first, count, band.Data()); });
            });
  CommitBands(output, *writer);
  for (const std::string& warning : left_out) warnings.push_back(PrintableFileName(output) + ": " + warning);
  return reader->Facts();
}

}  // namespace quorvel
