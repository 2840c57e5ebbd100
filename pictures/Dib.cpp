#include "pictures/Dib.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace kaleidra {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr uint16_t kBmpType = 0x4D42;  // "BM" read as a little-endian number
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kUncompressed = 0;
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

// The header describes a picture this loader can hold and GDI can paint from the block:
// the 40-byte header (the OS/2 core header and the later, longer ones are refused),
// bottom-up rows of a positive size, and for uncompressed rows at least as many pixel
// bytes as the rows need, since painting reads that many.
bool UsableHeader(const DibHeader& header) {
  if (header.biSize != kInfoHeaderSize) return false;
  if (header.biWidth <= 0 || header.biHeight <= 0 || header.biBitCount == 0) return false;
  if (header.biCompression == kUncompressed && header.biSizeImage != 0 &&
      header.biSizeImage < RowBytes(header) * static_cast<uint64_t>(header.biHeight))
    return false;
  return true;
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
  const uint64_t tableBytes = 4 * static_cast<uint64_t>(colours);
  const uint64_t blockBytes = header.biSize + tableBytes + header.biSizeImage;
  if (blockBytes > kLargestBlock) return fail(true);
  std::memcpy(bytes, &header, sizeof header);

  block.unlock();
  if (!block.resize(static_cast<uint32_t>(blockBytes))) return fail(false);
  bytes = block.lock();
  if (!bytes) return fail(false);

  // A colour table shorter than announced shows in the pixel read that follows.
  uint8_t* table = bytes + header.biSize;
  if (tableBytes > 0) file.read(table, static_cast<uint32_t>(tableBytes));

  if (pixelOffset != 0) file.seek(pixelOffset);
  if (!ReadLarge(file, table + tableBytes, header.biSizeImage)) return fail(true);

  block.unlock();
  return true;
}

uint32_t DibGetColourCount(const DibHeader* dib) { return ColourCountFor(dib->biClrUsed, dib->biBitCount); }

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
