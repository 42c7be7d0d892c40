#pragma once
// An HEVC decoder for libheif that decodes one picture on several threads.
// Debian's libheif decodes a HEIC's HEVC picture with libde265 on a single
// worker thread; this one hands libde265 as many as the picture's size can
// keep busy (its wavefront rows, deblocking and SAO run in parallel), and
// passes the decoded planes on to libheif exactly as they come.

#include <libheif/heif_plugin.h>

namespace quorvel {

// The decoder, ranked above libheif's own libde265 decoder.
const heif_decoder_plugin& ParallelHevcDecoder();

}  // namespace quorvel
