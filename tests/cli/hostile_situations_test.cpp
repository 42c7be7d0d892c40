// quorvel-cli run on files and folders made to trip it up: an output folder
// inside the inputs that holds the user's pictures, a FIFO among the
// pictures, a PNG whose pixel data
// goes on for gigabytes after its last row, EXIF with a tag given twice,
// file names that would forge a message. Each case makes its own small
// files, runs the program as a user would and says what went wrong, if
// anything.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "core/pixel_image.h"
#include "formats/exif_blob.h"
#include "formats/picture_files.h"
#include "png_with_data_after_rows.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Gives an empty vector when the file cannot be opened. ExifOfFile then finds no marker and
// returns an empty blob, so the check of the tags fails instead of the test crashing.
std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent folders first, so a case can name a file in a folder that is not there yet.
// The stream is a temporary: it is closed at the end of the statement, so the file is complete
// before the program is run on it.
void WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Most significant byte first, the order of a PNG's lengths, sizes and checksums and of the
// Adler-32 that ends a zlib stream: 0x01020304 gives 01 02 03 04.
void PutBe(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Writes the low bytes of v, least significant first, as an "II" EXIF blob stores them: tag 0x0112
// in 2 bytes gives 12 01. bytes must be at most 4, the width of v; higher bytes of v are dropped.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// type must have four characters. The length counts the data alone, while the CRC covers type and
// data, so start is taken after the length is written.
void AppendChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
  PutBe(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  // The CRC is computed before PutBe appends to png, so the pointer into the vector is still valid
  // when crc32 reads it.
  PutBe(png, static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// A little-endian EXIF blob whose first directory holds the entries as
// given, repeats and all: (tag, SHORT value) pairs.
std::vector<std::uint8_t> ExifWithShorts(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& entries) {
  // The header: byte order mark, the number 42 in two bytes, then the offset of the first
  // directory in four. The offset is 8, the header's own length, so the directory follows at once.
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  PutLe(out, static_cast<std::uint32_t>(entries.size()), 2);
  for (const auto& [tag, value] : entries) {
    // An entry takes 12 bytes: tag, type, a count of 1 and a four-byte value field. A SHORT fits
    // in that field, so it stands there itself, at the front, and two zero bytes fill the rest.
    // Orientation 6 ends in 06 00 00 00.
    PutLe(out, tag, 2);
    PutLe(out, kExifShort, 2);
    PutLe(out, 1, 4);
    PutLe(out, value, 2);
    PutLe(out, 0, 2);
  }
  // The offset of the next directory; 0 says there is none.
  PutLe(out, 0, 4);
  return out;
}

// In decimal, as FirstDirectoryOf prints the tags, 0x0112 is 274 and 0x0128 is 296.
constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kResolutionUnit = 0x0128;

// A 1 x 1 PNG (one red pixel) whose only IDAT inflates to its one row and
// then zero_blocks x 64 MiB of zeros, with an eXIf chunk after the IDAT.
// Interlaced, its pixel is the first pass's one row, the same bytes; with
// alpha, the pixel is half transparent.
// The zeros are one deflate block of 64 MiB made once and repeated: a full
// flush before and after it makes it stand alone.
std::vector<std::uint8_t> PngWithZerosAfterItsRow(int zero_blocks, const std::vector<std::uint8_t>& exif,
                                                  bool interlaced, bool alpha = false) {
  // The negative window size asks for raw deflate data, without zlib's header and checksum. Both
  // are added by hand below, because the checksum must cover zero blocks that this stream never
  // compresses.
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // Each piece is made by a single deflate call, so its output must fit here. Deflate shrinks
  // zeros by about 1000 to 1, so 64 MiB become some 65 KB, well within 1 MiB.
  std::vector<std::uint8_t> out(std::size_t{1} << 20);
  // Calls continue one deflate stream in z, so they must come in the order row, zeros, end. in is
  // taken by value because next_in wants a pointer to bytes that are not const. The result is a
  // copy, so the next call may overwrite out.
  const auto deflate_piece = [&](std::vector<std::uint8_t> in, int flush) {
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    return std::vector<std::uint8_t>(out.data(), z.next_out);
  };
  std::vector<std::uint8_t> row = {0, 0xFF, 0x00, 0x00};  // filter none, red
  if (alpha) row.push_back(0x80);
  // A full flush ends on a byte boundary and makes deflate forget what came before. The zeros
  // therefore refer back to nothing outside their own block, and copies of it can be laid end to
  // end.
  const std::vector<std::uint8_t> first = deflate_piece(row, Z_FULL_FLUSH);
  const std::size_t block_size = std::size_t{64} << 20;
  const std::vector<std::uint8_t> zeros = deflate_piece(std::vector<std::uint8_t>(block_size, 0), Z_FULL_FLUSH);
  // No input is left; this only writes the final block that marks the end of the deflate data.
  const std::vector<std::uint8_t> last = deflate_piece({}, Z_FINISH);
  deflateEnd(&z);
  const uLong zeros_adler = adler32(1, std::vector<std::uint8_t>(block_size, 0).data(), static_cast<uInt>(block_size));
  uLong adler = adler32(1, row.data(), static_cast<uInt>(row.size()));
  // The two-byte zlib header. Read as a big-endian number it must be a multiple of 31: 0x78DA is
  // 30938, or 31 x 998.
  std::vector<std::uint8_t> idat = {0x78, 0xDA};
  idat.insert(idat.end(), first.begin(), first.end());
  for (int i = 0; i < zero_blocks; ++i) {
    idat.insert(idat.end(), zeros.begin(), zeros.end());
    // Works out the checksum of the joined data from the two checksums and the length of the
    // second part, so the gigabytes of zeros are never run through. The checksum must be right for
    // the whole stream, or a reader could refuse the file for another reason than the one tested.
    adler = adler32_combine(adler, zeros_adler, static_cast<z_off_t>(block_size));
  }
  idat.insert(idat.end(), last.begin(), last.end());
  PutBe(idat, static_cast<std::uint32_t>(adler));

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  // Width, then height.
  PutBe(header, 1);
  PutBe(header, 1);
  header.insert(header.end(), {8, static_cast<std::uint8_t>(alpha ? 6 : 2), 0, 0,
                               static_cast<std::uint8_t>(interlaced ? 1 : 0)});  // 8-bit RGB or RGBA
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", idat);
  AppendChunk(png, "eXIf", exif);
  AppendChunk(png, "IEND", {});
  return png;
}

// The EXIF blob of a JPEG, PNG or WebP file, found by its container's
// marker; empty when there is none.
std::vector<std::uint8_t> ExifOfFile(const std::vector<std::uint8_t>& file) {
  // Finds the first place in the file where the marker's bytes stand, or file.end().
  const auto find = [&](std::string_view marker) {
    return std::search(file.begin(), file.end(), marker.begin(), marker.end());
  };
  std::vector<std::uint8_t>::const_iterator start = file.end();
  // The length is given because the marker holds two zero bytes; built from the literal alone, the
  // view would end at the first of them.
  if (auto at = find(std::string_view("Exif\0\0", 6)); at != file.end())
    start = at + 6;  // JPEG's APP1
  else if (auto png = find("eXIf"); png != file.end())
    start = png + 4;
  else if (auto webp = find("EXIF"); webp != file.end())
    start = webp + 8;  // type, then a 4-byte length
  // The blob runs on to the end of the file, past the real end of the EXIF. That does no harm to
  // its directories, whose offsets count from the blob's start. With no marker found, start is
  // file.end() and the result is empty.
  return {start, file.end()};
}

// The tags of the first directory of an output's EXIF, in the file's
// order, with their first value: "274=1 296=2".
std::string FirstDirectoryOf(const fs::path& file) {
  std::string tags;
  for (const ExifEntry& entry : ReadExifDirectories(ExifOfFile(ReadBytes(file))).main)
    tags +=
        (tags.empty() ? "" : " ") + std::to_string(entry.tag) + "=" + std::to_string(static_cast<int>(entry.Number(0)));
  return tags;
}

// Standard error's lines that start as the program's own messages do.
std::vector<std::string> ProgramLines(const std::string& errors) {
  // Splits at every line break, also one that came from a file name. If kForgingName were printed
  // raw, the part after its break would start with "quorvel-cli:" and count as a second message.
  std::vector<std::string> lines;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("quorvel-cli:")) lines.push_back(line);
  return lines;
}

struct Outcome {
  int status;
  std::string errors;
};

// A case is one run: prepare fills an empty folder, the arguments are run there, and check looks
// at what is left. Paths in arguments are relative to that folder.
struct HostileCase {
  const char* name;
  std::function<void(const fs::path& folder)> prepare;
  std::string arguments;  // to quorvel-cli, run in the case's folder
  std::string limits;     // shell commands run before it (ulimit)
  // What is wrong with the outcome; empty when nothing is.
  std::function<std::string(const fs::path& folder, const Outcome& outcome)> check;
};

// Fills all bytes with the one shade, so a single byte read back tells which picture a file holds.
// That is how the checks see whether a file was replaced.
void MakePicture(const fs::path& file, std::uint8_t shade) {
  PixelImage picture;
  picture.SetSize(8, 6);
  std::memset(picture.Data(), shade, static_cast<std::size_t>(picture.Stride()) * 6);
  fs::create_directories(file.parent_path());
  SavePictureFile(picture, file.string());
}

// A picture of 8 x 6 pixels carrying exif, in the format.
void MakePictureWithExif(const fs::path& file, const std::vector<std::uint8_t>& exif,
                         PictureFormat format = PictureFormat::kPng) {
  // Width and height differ on purpose: a quarter turn would give a picture 6 pixels wide, which
  // exif_written_once looks for.
  PixelImage picture;
  picture.SetSize(8, 6);
  std::memset(picture.Data(), 90, static_cast<std::size_t>(picture.Stride()) * 6);
  Metadata metadata;
  metadata.exif = exif;
  picture.SetMetadata(std::move(metadata));
  WriteBytes(file, EncodePicture(picture, format));
}

// The convention of the checks: an empty string means nothing is wrong. what is built even when
// holds is true, so anything it reads must exist; NameStaysOnItsLine counts the lines before it
// uses lines[0].
std::string Expect(bool holds, const std::string& what) { return holds ? std::string() : what; }

const char kForgingName[] = "evil\nquorvel-cli: fake.jpg: ok.jpg";

// A failing input whose name holds a line break: the program's messages
// stay one line each, the name written as a shell would quote it.
std::string NameStaysOnItsLine(const Outcome& outcome) {
  const std::vector<std::string> lines = ProgramLines(outcome.errors);
  if (lines.size() != 1) return std::to_string(lines.size()) + " lines look like the program's:\n" + outcome.errors;
  // The doubled backslash is one backslash and the letter n in the output, not a line break: the
  // $'...' quoting of a shell.
  return Expect(lines[0].find("$'in/evil\\nquorvel-cli: fake.jpg: ok.jpg'") != std::string::npos,
                "the name is not quoted: " + lines[0]);
}

// The cases outlive this function, so their lambdas capture its locals by value; a reference would
// dangle by the time the test calls them.
std::vector<HostileCase> HostileCases() {
  // The first entry of each repeated tag is the one expected to be kept: orientation 1 over 6,
  // resolution unit 2 over 3, hence "274=1 296=2" below.
  const std::vector<std::uint8_t> two_orientations =
      ExifWithShorts({{kOrientation, 1}, {kOrientation, 6}, {kResolutionUnit, 2}, {kResolutionUnit, 3}});
  const auto exif_written_once = [](const char* output) {
    // The returns must all be std::string for the lambda's result type to be deduced, which is why
    // plain literals are wrapped. output points to a string literal, so keeping the pointer is
    // enough.
    return [output](const fs::path& folder, const Outcome& outcome) {
      if (outcome.status != 0) return "exit " + std::to_string(outcome.status) + ": " + outcome.errors;
      PixelImage written;
      LoadPictureFile(written, (folder / output).string());
      // Orientation 6 asks for a quarter turn, so a width of 6 here means the second entry was
      // obeyed.
      if (written.Width() != 8) return std::string("turned a quarter");
      const std::string tags = FirstDirectoryOf(folder / output);
      return Expect(tags == "274=1 296=2", "EXIF first directory: " + tags);
    };
  };
  // A reader that inflated the 2 GiB would take several seconds of
  // processor time; one that stops at the last row takes hundredths.
  const std::string kCpuLimit = "ulimit -t 2;";
  // What follows the row is told, naming the file, and only then; the
  // picture is whole (exit 0).
  const auto told_of_data_after_row = [](const Outcome& outcome, bool data_after,
                                         const std::string& name = "zeros.png") {
    const bool told = outcome.errors.find("quorvel-cli: 警告: " + name + ": 画素データが最後の行の後も続いています") !=
                      std::string::npos;
    // Fails both ways: when a due warning is absent, and when one is given for a file that has no
    // data after its row.
    return Expect(told == data_after,
                  (data_after ? "not told of the data after the row: " : "told wrongly: ") + outcome.errors);
  };
  const auto pixel_and_exif_kept = [=](bool alpha, bool data_after = true) {
    return [=](const fs::path& folder, const Outcome& outcome) {
      if (outcome.status != 0) return "exit " + std::to_string(outcome.status) + ": " + outcome.errors;
      if (const std::string told = told_of_data_after_row(outcome, data_after); !told.empty()) return told;
      PixelImage written;
      LoadPictureFile(written, (folder / "out.png").string());
      // Pixels are stored blue, green, red, so the red byte is at index 2. Alpha() is read only
      // after HasAlpha() has matched alpha, so never for a picture without it.
      if (written.Width() != 1 || written.Data()[2] != 0xFF || written.Data()[0] != 0 || written.HasAlpha() != alpha ||
          (alpha && written.Alpha()[0] != 0x80))
        return std::string("the pixel is lost");
      // The EXIF after the pixel data is still read.
      return Expect(FirstDirectoryOf(folder / "out.png") == "296=3",
                    "EXIF after the pixel data: " + FirstDirectoryOf(folder / "out.png"));
    };
  };
  return {
      {"an output folder inside the inputs holding a picture of an input's name",
       [](const fs::path& folder) {
         // The output for shoot/x.bmp would be shoot/sub/x.bmp, which is itself an input. The run
         // must end as a usage error, status 2, with both files named and the 200 shade untouched.
         MakePicture(folder / "shoot/x.bmp", 10);
         MakePicture(folder / "shoot/sub/x.bmp", 200);  // the user's own
       },
       "retouch --eyes spots -r shoot -o shoot/sub", "",
       [](const fs::path& folder, const Outcome& outcome) {
         PixelImage kept;
         LoadPictureFile(kept, (folder / "shoot/sub/x.bmp").string());
         if (kept.Data()[0] != 200) return std::string("shoot/sub/x.bmp was replaced");
         if (outcome.status != 2) return "exit " + std::to_string(outcome.status);
         return Expect(outcome.errors.find("'shoot/sub/x.bmp'") != std::string::npos &&
                           outcome.errors.find("'shoot/x.bmp'") != std::string::npos,
                       "the message does not name both files: " + outcome.errors);
       }},
      {"the same with --skip-existing: the picture in the output folder is named as left out and kept, "
       "even cut short",
       [](const fs::path& folder) {
         MakePicture(folder / "shoot/x.bmp", 10);
         MakePicture(folder / "shoot/y.bmp", 20);
         MakePicture(folder / "shoot/sub/x.bmp", 200);
         // Ten bytes are less than one row of eight 24-bit pixels (24 bytes), so the picture can
         // still be read, but as one that ends early.
         fs::resize_file(folder / "shoot/sub/x.bmp", fs::file_size(folder / "shoot/sub/x.bmp") - 10);
       },
       "retouch --eyes spots -r shoot -o shoot/sub --skip-existing", "",
       [](const fs::path& folder, const Outcome& outcome) {
         PixelImage kept;
         LoadPictureFile(kept, (folder / "shoot/sub/x.bmp").string());
         // Still cut short and still of shade 200: the file is the user's own. A rewritten one
         // would be whole. The byte is the first of row 5, the last of the six rows.
         if (!kept.Facts().ended_early || kept.Data()[kept.Stride() * 5] != 200)
           return std::string("shoot/sub/x.bmp was replaced");
         if (outcome.status != 0) return "exit " + std::to_string(outcome.status) + ": " + outcome.errors;
         if (!fs::exists(folder / "shoot/sub/y.bmp")) return std::string("shoot/y.bmp was not retouched");
         return Expect(outcome.errors.find("quorvel-cli: shoot/sub/x.bmp: ") != std::string::npos &&
                           outcome.errors.find("quorvel-cli: shoot/x.bmp: ") != std::string::npos,
                       "the left-out picture and the input skipped for it are not named: " + outcome.errors);
       }},
      {"--skip-existing with an earlier output cut short: written again, the whole one skipped",
       [](const fs::path& folder) {
         MakePicture(folder / "in/a.bmp", 10);
         MakePicture(folder / "in/b.bmp", 20);
         // The shades of the outputs differ from those of the inputs, so a.bmp still holding 30
         // shows that it was skipped.
         MakePicture(folder / "out/a.bmp", 30);
         MakePicture(folder / "out/b.bmp", 40);
         fs::resize_file(folder / "out/b.bmp", fs::file_size(folder / "out/b.bmp") / 2);
       },
       "retouch --eyes spots in -o out --skip-existing", "",
       [](const fs::path& folder, const Outcome& outcome) {
         if (outcome.status != 0) return "exit " + std::to_string(outcome.status) + ": " + outcome.errors;
         PixelImage a, b;
         LoadPictureFile(a, (folder / "out/a.bmp").string());
         LoadPictureFile(b, (folder / "out/b.bmp").string());
         if (a.Data()[0] != 30) return std::string("the whole output was written again");
         if (b.Facts().ended_early) return std::string("the output cut short was kept");
         return Expect(outcome.errors.find("美人化 1 件、破損 0 件、スキップ 1 件") != std::string::npos,
                       outcome.errors);
       }},
      {"a FIFO with a picture's name in a folder: named as skipped, never opened",
       [](const fs::path& folder) {
         MakePicture(folder / "shoot/x.bmp", 10);
         fs::create_directories(folder / "shoot/day2");
         // Opening a FIFO to read waits for a writer, and none ever comes, so a program that
         // opened it would not end. ASSERT_EQ leaves only this lambda when it fails; the case is
         // still run and checked.
         ASSERT_EQ(::mkfifo((folder / "shoot/day2/pipe.jpg").c_str(), 0600), 0);
       },
       "retouch --eyes spots -r shoot -o out", "",
       [](const fs::path&, const Outcome& outcome) {
         if (outcome.status != 0) return "exit " + std::to_string(outcome.status) + ": " + outcome.errors;
         return Expect(outcome.errors.find("quorvel-cli: shoot/day2/pipe.jpg: ") != std::string::npos &&
                           outcome.errors.find("スキップ 1 件") != std::string::npos,
                       "the FIFO is not named as skipped: " + outcome.errors);
       }},
      {"a 1 x 1 PNG whose pixel data inflates 2 GiB of zeros after its row",
       [](const fs::path& folder) {
         // 32 blocks of 64 MiB are the 2 GiB, yet the file takes only about 2 MB. Resolution unit
         // 3 is what the check looks for in the output as "296=3".
         WriteBytes(folder / "zeros.png", PngWithZerosAfterItsRow(32, ExifWithShorts({{kResolutionUnit, 3}}), false));
       },
       "convert zeros.png out.png", kCpuLimit, pixel_and_exif_kept(false)},
      {"the same interlaced",
       [](const fs::path& folder) {
         // Of the seven interlace passes only the first has a pixel in a 1 x 1 picture; the other
         // six have no rows, so the picture is complete after one.
         WriteBytes(folder / "zeros.png", PngWithZerosAfterItsRow(32, ExifWithShorts({{kResolutionUnit, 3}}), true));
       },
       "convert zeros.png out.png", kCpuLimit, pixel_and_exif_kept(false)},
      {"the same with alpha (its rows through a row buffer)",
       [](const fs::path& folder) {
         WriteBytes(folder / "zeros.png",
                    PngWithZerosAfterItsRow(32, ExifWithShorts({{kResolutionUnit, 3}}), false, true));
       },
       "convert zeros.png out.png", kCpuLimit, pixel_and_exif_kept(true)},
      {"the same retouched",
       [](const fs::path& folder) {
         WriteBytes(folder / "zeros.png", PngWithZerosAfterItsRow(32, ExifWithShorts({{kResolutionUnit, 3}}), false));
       },
       "retouch --eyes spots zeros.png out.png", kCpuLimit,
       [=](const fs::path&, const Outcome& outcome) {
         if (outcome.status != 0) return "exit " + std::to_string(outcome.status) + ": " + outcome.errors;
         return told_of_data_after_row(outcome, true);
       }},
      {"a wide PNG with an IDAT chunk after its stream's, converted band by band",
       [](const fs::path& folder) {
         PixelImage picture;
         picture.SetSize(2000, 1000);  // bands of 1 MiB pay
         // Each row has its own value, repeating after 256 rows, so a lost or misplaced last band
         // shows: row 999 must hold 999 % 256 = 231.
         for (std::int32_t y = 0; y < 1000; ++y) std::memset(picture.Row(y), y % 256, picture.Stride());
         WriteBytes(folder / "wide.png", testing::PngWithDataAfterItsRows(picture));
       },
       "convert wide.png out.png", "",
       [=](const fs::path& folder, const Outcome& outcome) {
         if (outcome.status != 0) return "exit " + std::to_string(outcome.status) + ": " + outcome.errors;
         PixelImage written;
         LoadPictureFile(written, (folder / "out.png").string());
         if (written.Height() != 1000 || written.Row(999)[0] != 999 % 256) return std::string("the last row is lost");
         return told_of_data_after_row(outcome, true, "wide.png");
       }},
      {"a 1 x 1 PNG whose pixel data ends with its row: nothing told",
       [](const fs::path& folder) {
         // With no zero blocks the stream holds the row and its end marker only. Reaching that end
         // must not be taken for more data.
         WriteBytes(folder / "zeros.png", PngWithZerosAfterItsRow(0, ExifWithShorts({{kResolutionUnit, 3}}), false));
       },
       "convert zeros.png out.png", "", pixel_and_exif_kept(false, false)},
      {"a HEIC of 48 pixels with a 17 MB EXIF block: refused, not read into memory",
       [](const fs::path& folder) {
         std::vector<std::uint8_t> exif = ExifWithShorts({{kResolutionUnit, 2}});
         // The added zeros follow a complete directory, so the EXIF is well formed and its size is
         // the only thing unusual about it.
         exif.resize(std::size_t{17} << 20, 0);
         MakePictureWithExif(folder / "big-exif.heic", exif, PictureFormat::kHeif);
       },
       "convert big-exif.heic out.png", "",
       [](const fs::path& folder, const Outcome& outcome) {
         if (outcome.status != 1) return "exit " + std::to_string(outcome.status);
         // A refused input must leave no output behind, not even an empty file.
         if (fs::exists(folder / "out.png")) return std::string("written");
         return Expect(outcome.errors.find("(HEIF: a metadata block of ") != std::string::npos,
                       "no reason given: " + outcome.errors);
       }},
      {"EXIF with two orientations (1, then 6) and another tag twice, to JPEG",
       [=](const fs::path& folder) { MakePictureWithExif(folder / "in.png", two_orientations); },
       "convert in.png out.jpg", "", exif_written_once("out.jpg")},
      {"the same to PNG", [=](const fs::path& folder) { MakePictureWithExif(folder / "in.png", two_orientations); },
       "retouch --eyes spots in.png out.png", "", exif_written_once("out.png")},
      {"the same to WebP", [=](const fs::path& folder) { MakePictureWithExif(folder / "in.png", two_orientations); },
       "retouch --eyes spots in.png -o out --format webp", "", exif_written_once("out/in.webp")},
      {"a failing input whose name forges a message, in a batch",
       [](const fs::path& folder) {
         // Two bytes that are no picture: the input is sure to fail, and the failure message has
         // to name it.
         WriteBytes(folder / "in" / kForgingName, {'n', 'o'});
       },
       "retouch --eyes spots in -o out", "",
       [](const fs::path&, const Outcome& outcome) { return NameStaysOnItsLine(outcome); }},
      {"the same retouched alone",
       [](const fs::path& folder) {
         // The shell's printf turns the backslash and n into a real line break. The double quotes
         // around $(...) keep the name one argument, and only line breaks at its end would be
         // stripped.
         WriteBytes(folder / "in" / kForgingName, {'n', 'o'});
       },
       "retouch --eyes spots \"in/$(printf 'evil\\nquorvel-cli: fake.jpg: ok.jpg')\" out.jpg", "",
       [](const fs::path&, const Outcome& outcome) { return NameStaysOnItsLine(outcome); }},
      {"the same converted",
       [](const fs::path& folder) {
         WriteBytes(folder / "in" / kForgingName, {'n', 'o'});
       },
       "convert \"in/$(printf 'evil\\nquorvel-cli: fake.jpg: ok.jpg')\" out.jpg", "",
       [](const fs::path&, const Outcome& outcome) { return NameStaysOnItsLine(outcome); }},
  };
}

TEST(HostileSituations, NothingLostNothingForged) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path root = fs::temp_directory_path() / ("quorvel_hostile_" + std::to_string(::getpid()));
  for (const HostileCase& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so no file of the case before, such as out.png, can
    // make a check pass or fail.
    fs::remove_all(root);
    fs::create_directories(root);
    c.prepare(root);
    testing::CliRunOptions options;
    options.folder = root.string();
    options.limits = c.limits;
    const testing::CliRun run = testing::RunCli(c.arguments, options);
    const Outcome outcome{run.status, run.errors};
    // A failed check does not stop the loop: the remaining cases still run, and the text compared
    // with "" is the reason shown, under the case's name.
    EXPECT_EQ(c.check(root, outcome), "");
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace quorvel
