#pragma once
// JPEG to BMP: decodes one JPEG file with libjpeg and writes it as an uncompressed,
// bottom-up Windows BMP file (24 bits for colour pictures, 8 bits with a gray ramp for
// gray ones), the only picture format the player's bitmap loader reads.

#include <cstdio>

namespace kaleidra {

// Results of ConvertJpegToBmp.
constexpr int kBmpComplete = 0;         // the BMP file is complete and closed
constexpr int kJpegNotOpened = -1;      // no stream was passed and the JPEG path did not open
constexpr int kBmpNotCreated = -2;      // the BMP path could not be created
constexpr int kJpegDecodeFailed = -3;   // libjpeg raised a fatal error; the BMP is incomplete

// What a caller that wants libjpeg's messages for itself gets instead of the standard
// error stream: the last message the library formatted (the fatal one, when there was
// one), its code, and the number of warnings.
struct JpegReport {
  int code = 0;
  char message[200] = {};
  long warnings = 0;
};

// Converts `jpegPath` (or `stream`, an open stream read from and left open, when one is
// passed) into the BMP file `bmpPath`. The input is first positioned `offset` bytes
// from its start, so a JPEG inside a larger file converts in place. libjpeg's messages
// go to the standard error stream, or into `report` when one is passed. A fatal decoding
// or writing error ends the conversion, not the process: the decoder is destroyed, the
// files are closed and the result is kJpegDecodeFailed.
int ConvertJpegToBmp(const char* jpegPath, const char* bmpPath, FILE* stream, long offset,
                     JpegReport* report = nullptr);

}  // namespace kaleidra
