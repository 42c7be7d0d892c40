/*
 * Builds picture files in memory whose headers ask a decoder for far more memory or work than the
 * bytes behind them justify. Small append helpers write integers and text in a format's byte
 * order, and chunk and box helpers compute lengths and checksums over finished payloads, so
 * payloads are built first and wrapped last. The JPEG and AVIF cases start from real encoder
 * output that is then patched or rewrapped. HostilePictures gathers the results under file names,
 * and WriteHostilePicture puts one of them on disk. The builders share no state and hand byte
 * vectors to one another.
 */
#include "tests/formats/hostile_pictures.h"

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>
#include <zlib.h>

#include "formats/picture_files.h"

namespace quorvel::testing {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Only the low 16 bits of v are written, so 0x1234 becomes 34 12 and higher bits are dropped.
void PutU16Le(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32Le(Bytes& out, std::uint32_t v) {
  PutU16Le(out, v & 0xFFFF);
  PutU16Le(out, v >> 16);
}
void PutU32Be(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// The terminating zero is not copied; callers that need one append it themselves.
void PutText(Bytes& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

// A 40-byte-header BMP declaring width x height, followed by data_bytes of
// pixel data.
Bytes Bmp(std::int32_t width, std::int32_t height, int bits, std::size_t data_bytes) {
  Bytes out;
  PutText(out, "BM");
  // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
  // pixels written below.
  PutU32Le(out, static_cast<std::uint32_t>(54 + data_bytes));
  PutU32Le(out, 0);
  PutU32Le(out, 54);
  PutU32Le(out, 40);
  PutU32Le(out, static_cast<std::uint32_t>(width));
  PutU32Le(out, static_cast<std::uint32_t>(height));
  PutU16Le(out, 1);
  PutU16Le(out, static_cast<std::uint32_t>(bits));
  // The 16 bytes of info header written so far plus these six zero words make up the 40 it
  // declares.
  for (int i = 0; i < 6; ++i) PutU32Le(out, 0);
  out.resize(out.size() + data_bytes, 0x55);
  return out;
}

// A little-endian TIFF with one directory of SHORT (3) or LONG (4) entries,
// sorted by tag; values beyond four bytes go after the directory. Ends with
// filler bytes, the strips' or tiles' data.
struct TiffEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::vector<std::uint32_t> values;
};

// Offsets are worked out before anything is written: the 8-byte header, a 2-byte entry count, 12
// bytes per entry and a 4-byte link to the next directory. With 11 entries, extra_at is 8 + 2 +
// 132 + 4 = 146. The caller has to pass entries in tag order, as nothing is sorted here.
Bytes Tiff(const std::vector<TiffEntry>& entries, std::size_t filler) {
  const std::uint32_t directory_at = 8;
  const std::uint32_t extra_at = directory_at + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  Bytes out = {'I', 'I', 42, 0};
  PutU32Le(out, directory_at);
  PutU16Le(out, static_cast<std::uint32_t>(entries.size()));
  Bytes extra;
  for (const TiffEntry& entry : entries) {
    PutU16Le(out, entry.tag);
    PutU16Le(out, entry.type);
    PutU32Le(out, static_cast<std::uint32_t>(entry.values.size()));
    Bytes value;
    for (std::uint32_t v : entry.values) entry.type == 3 ? PutU16Le(value, v) : PutU32Le(value, v);
    // The entry's last field holds the value itself when it fits in four bytes, padded with zeros,
    // and otherwise a file offset. Three SHORTs take 6 bytes, so they go to extra and the entry
    // points there.
    if (value.size() <= 4) {
      value.resize(4, 0);
      out.insert(out.end(), value.begin(), value.end());
    } else {
      PutU32Le(out, extra_at + static_cast<std::uint32_t>(extra.size()));
      extra.insert(extra.end(), value.begin(), value.end());
    }
  }
  PutU32Le(out, 0);
  out.insert(out.end(), extra.begin(), extra.end());
  out.resize(out.size() + filler, 0x40);
  return out;
}

// The offset where a TIFF built by Tiff() with these entries has its filler.
std::uint32_t TiffFillerAt(const std::vector<TiffEntry>& entries) {
  // The size depends on the number of entries and on their types and value counts, not on the
  // values. A caller can therefore measure with a placeholder strip or tile offset of 0 and then
  // fill in the result.
  return static_cast<std::uint32_t>(Tiff(entries, 0).size());
}

// The length counts the data alone, while the CRC covers the type and the data. That is why
// type_at is taken after the length has been written.
void PngChunk(Bytes& out, const char* type, const Bytes& data) {
  PutU32Be(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  PutText(out, type);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
  PutU32Be(out, static_cast<std::uint32_t>(crc));
}

// Returns the signature and the IHDR chunk only; the caller appends the data chunks and IEND. The
// 13 header bytes are two 4-byte sizes, depth, colour type, compression 0, filter 0 and interlace.
Bytes PngHeader(std::uint32_t width, std::uint32_t height, int depth, int colour_type, int interlace) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutU32Be(ihdr, width);
  PutU32Be(ihdr, height);
  ihdr.push_back(static_cast<std::uint8_t>(depth));
  ihdr.push_back(static_cast<std::uint8_t>(colour_type));
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(static_cast<std::uint8_t>(interlace));
  PngChunk(out, "IHDR", ihdr);
  return out;
}

// zlib data inflating to `size` zero bytes, deflated a megabyte at a time.
Bytes DeflatedZeros(std::size_t size) {
  // Zero-initialising the stream leaves its allocator fields null, which makes zlib use its
  // default allocator.
  z_stream stream{};
  if (deflateInit(&stream, 9) != Z_OK) throw std::runtime_error("deflateInit");
  const Bytes zeros(std::size_t{1} << 20, 0);
  Bytes out;
  Bytes buffer(std::size_t{1} << 16);
  std::size_t left = size;
  int flush = Z_NO_FLUSH;
  // The body runs at least once, so size 0 still yields a complete empty stream. The round that
  // brings left to 0 passes Z_FINISH, which makes zlib write the stream's end and checksum.
  do {
    const std::size_t take = std::min(left, zeros.size());
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(take);
    left -= take;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled output buffer means deflate may have more to give for the same input, so
    // it is called again until some room is left over.
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream, flush);
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  return out;
}

// A small flat JPEG from libjpeg, baseline or progressive.
Bytes FlatJpeg(bool progressive) {
  // The error manager has to be attached before jpeg_create_compress, which already reports
  // through it. jpeg_set_defaults in turn needs the input colour space, and the progressive script
  // replaces the scan settings those defaults make.
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::uint8_t row[16 * 3];
  std::memset(row, 128, sizeof row);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // libjpeg sets buffer and size when compression finishes, so they are read only after that. The
  // memory comes from malloc and belongs to the caller, hence the copy followed by free.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// The offset of the first marker `code` (after its FF).
std::size_t FindMarker(const Bytes& jpeg, std::uint8_t code, std::size_t from = 2) {
  // Returns the index of the FF byte, not of the code after it. This is a plain byte search that
  // does not follow segment lengths; the default start of 2 skips the start-of-image marker.
  for (std::size_t i = from; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  }
  throw std::runtime_error("marker not found");
}

// The frame header's height and width set to side x side.
Bytes WithJpegSize(Bytes jpeg, std::uint8_t frame_marker, std::uint16_t side) {
  const std::size_t at = FindMarker(jpeg, frame_marker) + 5;  // FF Cn, length, precision
  // Height comes first, then width, both big-endian: side 16384 is 0x4000 and is written as 40 00
  // twice. The coded data stays that of the 16 x 16 picture.
  for (std::size_t i : {at, at + 2}) {
    jpeg[i] = static_cast<std::uint8_t>(side >> 8);
    jpeg[i + 1] = static_cast<std::uint8_t>(side);
  }
  return jpeg;
}

// A progressive JPEG whose last scan is repeated `copies` more times.
Bytes WithRepeatedLastScan(const Bytes& jpeg, int copies) {
  std::size_t last_scan = 0;
  // Steps from one start-of-scan marker to the next; at + 2 moves past the current one so that it
  // is not found again. FindMarker throwing is the normal way out, and last_scan then holds the
  // final scan. A JPEG with no scan at all throws from the loop's first search, outside the try.
  for (std::size_t at = FindMarker(jpeg, 0xDA);; at = FindMarker(jpeg, 0xDA, at + 2)) {
    last_scan = at;
    try {
      FindMarker(jpeg, 0xDA, at + 2);
    } catch (const std::runtime_error&) {
      break;
    }
  }
  const std::size_t end = jpeg.size() - 2;  // before the end-of-image marker
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  // A copy runs from the scan's own marker up to the end-of-image marker. Huffman tables defined
  // before that marker are not repeated, but they stay in force for the copies.
  for (int i = 0; i < copies; ++i)
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(last_scan),
               jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// Bits written least significant first, as lossless WebP reads them.
class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      // A new byte starts whenever the previous one is full, so the last byte may be partly used,
      // its upper bits left at zero.
      if (used_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << (used_ % 8));
      ++used_;
    }
  }
  const Bytes& Bytes_() const { return bytes_; }

 private:
  Bytes bytes_;
  std::size_t used_ = 0;
};

// A lossless WebP of side x side pixels of one colour: every prefix code has
// a single symbol, so the pixels cost no bits at all.
Bytes FlatLosslessWebp(std::uint32_t side) {
  // Sizes are stored minus one in 14 bits, so side must lie between 1 and 16384. The stream is 43
  // bits of header and 27 bits of prefix codes, whatever the side: 70 bits, or 9 bytes.
  BitWriter bits;
  bits.Put(0x2F, 8);       // signature
  bits.Put(side - 1, 14);  // width - 1
  bits.Put(side - 1, 14);  // height - 1
  bits.Put(0, 1);          // no alpha
  bits.Put(0, 3);          // version
  bits.Put(0, 1);          // no transform
  bits.Put(0, 1);          // no colour cache
  bits.Put(0, 1);          // no meta prefix codes
  for (int code = 0; code < 5; ++code) {
    bits.Put(1, 1);   // simple code
    bits.Put(0, 1);   // one symbol
    if (code == 3) {  // alpha: 255, an 8-bit symbol
      bits.Put(1, 1);
      bits.Put(255, 8);
    } else {
      bits.Put(0, 1);
      bits.Put(code == 0 ? 0 : 1, 1);  // green 0, red and blue 1
    }
  }
  Bytes data = bits.Bytes_();
  // RIFF chunks are aligned to even lengths, so the 9 bytes become 10. The RIFF size below is then
  // 4 + 8 + 10 = 22.
  if (data.size() % 2 != 0) data.push_back(0);
  Bytes out;
  PutText(out, "RIFF");
  PutU32Le(out, static_cast<std::uint32_t>(4 + 8 + data.size()));
  PutText(out, "WEBPVP8L");
  PutU32Le(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// ISO base media boxes, big-endian.
void PutU16Be(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The size field counts its own 8 header bytes as well as the payload, so an empty box has size 8.
Bytes Box(const char* type, const Bytes& payload) {
  Bytes out;
  PutU32Be(out, static_cast<std::uint32_t>(8 + payload.size()));
  PutText(out, type);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The version byte and three zero flag bytes precede the payload and are counted in the box's
// size.
Bytes FullBox(const char* type, std::uint8_t version, const Bytes& payload) {
  Bytes body = {version, 0, 0, 0};
  body.insert(body.end(), payload.begin(), payload.end());
  return Box(type, body);
}

// The payload of the first box of this type anywhere in bytes (a plain
// search: the small files libheif writes hold the name once).
Bytes FindBoxPayload(const Bytes& file, const char* type) {
  // The search starts at 4 because the size field lies in the four bytes before the name. A match
  // whose size is below 8 or runs past the end of the file is passed over and the search goes on.
  for (std::size_t at = 4; at + 4 <= file.size(); ++at) {
    if (std::memcmp(&file[at], type, 4) != 0) continue;
    const std::uint32_t size = std::uint32_t{file[at - 4]} << 24 | std::uint32_t{file[at - 3]} << 16 |
                               std::uint32_t{file[at - 2]} << 8 | file[at - 1];
    if (size >= 8 && at - 4 + size <= file.size())
      return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                   file.begin() + static_cast<std::ptrdiff_t>(at - 4 + size));
  }
  throw std::runtime_error(std::string("no box ") + type);
}

}  // namespace

// Item 1 is the grid and item 2 the tile. side should be a multiple of tile_side and fit in 16
// bits, and the square of across must fit in the 16-bit reference count. For 16384 and 512, across
// is 32, giving 1024 references to one tile. The whole mdat payload of tile_file is taken as the
// tile's data, so that file must hold nothing else there.
Bytes ReusedTileGrid(const Bytes& tile_file, std::uint32_t tile_side, std::uint32_t side, bool avif) {
  const char* const config_type = avif ? "av1C" : "hvcC";
  const Bytes config = FindBoxPayload(tile_file, config_type);
  const Bytes tile = FindBoxPayload(tile_file, "mdat");
  const std::uint32_t across = side / tile_side;

  Bytes ftyp;
  PutText(ftyp, avif ? "avif" : "heic");
  PutU32Be(ftyp, 0);
  PutText(ftyp, avif ? "avifmif1miaf" : "heicmif1miaf");
  const Bytes ftyp_box = Box("ftyp", ftyp);

  Bytes hdlr = {0, 0, 0, 0};
  PutText(hdlr, "pict");
  hdlr.resize(hdlr.size() + 13, 0);  // reserved, empty name
  Bytes pitm;
  PutU16Be(pitm, 1);
  Bytes infe_grid, infe_tile;
  PutU16Be(infe_grid, 1), PutU16Be(infe_grid, 0), PutText(infe_grid, "grid"), infe_grid.push_back(0);
  PutU16Be(infe_tile, 2), PutU16Be(infe_tile, 0), PutText(infe_tile, avif ? "av01" : "hvc1"), infe_tile.push_back(0);
  Bytes iinf;
  PutU16Be(iinf, 2);
  for (const Bytes& infe : {FullBox("infe", 2, infe_grid), FullBox("infe", 2, infe_tile)})
    iinf.insert(iinf.end(), infe.begin(), infe.end());
  Bytes dimg;
  PutU16Be(dimg, 1), PutU16Be(dimg, across * across);
  // All references name item 2; this is where one coded tile comes to fill the entire grid.
  for (std::uint32_t i = 0; i < across * across; ++i) PutU16Be(dimg, 2);
  Bytes ispe_grid = {0, 0, 0, 0}, ispe_tile = {0, 0, 0, 0};
  PutU32Be(ispe_grid, side), PutU32Be(ispe_grid, side);
  PutU32Be(ispe_tile, tile_side), PutU32Be(ispe_tile, tile_side);
  // Properties are numbered from 1 by their order in this box: the grid's size, the tile's size,
  // then the codec configuration. The associations below rely on that order.
  Bytes ipco = Box("ispe", ispe_grid);
  for (const Bytes& b : {Box("ispe", ispe_tile), Box(config_type, config)}) ipco.insert(ipco.end(), b.begin(), b.end());
  Bytes ipma;
  PutU32Be(ipma, 2);
  PutU16Be(ipma, 1), ipma.push_back(1), ipma.push_back(0x01);
  // The tile gets property 2 and property 3; the top bit in 0x83 marks the configuration as
  // essential for decoding.
  PutU16Be(ipma, 2), ipma.push_back(2), ipma.push_back(0x02), ipma.push_back(0x83);
  Bytes iprp = Box("ipco", ipco);
  const Bytes ipma_box = FullBox("ipma", 0, ipma);
  iprp.insert(iprp.end(), ipma_box.begin(), ipma_box.end());
  // Version 0, flags 0 for 16-bit dimensions, then rows and columns minus one: 31 and 31 when
  // across is 32. The lambda below captures this by reference, so it has to be complete before the
  // first call.
  Bytes grid = {0, 0, static_cast<std::uint8_t>(across - 1), static_cast<std::uint8_t>(across - 1)};
  PutU16Be(grid, side), PutU16Be(grid, side);

  // The meta box, with the tile's offset (known once the meta box's size is).
  const auto meta_with = [&](std::uint32_t tile_at) {
    Bytes iloc = {0x44, 0x00};  // offsets and lengths of 4 bytes, no base offset or index
    PutU16Be(iloc, 2);
    // The fields are item, construction method, data reference, extent count, offset and length.
    // Method 1 places the grid's description in the idat box, while method 0 for the tile counts
    // from the start of the file.
    PutU16Be(iloc, 1), PutU16Be(iloc, 1), PutU16Be(iloc, 0), PutU16Be(iloc, 1), PutU32Be(iloc, 0),
        PutU32Be(iloc, static_cast<std::uint32_t>(grid.size()));  // in idat
    PutU16Be(iloc, 2), PutU16Be(iloc, 0), PutU16Be(iloc, 0), PutU16Be(iloc, 1), PutU32Be(iloc, tile_at),
        PutU32Be(iloc, static_cast<std::uint32_t>(tile.size()));
    Bytes meta;
    for (const Bytes& b :
         {FullBox("hdlr", 0, hdlr), FullBox("pitm", 0, pitm), FullBox("iloc", 1, iloc), FullBox("iinf", 0, iinf),
          FullBox("iref", 0, Box("dimg", dimg)), Box("iprp", iprp), Box("idat", grid)})
      meta.insert(meta.end(), b.begin(), b.end());
    return FullBox("meta", 0, meta);
  };
  // The offset field is four bytes wide whatever its value, so a meta box built with 0 has the
  // final size. The added 8 is the mdat header in front of the tile.
  const std::size_t tile_at = ftyp_box.size() + meta_with(0).size() + 8;
  Bytes out = ftyp_box;
  const Bytes meta = meta_with(static_cast<std::uint32_t>(tile_at));
  out.insert(out.end(), meta.begin(), meta.end());
  const Bytes mdat = Box("mdat", tile);
  out.insert(out.end(), mdat.begin(), mdat.end());
  return out;
}

namespace {

// A flat 512 x 512 AVIF from our own encoder: the grid's tile.
Bytes FlatAvifTile() {
  PixelImage tile;
  // This side must agree with the 512 that HostilePictures passes on to ReusedTileGrid.
  tile.SetSize(512, 512);
  std::memset(tile.Data(), 90, std::size_t{3} * 512 * 512);
  return EncodePicture(tile, PictureFormat::kAvif, {30});
}

}  // namespace

std::vector<HostilePicture> HostilePictures() {
  std::vector<HostilePicture> pictures;
  // Both BMPs describe 1 GiB of pixels backed by 100 bytes: 268435456 x 4 in a single row, or as
  // many rows of 3 bytes, each padded to 4.
  pictures.push_back({"bmp-268435456x1-32bit.bmp", Bmp(268435456, 1, 32, 100)});
  pictures.push_back({"bmp-1x268435456.bmp", Bmp(1, 268435456, 24, 100)});

  {
    std::vector<TiffEntry> entries = {
        {256, 4, {268435456}}, {257, 4, {1}}, {258, 3, {16, 16, 16, 16}}, {259, 3, {1}}, {262, 3, {2}}, {273, 4, {0}},
        {277, 3, {4}},         {278, 4, {1}}, {279, 4, {2147483648u}},    {284, 3, {1}}, {338, 3, {2}}};
    // Index 5 is tag 273, the strip offset, so inserting an entry before it would patch the wrong
    // one. The declared strip length is 268435456 x 4 samples x 2 bytes = 2147483648, against 32
    // bytes of filler.
    entries[5].values[0] = TiffFillerAt(entries);
    pictures.push_back({"tiff-268435456x1-16bit-rgba.tif", Tiff(entries, 32)});
  }
  {
    std::vector<TiffEntry> entries = {{256, 4, {16}},
                                      {257, 4, {16}},
                                      {258, 3, {8, 8, 8}},
                                      {259, 3, {1}},
                                      {262, 3, {2}},
                                      {277, 3, {3}},
                                      {284, 3, {1}},
                                      {322, 4, {16}},
                                      {323, 4, {1u << 23}},
                                      {324, 4, {0}},
                                      {325, 4, {16u * 3 * (1u << 23)}}};
    // Index 9 is tag 324, the tile offset. One tile is declared as 16 x 8388608 x 3 = 402653184
    // bytes for a picture only 16 pixels high.
    entries[9].values[0] = TiffFillerAt(entries);
    pictures.push_back({"tiff-tiled-16x16-tile-length-8388608.tif", Tiff(entries, 600)});
  }

  {
    Bytes png = PngHeader(16384, 16384, 16, 6, 1);
    Bytes start_of_data = DeflatedZeros(4096);
    // The cut is made before PngChunk runs, so the chunk's length and CRC are right and only the
    // zlib stream inside is incomplete. The header stands for 16384 x 16384 x 8 bytes, or 2 GiB.
    start_of_data.resize(12);  // the data ends early
    PngChunk(png, "IDAT", start_of_data);
    PngChunk(png, "IEND", {});
    pictures.push_back({"png-16384x16384-16bit-interlaced-rgba.png", png});
  }
  {
    Bytes png = PngHeader(1, 1, 8, 2, 0);
    // The keyword ends with the first zero, and the second is the compression method, after which
    // the zlib stream follows. Thirty such chunks inflate to 30 x 63 = 1890 MiB.
    Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes inflating = DeflatedZeros(std::size_t{63} << 20);
    text.insert(text.end(), inflating.begin(), inflating.end());
    for (int i = 0; i < 30; ++i) PngChunk(png, "zTXt", text);
    // Four bytes are the whole 1 x 1 picture: the row's filter byte and three colour samples.
    PngChunk(png, "IDAT", DeflatedZeros(4));
    PngChunk(png, "IEND", {});
    pictures.push_back({"png-thirty-63MB-ztxt.png", png});
  }

  pictures.push_back({"webp-lossless-16383x16383.webp", FlatLosslessWebp(16383)});
  pictures.push_back(
      {"avif-grid-of-one-reused-tile-16384x16384.avif", ReusedTileGrid(FlatAvifTile(), 512, 16384, true)});

  // The marker has to match the kind of JPEG: 0xC0 for baseline, 0xC2 for progressive. With the
  // wrong one FindMarker throws.
  pictures.push_back({"jpeg-16384x16384-baseline.jpg", WithJpegSize(FlatJpeg(false), 0xC0, 16384)});
  pictures.push_back({"jpeg-16384x16384-progressive.jpg", WithJpegSize(FlatJpeg(true), 0xC2, 16384)});
  pictures.push_back(
      {"jpeg-progressive-600-empty-scans.jpg", WithRepeatedLastScan(WithJpegSize(FlatJpeg(true), 0xC2, 4096), 600)});

  // Only these three bytes are held in memory; the 1 GiB length appears when WriteHostilePicture
  // creates the file.
  pictures.push_back({"jpeg-start-1GB-sparse.jpg", {0xFF, 0xD8, 0xFF}, std::uint64_t{1} << 30});
  return pictures;
}

// The folder must already exist, and a file of the same name is overwritten. On a failed write it
// throws, leaving the partial file in place.
std::string WriteHostilePicture(const HostilePicture& picture, const std::string& folder) {
  const std::string path = folder + "/" + picture.name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  // A short write counts as failure and is not resumed. Extending the file comes second and only
  // after a full write: ftruncate adds a hole that reads as zeros, and a sparse_size below the
  // byte count would cut the data off.
  const bool written =
      ::write(fd, picture.bytes.data(), picture.bytes.size()) == static_cast<ssize_t>(picture.bytes.size()) &&
      (picture.sparse_size == 0 || ::ftruncate(fd, static_cast<off_t>(picture.sparse_size)) == 0);
  ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace quorvel::testing
