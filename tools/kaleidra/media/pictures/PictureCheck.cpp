#include "tools/kaleidra/media/pictures/PictureCheck.h"

#include <cstdio>
#include <string>

#include "pictures/BmpWriter.h"
#include "pictures/JpegToBmp.h"

namespace kaleidra::tools {

// A picture is packaged only when the player's own converter takes it: the bytes are
// decoded in memory as the player would convert them (only the rows are not kept), and a
// fatal libjpeg error refuses the file with libjpeg's message. Warnings (a picture cut
// inside its scan data) are the player's to live with, as it does. Pictures over the
// converter's size or scan limits are refused with the limit.
std::string CheckPicture(const std::string&, const Bytes& bytes) {
  if (bytes.empty()) return "Empty input file";
  FILE* input = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  if (!input) return "cannot read the picture";
  JpegReport report;
  const int result = CheckJpegConverts(input, &report);
  std::fclose(input);
  if (result == kBmpComplete) return {};
  if (result != kJpegDecodeFailed) return "cannot convert the picture";
  if (report.code == kPictureTooLarge)
    return std::to_string(report.width) + " x " + std::to_string(report.height) +
           " pixels: larger than the player converts (at most " + std::to_string(kLargestPicturePixels) +
           " pixels, such as 8192 x 4096); scale the picture down";
  if (report.code == kTooManyScans)
    return "more than " + std::to_string(kMostScans) +
           " scans: more than the player decodes; save the picture again as a baseline or a standard "
           "progressive JPEG";
  std::string reason = report.message;
  if (report.code == kBadOutputColourSpace)
    reason += " (a four-component CMYK or YCCK picture; the player shows gray and colour pictures only)";
  return reason;
}

}  // namespace kaleidra::tools
