#pragma once
// Where a photo was taken, as its metadata records it, and leaving that out
// of a file on request: the EXIF GPS directory, the XMP location properties
// (exif:GPS*, photoshop:City, photoshop:State, photoshop:Country,
// Iptc4xmpCore:Location) and their IPTC-IIM counterparts (city,
// sublocation, province or state, country code and name). Everything else
// stays as it was, byte for byte where it can.

#include "core/picture_metadata.h"

namespace quorvel {

// Removes the location from the metadata; false when it held none. The
// GPS directory's bytes are wiped in the EXIF blob, not merely unlinked, so
// no reader finds them.
bool LeaveOutLocation(Metadata& metadata);

// The metadata a file is written with: the picture's, without its
// location when the options ask for that. Every encoder writes this.
Metadata MetadataToWrite(const Metadata& metadata, const EncodeOptions& options);

}  // namespace quorvel
