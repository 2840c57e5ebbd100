/*
 * Decides by pixel count and fit whether a picture is decoded at all and whether it is scaled
 * down, and into which box. Everything here works on declared dimensions alone, so it can run
 * before any pixel is read.
 */
#include "tools/kaleidra/media/pictures/PictureLimits.h"

#include <algorithm>
#include <cmath>

#include "pictures/JpegToBmp.h"
#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

// Widening before multiplying keeps large dimensions from overflowing `int`.
bool OverThePlayersLimit(int width, int height) {
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kLargestPicturePixels;
}

bool Exceeds(const MediaOptions& options, int width, int height) {
  // `fitWidth` alone switches the fit on; at 0, `fitHeight` is ignored.
  return (options.fitWidth > 0 && (width > options.fitWidth || height > options.fitHeight)) ||
         OverThePlayersLimit(width, height);
}

void FitBox(const MediaOptions& options, int width, int height, int& boxWidth, int& boxHeight) {
  boxWidth = options.fitWidth > 0 ? options.fitWidth : 0;
  boxHeight = options.fitWidth > 0 ? options.fitHeight : 0;
  if (!OverThePlayersLimit(width, height)) return;
  // Scaling both sides by the root keeps the proportions: 16384 by 16384 is eight times the limit,
  // so shrink is about 0.3536 and each side becomes 5792 - 1 = 5791.
  const double shrink = std::sqrt(static_cast<double>(kLargestPicturePixels) / (static_cast<double>(width) * height));
  const int shrunkWidth = std::max(1, static_cast<int>(width * shrink) - 1);
  const int shrunkHeight = std::max(1, static_cast<int>(height * shrink) - 1);
  boxWidth = boxWidth > 0 ? std::min(boxWidth, shrunkWidth) : shrunkWidth;
  boxHeight = boxHeight > 0 ? std::min(boxHeight, shrunkHeight) : shrunkHeight;
}

// Decoding costs what the header declares, whatever the file's size: a few hundred bytes
// may declare gigabytes of pixels.
std::string DeclaredSizeProblem(int width, int height) {
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kLargestSourcePixels) return {};
  return Dimensions(width, height) + " pixels: larger than the builder reads (at most " +
         std::to_string(kLargestSourcePixels) + " pixels, such as 16384\u00D716384)";
}

}  // namespace kaleidra::tools
