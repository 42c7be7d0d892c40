#pragma once
// Failures of one file, their message naming the file they concern: the
// input for a failed read, the output for a failed write.

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/picture_metadata.h"
#include "core/pixel_image.h"

namespace quorvel {

// A failure of one file, its message already naming the file; detail as a
// PlatformError's. A type of its own: its message is no error kind's text.
class FileFailure : public std::runtime_error {
 public:
  explicit FileFailure(const std::string& message, std::string detail = {})
      : std::runtime_error(message), detail_(std::move(detail)) {}

  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

// Runs work; its failure becomes a FileFailure naming the file.
void NamingTheFile(const std::string& file_name, const std::function<void()>& work);

// Loads file_name into picture; an empty file is refused (written out it
// would become an empty output, replacing whatever was there). Every
// failure is a FileFailure naming the file.
void LoadPictureNamingFailures(PixelImage& picture, const std::string& file_name);
// Saves picture as file_name; output_root: see FileReplacement
// (core/file_io.h). What the format could not hold is left out and told in
// warnings, each naming the file. Failures are FileFailures naming it.
void SavePictureNamingFailures(const PixelImage& picture, const std::string& file_name, EncodeOptions options,
                               std::vector<std::string>& warnings, const std::string& output_root = {});

}  // namespace quorvel
