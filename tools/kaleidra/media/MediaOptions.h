#pragma once
// How the builder turns authors' media into what the player shows and plays: the
// manifest's `fit`, `quality`, `bitrate` and `keep_metadata` keys, and the background
// pictures with transparency are laid on.

#include <cstdint>

namespace kaleidra::tools {

struct MediaOptions {
  // Pictures larger than this are scaled down to fit, keeping their aspect ratio; 0 by 0
  // keeps every size ("none"). The default: no common screen shows more.
  int fitWidth = 3840;
  int fitHeight = 2160;
  int quality = 90;              // JPEG quality of the pictures the builder writes
  int bitrate = 192;             // kbit/s of the tracks the builder encodes to MP3
  uint32_t background = 0;       // COLORREF 0x00BBGGRR: under transparent pixels
  // JPEGs stored byte for byte or turned losslessly keep their EXIF, XMP, IPTC and
  // comments; otherwise those are taken out (pictures the builder decodes and writes anew
  // never carry them).
  bool keepMetadata = false;
};

// The manifest's `quality`, from the lowest to the highest libjpeg takes.
inline constexpr int kLowestQuality = 1;
inline constexpr int kHighestQuality = 100;

// The layer III bit rates an MPEG-1 stream can carry, in kbit/s (ISO/IEC 11172-3, 2.4.2.3).
inline constexpr int kMp3Bitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

}  // namespace kaleidra::tools
