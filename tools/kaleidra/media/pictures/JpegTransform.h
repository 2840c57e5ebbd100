#pragma once
// Lossless rotation and mirroring of a JPEG by rearranging its DCT blocks (TurboJPEG's
// transforms), as `jpegtran -perfect` does: no decoding, so no generation loss.

#include <string>

#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

// Turns a JPEG whose EXIF orientation is `orientation` (2..8) upright. The result keeps
// the picture's DCT coefficients and gets Huffman tables made for it; it drops every
// application and comment marker, or, with `keepMarkers`, keeps them with the EXIF
// orientation set to 1 (upright). False, with `why`, when the picture's size leaves
// partial blocks at an edge the transform would move (it would not be perfect) or the
// transform fails.
bool TransformJpegUpright(const Bytes& jpeg, int orientation, Bytes& out, std::string& why, bool keepMarkers = false);

}  // namespace kaleidra::tools
