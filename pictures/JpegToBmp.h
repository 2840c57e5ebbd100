#pragma once
// JPEG to BMP: decodes one JPEG file with libjpeg and writes it as an uncompressed,
// bottom-up Windows BMP file (24 bits for colour pictures, 8 bits with a gray ramp for
// gray ones), the only picture format the player's bitmap loader reads.

#include <cstdint>
#include <cstdio>

namespace kaleidra {

// The largest picture the converter takes: 2^25 pixels (32 Mi; 8192 x 4096, or 6688 x
// 5016). The 32-bit player must always be able to hold what one picture needs at once:
// while converting, the whole-image array (3 bytes a pixel, 96 MiB at most) and, for a
// progressive picture, the library's coefficient arrays (up to 6 bytes a pixel, 192 MiB in
// blocks of 64 MiB); while showing, the DIB read back from the BMP file (96 MiB), the BMP
// file itself on disk beside it. Together that stays under a fifth of the 2 GB address
// space, in blocks that its DLLs and heaps leave room for; a larger picture is refused
// after its header is read, before anything is allocated for its rows.
constexpr uint64_t kLargestPicturePixels = uint64_t{1} << 25;

// The most scans a picture may have. Every scan of a progressive picture is a pass over
// the whole picture, even one whose data is missing: without a bound, a few bytes per scan
// would buy a full pass each, and the time would grow with the product of the input's
// size and the picture's. Pictures made by encoders have about ten.
constexpr int kMostScans = 100;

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
  uint32_t width = 0, height = 0;  // the picture's size, once its header was read
};

// Converts `jpegPath` (or `stream`, an open stream read from and left open, when one is
// passed) into the BMP file `bmpPath`. The input is first positioned `offset` bytes
// from its start, so a JPEG inside a larger file converts in place. libjpeg's messages
// go to the standard error stream, or into `report` when one is passed. A fatal decoding
// or writing error ends the conversion, not the process: the decoder is destroyed, the
// files are closed and the result is kJpegDecodeFailed.
int ConvertJpegToBmp(const char* jpegPath, const char* bmpPath, FILE* stream, long offset,
                     JpegReport* report = nullptr);

// Decodes `stream` from its start exactly as ConvertJpegToBmp would, every row, with
// every limit and refusal, and keeps nothing: the result the conversion would have
// (kBmpComplete or kJpegDecodeFailed), without a BMP file or the whole-picture array.
int CheckJpegConverts(FILE* stream, JpegReport* report = nullptr);

}  // namespace kaleidra
