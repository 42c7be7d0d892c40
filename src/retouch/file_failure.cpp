/*
 * Runs work on one file and turns platform and out-of-memory failures into a failure whose message
 * starts with the file's name. Loading and saving both go through the same wrapper.
 */
#include "retouch/file_failure.h"

#include <new>

#include "core/interface_text.h"
#include "core/platform_error.h"
#include "formats/picture_files.h"

namespace quorvel {

// Other exceptions pass through unchanged, a FileFailure among them, so nested calls do not put a
// name in front twice.
void NamingTheFile(const std::string& file_name, const std::function<void()>& work) {
  try {
    work();
  } catch (const PlatformError& error) {
    throw FileFailure(PrintableFileName(file_name) + ": " + error.what(), error.Detail());
  } catch (const std::bad_alloc&) {
    throw FileFailure(PrintableFileName(file_name) + ": " + ErrorText(ErrorKind::kOutOfMemory));
  }
}

void LoadPictureNamingFailures(PixelImage& picture, const std::string& file_name) {
  NamingTheFile(file_name, [&] { LoadPictureFile(picture, file_name); });
  if (picture.Empty())
    throw FileFailure(PrintableFileName(file_name) + ": " +
                      Translate("quorvel-cli", "ファイルに画像がありません (空のファイルです)"));
}

void SavePictureNamingFailures(const PixelImage& picture, const std::string& file_name, EncodeOptions options,
                               std::vector<std::string>& warnings, const std::string& output_root) {
  // Collected apart so that each warning gets the file's name; when the save throws, the caller's
  // list stays as it was.
  std::vector<std::string> left_out;
  options.warnings = &left_out;
  NamingTheFile(file_name, [&] { SavePictureFile(picture, file_name, options, output_root); });
  for (const std::string& warning : left_out) warnings.push_back(PrintableFileName(file_name) + ": " + warning);
}

}  // namespace quorvel
