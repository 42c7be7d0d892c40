/*
 * Converts a picture a few rows at a time, so that it need not be held whole in memory.
 * ConvertInBands opens a reader, settles the band height, makes a writer, passes the bands from
 * one to the other through ReadAhead and commits the output last. An empty result means nothing
 * was converted this way and the caller has to take the whole picture.
 */
#include "cli/picture_bands.h"

#include <algorithm>
#include <vector>

#include "cli/commands.h"
#include "formats/picture_rows.h"

namespace quorvel::cli {

std::int32_t BandRowsFor(std::int32_t width) {
  // About 1 MiB of 3-byte pixels a band: a width of 4000 gives 1048576 / 12000 = 87 rows, and a
  // width of 400000, where the division gives 0, is raised to 1 row.
  constexpr std::int64_t kBandBytes = std::int64_t{1} << 20;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(kBandBytes / (std::int64_t{3} * std::max(width, 1)), 1, std::int64_t{1} << 20));
}

std::unique_ptr<PictureRowWriter> CreateBandWriter(const std::string& output, const PictureRowReader& reader,
                                                   EncodeOptions options, std::vector<std::string>& warnings,
                                                   const std::string& output_root) {
  // The vector is the caller's and has to live until after Commit, when CommitBands prints it.
  options.warnings = &warnings;
  std::unique_ptr<PictureRowWriter> writer;
  NamingTheFile(output, [&] {
    writer = CreatePictureRows(output, reader.Width(), reader.Height(), reader.Facts(), reader.GetMetadata(), options,
                               output_root);
  });
  // A reader tied to one order cannot serve a writer that wants the bottom rows first.
  if (writer && !reader.AnyOrder() && !writer->TopFirst()) return nullptr;
  return writer;
}

void CommitBands(const std::string& output, PictureRowWriter& writer, const std::vector<std::string>& warnings) {
  NamingTheFile(output, [&] { writer.Commit(); });
  for (const std::string& warning : warnings) PrintError(output + ": " + warning);
}

std::optional<bool> ConvertInBands(const std::string& input, const std::string& output, const EncodeOptions& options,
                                   std::optional<std::int32_t> band_rows) {
  std::unique_ptr<PictureRowReader> reader = OpenPictureRows(input);
  if (!reader) return std::nullopt;
  const std::int32_t width = reader->Width(), height = reader->Height();
  const std::int32_t rows = std::min(band_rows.value_or(BandRowsFor(width)), height);
  if (!BandsPay(rows, height)) return std::nullopt;

  std::vector<std::string> warnings;
  const std::unique_ptr<PictureRowWriter> writer = CreateBandWriter(output, *reader, options, warnings);
  if (!writer) return std::nullopt;

  const std::int32_t band_count = (height + rows - 1) / rows;
  // With height 1000 and rows 300 there are 4 bands, starting at 0, 300, 600 and 900, the last of
  // 100 rows; a writer that is not TopFirst gets 900 first and 0 last.
  const auto band_first = [&](std::int32_t k) { return (writer->TopFirst() ? k : band_count - 1 - k) * rows; };
  std::array<PixelImage, 2> bands;
  for (PixelImage& band : bands) band.SetSizeForOverwrite(width, rows);
  ReadAhead(
      band_count, bands,
      [&](std::int32_t k, PixelImage& band) {
        const std::int32_t first = band_first(k);
        NamingTheFile(input, [&] { reader->ReadRows(first, std::min(rows, height - first), band.Data()); });
      },
      [&](std::int32_t k, const PixelImage& band) {
        const std::int32_t first = band_first(k);
        NamingTheFile(output, [&] { writer->WriteRows(first, std::min(rows, height - first), band.Data()); });
      });
  CommitBands(output, *writer, warnings);
  return reader->Facts().ended_early;
}

}  // namespace quorvel::cli
