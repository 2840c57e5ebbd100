#include "tools/kaleidra/MediaChecks.h"

namespace kaleidra::tools {

std::string CheckPicture(const std::string&, const Bytes& bytes) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF)
    return "not a JPEG file (no start-of-image marker)";
  return {};
}

}  // namespace kaleidra::tools
