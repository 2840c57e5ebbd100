#include "tools/kaleidra/media/pictures/PictureLimits.h"

#include "pictures/JpegToBmp.h"
#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

bool OverThePlayersLimit(int width, int height) {
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kLargestPicturePixels;
}

bool Exceeds(const MediaOptions& options, int width, int height) {
  return (options.fitWidth > 0 && (width > options.fitWidth || height > options.fitHeight)) ||
         OverThePlayersLimit(width, height);
}

// Decoding costs what the header declares, whatever the file's size: a few hundred bytes
// may declare gigabytes of pixels.
std::string DeclaredSizeProblem(int width, int height) {
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kLargestSourcePixels) return {};
  return Dimensions(width, height) + " pixels: larger than the builder reads (at most " +
         std::to_string(kLargestSourcePixels) + " pixels, such as 16384\u00D716384)";
}

}  // namespace kaleidra::tools
