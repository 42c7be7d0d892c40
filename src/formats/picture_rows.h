#pragma once
// Picture files read and written a band of rows at a time, for a program
// that never holds a photo whole. Offered where a file's rows can be had in
// bands: uncompressed BMP files, upright JPEG files with one scan (not
// progressive), PNG files without interlacing or alpha whose metadata
// comes before their pixels, and upright TIFF files in strips of
// contiguous samples without alpha, to read; BMP, JPEG, PNG and TIFF
// files (but a TIFF into a FIFO or device) to write.
// The rows are the bytes LoadPictureFile gives and SavePictureFile writes,
// row for row; every other file goes through those.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/picture_metadata.h"
#include "core/pixel_image.h"

namespace quorvel {

class FileReplacement;  // file_io.h

class PictureRowReader {
 public:
  virtual ~PictureRowReader() = default;

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  // What the file was; ended_early and data_after_last_row are known once
  // the last row is read.
  const FileFacts& Facts() const { return facts_; }
  const Metadata& GetMetadata() const { return metadata_; }
  // For the picture-file layer, which fits the metadata to the upright picture.
  void SetMetadata(Metadata metadata) { metadata_ = std::move(metadata); }

  // Whether bands may be read in any order; otherwise top first.
  virtual bool AnyOrder() const = 0;

  // Reads rows first .. first + count - 1 into out, 3 x Width() bytes a row.
  // Throws PlatformError (stream read error).
  virtual void ReadRows(std::int32_t first, std::int32_t count, std::uint8_t* out) = 0;

 protected:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  FileFacts facts_;
  Metadata metadata_;
};

// For the codecs whose rows come top first, one band after another: the
// order is checked here, the rows read by ReadNextRows.
class TopFirstRowReader : public PictureRowReader {
 public:
  bool AnyOrder() const final { return false; }
  void ReadRows(std::int32_t first, std::int32_t count, std::uint8_t* out) final;

 protected:
  // The first row ReadNextRows is to read.
  std::int32_t NextRow() const { return next_; }

 private:
  virtual void ReadNextRows(std::int32_t count, std::uint8_t* out) = 0;

  std::int32_t next_ = 0;
};

// A reader for the file's rows, or none when its rows cannot be read in
// bands (a format kPictureFormats reads whole, a picture stored turned,
// run-length data) or its header is not one LoadPictureFile would take:
// LoadPictureFile then says why.
std::unique_ptr<PictureRowReader> OpenPictureRows(const std::string& file_name);

// The least size a reduced decode of a width x height (upright) picture
// may have.
struct ReducedSizeLimit {
  std::int32_t width;
  std::int32_t height;
};
using ReductionLimit = std::function<ReducedSizeLimit(std::int32_t width, std::int32_t height)>;

// The rows of a picture file as its decoder reduces them on the way: a
// JPEG with one scan decoded by libjpeg's scaled inverse DCT at 1/2, 1/4 or
// 1/8 of its size, the largest reduction that keeps the upright picture at
// least the size limit gives. None for other formats, for a progressive
// JPEG, for one that no reduction fits, for one stored turned
// (LoadReducedPictureFile turns it) and for one that cannot be decoded.
std::unique_ptr<PictureRowReader> OpenReducedPictureRows(const std::string& file_name, const ReductionLimit& limit);

class PictureRowWriter {
 public:
  virtual ~PictureRowWriter() = default;

  // Whether bands go in top first; otherwise bottom first.
  virtual bool TopFirst() const = 0;
  // Writes rows first .. first + count - 1 (3 x width bytes a row, top row
  // first in memory): the band after the last one in the writer's order.
  // Throws PlatformError (stream write error).
  virtual void WriteRows(std::int32_t first, std::int32_t count, const std::uint8_t* rows) = 0;
  // Makes the written file the named file's content (see FileReplacement);
  // without it, nothing is changed.
  virtual void Commit() = 0;
};

// For the encoders that take their rows top first, one band after another,
// into a FileReplacement (file_io.h): the order and completeness are
// checked here; the encoder, a member of the derived class, is destroyed
// before the file it writes into.
class TopFirstRowWriter : public PictureRowWriter {
 public:
  bool TopFirst() const final { return true; }
  void WriteRows(std::int32_t first, std::int32_t count, const std::uint8_t* rows) final;
  void Commit() final;

 protected:
  TopFirstRowWriter(const std::string& file_name, std::int32_t height, const std::string& output_root);
  ~TopFirstRowWriter() override;
  FileReplacement& File() { return *file_; }

 private:
  virtual void WriteNextRows(std::int32_t count, const std::uint8_t* rows) = 0;
  // Ends the encoding after the last row.
  virtual void FinishEncoding() = 0;

  std::unique_ptr<FileReplacement> file_;
  std::int32_t height_;
  std::int32_t next_ = 0;
};

// A writer of a width x height picture with facts and metadata to
// file_name, in the format its extension asks for, or none for a format
// written whole (kPictureFormats' bands). Throws PlatformError "cannot create file".
std::unique_ptr<PictureRowWriter> CreatePictureRows(const std::string& file_name, std::int32_t width,
                                                    std::int32_t height, const FileFacts& facts,
                                                    const Metadata& metadata, const EncodeOptions& options,
                                                    const std::string& output_root = {});

}  // namespace quorvel
