#pragma once
// What `quorvel-cli retouch` was asked to do, read from its arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "retouch/retouch_settings.h"

namespace quorvel::cli {

// --shard K/N: this run takes the inputs whose index i has i mod N = K.
struct Shard {
  std::int64_t index = 0;
  std::int64_t count = 1;
};

struct RetouchRequest {
  // The positions and choices every picture of the run is retouched with.
  RetouchSettings settings;
  std::optional<int> quality;  // JPEG, WebP, HEIC, AVIF quality 1..100
  bool drop_location = false;  // the photo's location left out of the outputs' metadata
  // Rows read, retouched and written at a time where the files allow it
  // (picture_rows.h); 0: the picture is held whole; none: about a mebibyte
  // of rows (BandRowsFor).
  std::optional<std::int32_t> band_rows;
  std::vector<std::string> inputs;
  // One picture: INPUT OUTPUT, optionally with the mask written too.
  std::string output;
  std::optional<std::string> mask_out;
  std::optional<std::string> skin_mask_out;  // the skin mask of the whitening
  // A batch: INPUT... -o OUTDIR.
  std::optional<std::string> output_folder;
  std::optional<std::string> format;  // an option of kPictureFormats: bmp, jpeg, png, ...
  std::string suffix;
  bool recursive = false;
  int jobs = 0;  // files at once; 0: one per core
  bool quiet = false;
  Shard shard;
  bool follow_links = false;   // write through symbolic links found in OUTDIR
  bool skip_existing = false;  // leave out inputs whose output is already there

  bool IsBatch() const { return output_folder.has_value(); }
};

// Reads the arguments after "retouch". Throws UsageError for a wrong
// command line; returns nothing when help was asked for (and printed).
std::optional<RetouchRequest> ParseRetouchArguments(const std::vector<std::string>& args);

}  // namespace quorvel::cli
