#pragma once
// The packed device-independent bitmap of the current picture: a 40-byte info header,
// the colour table and the bottom-up pixel rows (each padded to 4 bytes), back to back in
// one movable memory block. This half is the file parsing and the size rules; the memory
// block and the file are the platform's (global memory and CreateFileA on Windows), reached
// through the two small interfaces below.

#include <cstdint>

#include "pictures/Rect.h"

namespace kaleidra {

// The layout of the Windows BITMAPINFOHEADER.
struct DibHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(DibHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

constexpr uint32_t kDibFirstBlockSize = 40 + 256 * 4;  // header and room for 256 colours
constexpr uint32_t kDibLargestRead = 32767;             // bytes per read of the pixel data
// biCompression BI_BITFIELDS: three 32-bit colour masks follow the header, before any
// colour table.
constexpr uint32_t kDibBitFields = 3;
constexpr uint32_t kDibMaskBytes = 12;

// The file the DIB is read from.
class DibFile {
 public:
  virtual ~DibFile() = default;
  // Reads up to `count` bytes; the number read, 0 at the end, or -1 on failure.
  virtual int32_t read(void* buffer, uint32_t count) = 0;
  // Moves to `offset` bytes from the start of the file.
  virtual void seek(uint32_t offset) = 0;
};

// The movable memory block the DIB lives in.
class DibBlock {
 public:
  virtual ~DibBlock() = default;
  virtual bool allocate(uint32_t bytes) = 0;
  // Resizes the unlocked block, keeping its first bytes; false leaves it as it was.
  virtual bool resize(uint32_t bytes) = 0;
  // The block's address while locked; none when it cannot be locked.
  virtual uint8_t* lock() = 0;
  virtual void unlock() = 0;
  virtual void release() = 0;
};

// Reads `count` bytes in reads of at most kDibLargestRead; true when every byte arrived.
bool ReadLarge(DibFile& file, uint8_t* buffer, uint32_t count);

// Reads a BMP file into `block`: file header, info header, colour masks and table, pixel
// rows. True leaves the packed DIB in the (unlocked) block, with biClrUsed and biSizeImage
// filled in where the file leaves them 0; false leaves no block behind. Pictures that GDI
// could not paint from the block without reading past it are refused.
bool ReadDib(DibFile& file, DibBlock& block);

// Accessors on the locked DIB.
inline int32_t DibGetWidth(const DibHeader* dib) { return dib->biWidth; }
inline int32_t DibGetHeight(const DibHeader* dib) { return dib->biHeight; }
uint32_t DibGetColourCount(const DibHeader* dib);
// The bytes between the header and the pixels: 4 per colour, and the masks of BI_BITFIELDS.
uint32_t DibGetColourTableBytes(const DibHeader* dib);
inline const uint8_t* DibGetPixels(const DibHeader* dib) {
  return reinterpret_cast<const uint8_t*>(dib) + dib->biSize + DibGetColourTableBytes(dib);
}

// How a rectangle of the DIB goes onto a device context: unscaled (SetDIBitsToDevice)
// exactly when destination and source have the same size, otherwise stretched
// (StretchDIBits, whole rows and columns dropped or repeated).
struct DibPaintCall {
  bool unscaled = false;
  int32_t x = 0, y = 0, width = 0, height = 0;                           // destination
  int32_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;  // in the DIB
  uint32_t startScan = 0, scanLines = 0;                                // unscaled only
};
DibPaintCall PlanDibPaint(const Rect& destination, const DibHeader* dib, const Rect& source);

}  // namespace kaleidra
