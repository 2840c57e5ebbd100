#pragma once
// What a picture's EXIF data says that the builder acts on or reports, read with libexif
// as libvips reads it (tags as they are, none added): whether it asks for a turn, and
// whether it tells where, with what and when the picture was taken.

#include <cstddef>
#include <cstdint>

namespace kaleidra::tools {

struct ExifFacts {
  // No orientation tag in any of its folders but 1 (a tag that cannot be read as a
  // number counts as a turn).
  bool upright = true;
  // The picture folder's (IFD 0) orientation, 1..8, as libvips reads it for the turn; 1
  // when it has none or one out of that range.
  int orientation = 1;
  bool gpsPosition = false;  // a latitude or a longitude
  bool gpsData = false;      // any GPS tag but the GPS folder's version
  bool cameraDetails = false;  // make, model, maker notes, serial numbers, owner, lens
  bool dates = false;        // when it was taken or last changed
};

// Reads an EXIF payload: an APP1 segment's ("Exif\0\0" and the TIFF structure) or the
// TIFF structure alone (as other formats and libvips keep it). Data libexif cannot read
// tells nothing and asks for no turn. Safe to call from several threads at once.
ExifFacts ReadExifFacts(const uint8_t* payload, size_t size);

}  // namespace kaleidra::tools
