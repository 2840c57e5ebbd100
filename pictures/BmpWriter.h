#pragma once
// BmpWriter: the converter's output module. It collects the rows libjpeg decodes into
// a virtual sample array of the decoder's image pool (BMP rows go bottom row first, so
// the whole picture is held before anything is written) and then writes the BMP file.
// Everything it allocates belongs to the decompression object and goes with it.

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace kaleidra {

// The add-on message codes the converter raises: the writer for an output colour space it
// cannot write (four-component pictures), the converter for a picture larger than
// kLargestPicturePixels and for one with more than kMostScans scans. The converter
// registers texts for the last two; the first prints as libjpeg's "Bogus message code".
constexpr int kJpegFirstAddonMessage = 1000;
constexpr int kJpegLastAddonMessage = 1043;
constexpr int kBadOutputColourSpace = 1005;
constexpr int kPictureTooLarge = 1006;
constexpr int kTooManyScans = 1007;

struct BmpWriter {
  void (*begin)(j_decompress_ptr decoder, BmpWriter* writer);
  // Takes the `rows` rows the library has just decoded into rowBuffer.
  void (*storeRows)(j_decompress_ptr decoder, BmpWriter* writer, JDIMENSION rows);
  void (*complete)(j_decompress_ptr decoder, BmpWriter* writer);

  FILE* stream;                 // the BMP file, opened by the converter
  JSAMPARRAY rowBuffer;         // one row of rowWidth samples
  JDIMENSION rowsPerCall;       // rows rowBuffer holds: 1
  jvirt_sarray_ptr wholeImage;  // every output row, rowWidth bytes each
  JDIMENSION dataWidth;         // output width x components
  JDIMENSION rowWidth;          // dataWidth rounded up to a multiple of 4
  int zeroBytes;                // rowWidth - dataWidth
  JDIMENSION nextRow;           // row of wholeImage the next storeRows fills
};

// Creates the writer after jpeg_read_header and before jpeg_start_decompress. Raises
// kBadOutputColourSpace through the error manager unless the output is gray or RGB.
BmpWriter* CreateBmpWriter(j_decompress_ptr decoder);

// The writer of a conversion that only has to succeed: created at the same point, with
// the same refusal, it takes every row the library decodes and keeps none of them (no
// whole-picture array, no stream).
BmpWriter* CreateRowDroppingWriter(j_decompress_ptr decoder);

}  // namespace kaleidra
