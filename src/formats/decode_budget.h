#pragma once
// The resources a picture file from outside may make a decoder spend, in
// one place. A file is untrusted: its header may declare a picture far
// larger than its data could ever fill, buffers sized from such fields, or
// endless work. Every decoder checks what the file declares against this
// budget before it allocates anything sized from it.
//
// The bound on declared pixels per byte of file comes from the densest
// files each format can hold honestly:
// - BMP: uncompressed 1-bit rows hold 8 pixels a byte; a run of 255
//   pixels takes 2 bytes in RLE8 and RLE4, 128 a byte. Allowed: 256.
// - PNG: deflate expands at most 1032 times, and a 1-bit row holds 8 pixels
//   a byte: 8256 pixels a byte at 1 bit a pixel, 258 at 32 bits; the bound
//   is computed from the file's own bits per pixel.
// - TIFF: the same deflate bound, LZW (at most about 2730 times) and CCITT
//   fax, where a blank 1728-pixel line costs one bit (13824 a byte).
//   Allowed: 16384.
// - JPEG: every 8 x 8 block costs at least two bits in a baseline scan and
//   one bit in a progressive DC scan: at most 256 and 512 pixels a byte.
//   Allowed: 1024.
// - WebP and HEIF (AVIF, HEIC): a flat picture can be coded in almost
//   nothing, so the bound is practical: a flat 4096 x 4096 AVIF is about
//   400 bytes, screenshots and photos stay below 200 pixels a byte.
//   Allowed: 4096.
// Pictures up to kPixelsAtAnySize are allowed from a file of any size, so a
// small picture cut short still loads with its missing part black.

#include <cstdint>
#include <string>

#include "core/picture_metadata.h"

namespace quorvel {

// Declared pixels allowed from any file, however short (48 MB as 24-bit).
inline constexpr std::int64_t kPixelsAtAnySize = std::int64_t{1} << 24;

// The largest file a photo decoder reads into memory whole.
inline constexpr std::uint64_t kMaxWholeFileBytes = std::uint64_t{256} << 20;

// The densest honest files, pixels per byte of file (see above).
inline constexpr std::int64_t kBmpPixelsPerByte = 256;
inline constexpr std::int64_t kTiffPixelsPerByte = 16384;
inline constexpr std::int64_t kJpegPixelsPerByte = 1024;
inline constexpr std::int64_t kWebpPixelsPerByte = 4096;
inline constexpr std::int64_t kHeifPixelsPerByte = 4096;
// deflate expands at most this many times.
inline constexpr std::int64_t kDeflateMaxExpansion = 1032;
std::int64_t PngPixelsPerByte(int bits_per_pixel);

// The most pixels a file of file_bytes bytes may declare when the format
// holds at most pixels_per_byte pixels a byte, within max_pixels.
std::int64_t PixelBudget(std::uint64_t file_bytes, std::int64_t pixels_per_byte, std::int64_t max_pixels);

// Throws PlatformError (out of memory) when a width x height picture is
// beyond PixelBudget: without a reason when it is beyond max_pixels itself,
// else with the sizes as the reason, format_name first.
void CheckDeclaredPixels(const char* format_name, std::int64_t width, std::int64_t height, std::uint64_t file_bytes,
                         std::int64_t pixels_per_byte, std::int64_t max_pixels);

// A decoder's working buffer (a tile, a band of rows, a library's raster)
// may take at most as many bytes as the picture's own pixels in 8 bytes a
// pixel (16-bit RGBA), or kSmallWorkBuffer. Throws PlatformError (out of
// memory) naming what beyond that.
inline constexpr std::uint64_t kSmallWorkBuffer = std::uint64_t{16} << 20;
void CheckWorkBuffer(const char* format_name, const char* what, std::uint64_t bytes, std::int64_t picture_pixels);

// A progressive JPEG goes over all its coefficients once a scan. Up to
// kMaxScans scans, as long as scans times pixels stays within
// kMaxScanPixels; kFewScans are always allowed (real files have about 10).
inline constexpr int kMaxScans = 500;
inline constexpr int kFewScans = 64;
inline constexpr std::int64_t kMaxScanPixels = std::int64_t{1} << 32;
int MaxScansFor(std::int64_t pixels);

// A reason for the out-of-memory error of a picture that does not fit.
std::string TooLargeReason(const char* format_name, std::int64_t width, std::int64_t height, std::int64_t allowed);

}  // namespace quorvel
