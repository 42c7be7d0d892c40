#pragma once
// Working on picture files a band of rows at a time (formats/picture_rows.h):
// the band size, reading one band ahead of the work, writing the bands, and
// a file copied band by band.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/picture_metadata.h"
#include "core/pixel_image.h"
#include "formats/picture_rows.h"

namespace quorvel {

// Rows of a band of about a mebibyte for a picture width pixels wide: 58
// rows of a 6000-pixel photo, all the rows of a narrow strip.
std::int32_t BandRowsFor(std::int32_t width);

// Whether bands of band_rows rows pay for a picture height rows high: four
// bands are held (two read, one worked on, one written), so a picture of a
// few rows is better held whole.
inline bool BandsPay(std::int32_t band_rows, std::int32_t height) {
  return band_rows > 0 && std::int64_t{4} * band_rows < height;
}

// Reads reader's rows band_rows at a time into buffers (sized here, their
// memory kept when it fits), each band decoded on a thread of its own while
// the one before is used: use(first, count, band) for each band, from the
// top, or from the bottom when bottom_first. Read failures are
// FileFailures naming file_name; a failure of either is thrown once both
// have stopped.
void ReadBands(PictureRowReader& reader, const std::string& file_name, std::int32_t band_rows, bool bottom_first,
               std::array<PixelImage, 2>& buffers,
               const std::function<void(std::int32_t first, std::int32_t count, const PixelImage& band)>& use);

// A writer of output for the picture reader gives, or none (and nothing
// written) when output's format is written whole or stores its rows in an
// order reader cannot give. The encoder's warnings go to warnings, which
// must outlive the writer (unprefixed: the caller names the output). Failures are FileFailures naming output.
std::unique_ptr<PictureRowWriter> CreateBandWriter(const std::string& output, const PictureRowReader& reader,
                                                   EncodeOptions options, std::vector<std::string>& warnings,
                                                   const std::string& output_root = {});
// Makes the written bands output's content.
void CommitBands(const std::string& output, PictureRowWriter& writer);

// Converts input into output band by band when both files allow it (as
// LoadPictureFile then SavePictureFile would, byte for byte); returns
// the input's facts (whether its data ended early or went on after its
// last row), or nothing (and nothing written)
// when the files call for the whole picture. band_rows: none for
// BandRowsFor. What the output could not hold goes to warnings, naming it.
// Failures are FileFailures naming their file.
std::optional<FileFacts> ConvertInBands(const std::string& input, const std::string& output,
                                        const EncodeOptions& options, std::optional<std::int32_t> band_rows,
                                        std::vector<std::string>& warnings);

}  // namespace quorvel
