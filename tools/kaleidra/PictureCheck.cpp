#include "tools/kaleidra/MediaChecks.h"

#include <cstdio>

#include "pictures/BmpWriter.h"
#include "pictures/JpegToBmp.h"

namespace kaleidra::tools {

// A picture is packaged only when the player's own converter takes it: the bytes are
// converted in memory, as the player would convert them, and a fatal libjpeg error
// refuses the file with libjpeg's message. Warnings (a picture cut inside its scan data)
// are the player's to live with, as it does.
std::string CheckPicture(const std::string&, const Bytes& bytes) {
  if (bytes.empty()) return "Empty input file";
  FILE* input = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  if (!input) return "cannot read the picture";
  JpegReport report;
  const int result = ConvertJpegToBmp(nullptr, "/dev/null", input, 0, &report);
  std::fclose(input);
  if (result == kBmpComplete) return {};
  if (result != kJpegDecodeFailed) return "cannot convert the picture";
  std::string reason = report.message;
  if (report.code == kBadOutputColourSpace)
    reason += " (a four-component CMYK or YCCK picture; the player shows gray and colour pictures only)";
  return reason;
}

}  // namespace kaleidra::tools
