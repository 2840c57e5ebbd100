// The JPEG converter on any bytes as the picture, as the slide step calls it (a JPEG file
// by its path into a BMP file), then ReadDib on the BMP it wrote, as the slide step loads
// it. A complete conversion must be a BMP of exactly the picture's rows that ReadDib takes
// whole; a refused one must say why.

#include "fuzz/DibStandIns.h"
#include "fuzz/FuzzSupport.h"
#include "pictures/BmpWriter.h"
#include "pictures/Dib.h"
#include "pictures/JpegToBmp.h"

using namespace kaleidra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string jpeg = fuzz::ScratchPath("picture.jpg");
  static const std::string bmp = fuzz::ScratchPath("picture.bmp");
  fuzz::WriteFile(jpeg, data, size);

  // The report keeps libjpeg's messages off the standard error stream, which the slide
  // step's call would write them to; nothing else differs.
  JpegReport report;
  const int result = ConvertJpegToBmp(jpeg.c_str(), bmp.c_str(), nullptr, 0, &report);
  FUZZ_CHECK(result == kBmpComplete || result == kJpegDecodeFailed);
  if (result != kBmpComplete) {
    FUZZ_CHECK(report.code != 0);
    return 0;
  }
  FUZZ_CHECK(uint64_t{report.width} * report.height <= kLargestPicturePixels);

  fuzz::DiskDibFile file(bmp.c_str());
  fuzz::HeapDibBlock block;
  FUZZ_CHECK(ReadDib(file, block));
  fuzz::CheckReadDib(block);
  const auto* header = reinterpret_cast<const DibHeader*>(block.memory);
  FUZZ_CHECK(uint32_t(header->biWidth) == report.width && uint32_t(header->biHeight) == report.height);
  FUZZ_CHECK(header->biBitCount == 24 || header->biBitCount == 8);
  const uint64_t row = (uint64_t{header->biBitCount} / 8 * report.width + 3) / 4 * 4;
  FUZZ_CHECK(header->biSizeImage == row * report.height);
  block.release();
  return 0;
}
