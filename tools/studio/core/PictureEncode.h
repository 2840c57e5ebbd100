#pragma once
// Pictures the browser decoded (upright, scaled to the fit, laid on the background) made
// into the JPEG the builder writes: baseline, 4:2:0, optimised Huffman tables, no
// metadata, at the manifest's quality; then the player's converter's check.

#include <string>

#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::studio {

// Encodes `width` by `height` pixels of four bytes each (red, green, blue and a fourth
// that is ignored) at `quality` (1..100). False with `why`: the sizes or the quality are
// out of range, libjpeg fails, or the player's converter refuses the result.
bool EncodePixels(const uint8_t* rgbx, int width, int height, int quality, tools::Bytes& jpeg, std::string& why);

// The size a JPEG's header declares; false when libjpeg cannot read it.
bool JpegSize(const tools::Bytes& jpeg, int& width, int& height);

}  // namespace kaleidra::studio
