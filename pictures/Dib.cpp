#include "pictures/Dib.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace kaleidra {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr uint16_t kBmpType = 0x4D42;  // "BM" read as a little-endian number
constexpr uint32_t kInfoHeaderSize = 40;
// biCompression: the kinds GDI paints from a packed DIB on a display.
constexpr uint32_t kUncompressed = 0;  // BI_RGB
constexpr uint32_t kRle8 = 1;          // BI_RLE8
constexpr uint32_t kRle4 = 2;          // BI_RLE4
// No block this size is ever right for a picture; sizes are checked against it before
// they are added up in 32 bits.
constexpr uint64_t kLargestBlock = 0x7FFFFFFF;

uint32_t ColourCountFor(uint32_t clrUsed, uint16_t bitCount) {
  if (clrUsed != 0) return clrUsed;
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

uint64_t RowBytes(const DibHeader& header) {
  return (static_cast<uint64_t>(header.biBitCount) * static_cast<uint64_t>(header.biWidth) + 31) / 32 * 4;
}

// A bit count and a compression that GDI paints: uncompressed rows of 1, 4, 8, 16, 24 or
// 32 bits, run-length coded rows of 8 or 4 bits, and 16 or 32 bits with colour masks.
bool PaintableFormat(uint32_t compression, uint16_t bitCount) {
  switch (compression) {
    case kUncompressed:
      return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
             bitCount == 32;
    case kRle8: return bitCount == 8;
    case kRle4: return bitCount == 4;
    case kDibBitFields: return bitCount == 16 || bitCount == 32;
    default: return false;
  }
}

// The header describes a picture this loader can hold and GDI can paint safely from the
// block: the 40-byte header (the OS/2 core header and the later, longer ones are
// refused), bottom-up rows of a positive size, a format GDI paints, and for rows that are
// not run-length coded at least as many pixel bytes as the rows need, since painting
// reads that many whatever biSizeImage says. Run-length data is read only as far as
// biSizeImage, which the block holds.
bool UsableHeader(const DibHeader& header) {
  if (header.biSize != kInfoHeaderSize) return false;
  if (header.biWidth <= 0 || header.biHeight <= 0) return false;
  if (!PaintableFormat(header.biCompression, header.biBitCount)) return false;
  const bool runLength = header.biCompression == kRle8 || header.biCompression == kRle4;
  if (!runLength && header.biSizeImage != 0 &&
      header.biSizeImage < RowBytes(header) * static_cast<uint64_t>(header.biHeight))
    return false;
  return true;
}

// The colour masks and the colour table, as they follow the header.
uint64_t TableBytes(uint32_t compression, uint32_t colours) {
  return (compression == kDibBitFields ? kDibMaskBytes : 0) + 4 * static_cast<uint64_t>(colours);
}

}  // namespace

bool ReadLarge(DibFile& file, uint8_t* buffer, uint32_t count) {
  while (count > 0) {
    uint32_t piece = count < kDibLargestRead ? count : kDibLargestRead;
    if (file.read(buffer, piece) != static_cast<int32_t>(piece)) return false;
    buffer += piece;
    count -= piece;
  }
  return true;
}

bool ReadDib(DibFile& file, DibBlock& block) {
  if (!block.allocate(kDibFirstBlockSize)) return false;
  uint8_t* bytes = block.lock();
  if (!bytes) {
    block.release();
    return false;
  }
  auto fail = [&block](bool locked) {
    if (locked) block.unlock();
    block.release();
    return false;
  };

  uint8_t fileHeader[kFileHeaderSize];
  if (file.read(fileHeader, kFileHeaderSize) != kFileHeaderSize) return fail(true);
  if (platform::LoadLe16(fileHeader) != kBmpType) return fail(true);
  uint32_t pixelOffset = platform::LoadLe32(fileHeader + 10);

  if (file.read(bytes, kInfoHeaderSize) != static_cast<int32_t>(kInfoHeaderSize)) return fail(true);
  DibHeader header;
  std::memcpy(&header, bytes, sizeof header);
  if (!UsableHeader(header)) return fail(true);

  uint32_t colours = ColourCountFor(header.biClrUsed, header.biBitCount);
  if (header.biClrUsed == 0) header.biClrUsed = colours;
  if (header.biSizeImage == 0) {
    uint64_t pixelBytes = RowBytes(header) * static_cast<uint64_t>(header.biHeight);
    if (pixelBytes > kLargestBlock) return fail(true);
    header.biSizeImage = static_cast<uint32_t>(pixelBytes);
  }
  const uint64_t tableBytes = TableBytes(header.biCompression, colours);
  const uint64_t blockBytes = header.biSize + tableBytes + header.biSizeImage;
  if (blockBytes > kLargestBlock) return fail(true);
  std::memcpy(bytes, &header, sizeof header);

  block.unlock();
  if (!block.resize(static_cast<uint32_t>(blockBytes))) return fail(false);
  bytes = block.lock();
  if (!bytes) return fail(false);

  // A colour table (or masks) shorter than announced shows in the pixel read that follows.
  uint8_t* table = bytes + header.biSize;
  if (tableBytes > 0) file.read(table, static_cast<uint32_t>(tableBytes));

  if (pixelOffset != 0) file.seek(pixelOffset);
  if (!ReadLarge(file, table + tableBytes, header.biSizeImage)) return fail(true);

  block.unlock();
  return true;
}

uint32_t DibGetColourCount(const DibHeader* dib) { return ColourCountFor(dib->biClrUsed, dib->biBitCount); }

uint32_t DibGetColourTableBytes(const DibHeader* dib) {
  return static_cast<uint32_t>(TableBytes(dib->biCompression, DibGetColourCount(dib)));
}

DibPaintCall PlanDibPaint(const Rect& destination, const DibHeader* dib, const Rect& source) {
  DibPaintCall call;
  call.unscaled = destination.width() == source.width() && destination.height() == source.height();
  call.x = destination.left;
  call.y = destination.top;
  call.width = destination.width();
  call.height = destination.height();
  call.sourceX = source.left;
  call.sourceWidth = source.width();
  call.sourceHeight = source.height();
  if (call.unscaled) {
    // Unscaled copies count their source rows from the bottom of the bottom-up DIB.
    call.sourceY = DibGetHeight(dib) - source.bottom;
    call.startScan = 0;
    call.scanLines = static_cast<uint32_t>(DibGetHeight(dib));
  } else {
    call.sourceY = source.top;
  }
  return call;
}

}  // namespace kaleidra
