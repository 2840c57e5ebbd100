// Reading BMP files into a packed DIB: the converter's files, the size rules, the files
// refused, the pixel offset, reads of at most 32767 bytes, and the painting decision.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pictures/Dib.h"
#include "pictures/Fixtures.h"
#include "pictures/JpegToBmp.h"

namespace kaleidra {
namespace {

using test::Bytes;

// A file in memory that notes the size of every read.
class MemoryFile : public DibFile {
 public:
  explicit MemoryFile(Bytes bytes) : bytes_(std::move(bytes)) {}
  int32_t read(void* buffer, uint32_t count) override {
    reads.push_back(count);
    size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    size_t n = count < available ? count : available;
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<int32_t>(n);
  }
  void seek(uint32_t offset) override { position_ = offset; }
  std::vector<uint32_t> reads;

 private:
  Bytes bytes_;
  size_t position_ = 0;
};

// A block on the heap that checks it is used as a movable block: resized and released
// only while unlocked, never locked twice.
class HeapBlock : public DibBlock {
 public:
  ~HeapBlock() override { std::free(memory); }
  bool allocate(uint32_t bytes) override {
    EXPECT_EQ(memory, nullptr);
    memory = static_cast<uint8_t*>(std::malloc(bytes));
    size = bytes;
    firstSize = bytes;
    return memory != nullptr;
  }
  bool resize(uint32_t bytes) override {
    EXPECT_FALSE(locked);
    if (failResize) return false;
    memory = static_cast<uint8_t*>(std::realloc(memory, bytes));
    size = bytes;
    ++resizes;
    return true;
  }
  uint8_t* lock() override {
    EXPECT_FALSE(locked);
    locked = true;
    return memory;
  }
  void unlock() override {
    EXPECT_TRUE(locked);
    locked = false;
  }
  void release() override {
    EXPECT_FALSE(locked);
    std::free(memory);
    memory = nullptr;
  }
  const DibHeader* header() const { return reinterpret_cast<const DibHeader*>(memory); }

  uint8_t* memory = nullptr;
  uint32_t size = 0, firstSize = 0;
  int resizes = 0;
  bool locked = false;
  bool failResize = false;
};

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

struct BmpLayout {
  int32_t width = 3, height = 2;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t masks = 0;  // colour mask bytes after the header (12 for BI_BITFIELDS)
  uint32_t infoSize = 40, sizeImage = 0, clrUsed = 0, colours = 0;
  uint32_t gap = 0;          // bytes between the colour table and the pixels
  uint32_t pixelBytes = 24;  // pixel bytes actually in the file
};

// A BMP file: headers, `masks` bytes of colour masks, `colours` table entries, `gap`
// filler bytes, then numbered pixels.
Bytes MakeBmp(const BmpLayout& s) {
  const uint32_t offset = 14 + 40 + s.masks + 4 * s.colours + s.gap;
  Bytes b(offset, 0xEE);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, offset + s.pixelBytes);
  Put32(b, 6, 0);
  Put32(b, 10, offset);
  Put32(b, 14, s.infoSize);
  Put32(b, 18, static_cast<uint32_t>(s.width));
  Put32(b, 22, static_cast<uint32_t>(s.height));
  Put16(b, 26, 1);
  Put16(b, 28, s.bitCount);
  Put32(b, 30, s.compression);
  Put32(b, 34, s.sizeImage);
  Put32(b, 38, 0);
  Put32(b, 42, 0);
  Put32(b, 46, s.clrUsed);
  Put32(b, 50, 0);
  for (uint32_t i = 0; i < s.masks; ++i) b[54 + i] = static_cast<uint8_t>(0xA0 + i);
  for (uint32_t i = 0; i < 4 * s.colours; ++i) b[54 + s.masks + i] = static_cast<uint8_t>(i * 7);
  for (uint32_t i = 0; i < s.pixelBytes; ++i) b.push_back(static_cast<uint8_t>(i * 13 + 1));
  return b;
}

TEST(DibReader, EightBitFileFromTheConverterHas256ColoursAndPixelsAt1064) {
  test::ScratchDir dir;
  const std::string jpeg = test::MakeJpeg(dir, "gray", 13, 6, false, "convert", "-colorspace Gray -type Grayscale");
  const std::string bmp = dir.path("gray.bmp");
  ASSERT_EQ(ConvertJpegToBmp(jpeg.c_str(), bmp.c_str(), nullptr, 0), kBmpComplete);
  const Bytes file = test::ReadBytes(bmp);

  MemoryFile source(file);
  HeapBlock block;
  ASSERT_TRUE(ReadDib(source, block));
  EXPECT_FALSE(block.locked);
  EXPECT_EQ(block.firstSize, 1064u);
  const DibHeader* dib = block.header();
  EXPECT_EQ(DibGetWidth(dib), 13);
  EXPECT_EQ(DibGetHeight(dib), 6);
  EXPECT_EQ(dib->biClrUsed, 256u);
  EXPECT_EQ(DibGetColourCount(dib), 256u);
  EXPECT_EQ(DibGetColourTableBytes(dib), 1024u);
  EXPECT_EQ(DibGetPixels(dib) - block.memory, 1064);
  EXPECT_EQ(dib->biSizeImage, 16u * 6);
  EXPECT_EQ(block.size, 1064u + 96);
  EXPECT_EQ(std::memcmp(block.memory + 40, file.data() + 54, 1024 + 96), 0) << "table and pixels as in the file";
}

TEST(DibReader, ZeroImageSizeIsFilledInFromTheRows) {
  MemoryFile source(MakeBmp(BmpLayout{}));  // 3 x 2, 24 bits: rows of 9 + 3 bytes
  HeapBlock block;
  ASSERT_TRUE(ReadDib(source, block));
  EXPECT_EQ(block.header()->biSizeImage, 24u);
  EXPECT_EQ(block.header()->biClrUsed, 0u);
  EXPECT_EQ(block.size, 40u + 24);
  EXPECT_EQ(DibGetPixels(block.header()) - block.memory, 40);
  EXPECT_EQ(block.memory[40], 1);
  EXPECT_EQ(block.memory[63], static_cast<uint8_t>(23 * 13 + 1));
}

TEST(DibReader, PixelsComeFromThePixelOffsetPastAGap) {
  BmpLayout s;
  s.bitCount = 8;
  s.colours = 256;
  s.gap = 30;
  s.pixelBytes = 8;  // 3 x 2 at 8 bits: rows of 4 bytes
  MemoryFile source(MakeBmp(s));
  HeapBlock block;
  ASSERT_TRUE(ReadDib(source, block));
  EXPECT_EQ(block.header()->biClrUsed, 256u);
  EXPECT_EQ(block.memory[40 + 1023], static_cast<uint8_t>(1023 * 7));
  const uint8_t* pixels = DibGetPixels(block.header());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pixels[i], static_cast<uint8_t>(i * 13 + 1));
}

TEST(DibReader, LargePixelDataIsReadInPiecesOfAtMost32767Bytes) {
  BmpLayout s;
  s.width = 100;  // rows of 300 bytes
  s.height = 333;
  s.sizeImage = 100000;
  s.pixelBytes = 100000;
  MemoryFile source(MakeBmp(s));
  HeapBlock block;
  ASSERT_TRUE(ReadDib(source, block));
  EXPECT_EQ(source.reads, (std::vector<uint32_t>{14, 40, 32767, 32767, 32767, 1699}));
  EXPECT_EQ(block.resizes, 1);
  EXPECT_EQ(DibGetPixels(block.header())[99999], static_cast<uint8_t>(99999 * 13 + 1));
}

TEST(DibReader, ReadLargeReadsNothingForZeroBytes) {
  MemoryFile source(Bytes{});
  EXPECT_TRUE(ReadLarge(source, nullptr, 0));
  EXPECT_TRUE(source.reads.empty());
}

TEST(DibReader, MalformedFilesGiveNoneAndLeaveNoBlock) {
  Bytes shortFile = MakeBmp(BmpLayout{});
  shortFile.resize(10);
  Bytes swapped = MakeBmp(BmpLayout{});
  swapped[0] = 'M';
  swapped[1] = 'B';
  BmpLayout core;
  core.infoSize = 12;
  BmpLayout oneShort;
  oneShort.pixelBytes = 23;
  BmpLayout longHeader;
  longHeader.infoSize = 108;
  BmpLayout noWidth;
  noWidth.width = 0;
  BmpLayout topDown;
  topDown.height = -2;
  BmpLayout smallImage;  // announces fewer pixel bytes than its rows need
  smallImage.sizeImage = 12;
  smallImage.pixelBytes = 12;
  BmpLayout hugeTable;  // a colour count whose table would wrap a 32-bit size
  hugeTable.clrUsed = 0x40000001;
  BmpLayout hugeRows;
  hugeRows.width = 0x7FFFFFFF;
  hugeRows.height = 0x7FFFFFFF;
  // Painting reads the rows whole whatever the compression says they take: 1000 x 1000 at
  // 32 bits with masks is 4 MB, however small biSizeImage is.
  BmpLayout smallMasked;
  smallMasked.width = 1000;
  smallMasked.height = 1000;
  smallMasked.bitCount = 32;
  smallMasked.compression = 3;
  smallMasked.masks = 12;
  smallMasked.sizeImage = 16;
  smallMasked.pixelBytes = 16;
  // Formats GDI does not paint from a packed DIB on a display.
  auto format = [](uint16_t bitCount, uint32_t compression) {
    BmpLayout layout;
    layout.bitCount = bitCount;
    layout.compression = compression;
    layout.sizeImage = 64;
    layout.pixelBytes = 64;
    return MakeBmp(layout);
  };
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"10 bytes", shortFile},
      {"MB", swapped},
      {"12-byte header", MakeBmp(core)},
      {"pixel data one byte short", MakeBmp(oneShort)},
      {"108-byte header", MakeBmp(longHeader)},
      {"width 0", MakeBmp(noWidth)},
      {"negative height", MakeBmp(topDown)},
      {"image size below the rows", MakeBmp(smallImage)},
      {"colour count too large", MakeBmp(hugeTable)},
      {"rows too large", MakeBmp(hugeRows)},
      {"masks with an image size below the rows", MakeBmp(smallMasked)},
      {"24 bits with masks", format(24, 3)},
      {"run-length 8 at 24 bits", format(24, 1)},
      {"run-length 4 at 8 bits", format(8, 2)},
      {"JPEG inside", format(0, 4)},
      {"PNG inside", format(0, 5)},
      {"an unknown compression", format(24, 99)},
      {"2 bits per pixel", format(2, 0)},
      {"no bits per pixel", format(0, 0)},
      {"empty", Bytes{}},
  };
  for (const Case& c : cases) {
    MemoryFile source(c.file);
    HeapBlock block;
    EXPECT_FALSE(ReadDib(source, block)) << c.name;
    EXPECT_EQ(block.memory, nullptr) << c.name;
    EXPECT_FALSE(block.locked) << c.name;
  }
  MemoryFile source(MakeBmp(BmpLayout{}));
  HeapBlock block;
  block.failResize = true;
  EXPECT_FALSE(ReadDib(source, block));
  EXPECT_EQ(block.memory, nullptr);
}

// With BI_BITFIELDS three colour masks follow the header: they are read into the block,
// counted in its size and in the bytes before the pixels. Run-length data takes the
// bytes biSizeImage announces.
TEST(DibReader, ColourMasksAndRunLengthDataArePartOfTheBlock) {
  BmpLayout masked;
  masked.bitCount = 32;
  masked.compression = 3;
  masked.masks = 12;
  masked.pixelBytes = 24;  // 3 x 2 at 32 bits
  MemoryFile source(MakeBmp(masked));
  HeapBlock block;
  ASSERT_TRUE(ReadDib(source, block));
  EXPECT_EQ(block.header()->biSizeImage, 24u);
  EXPECT_EQ(block.header()->biClrUsed, 0u);
  EXPECT_EQ(block.size, 40u + 12 + 24);
  EXPECT_EQ(DibGetColourTableBytes(block.header()), 12u);
  EXPECT_EQ(DibGetPixels(block.header()) - block.memory, 52);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(block.memory[40 + i], 0xA0 + i);
  EXPECT_EQ(block.memory[52], 1);
  EXPECT_EQ(block.memory[75], static_cast<uint8_t>(23 * 13 + 1));

  BmpLayout runLength;
  runLength.width = 100;
  runLength.height = 100;
  runLength.bitCount = 8;
  runLength.compression = 1;
  runLength.colours = 256;
  runLength.sizeImage = 10;  // far fewer bytes than 100 rows of 100: the runs say the rest
  runLength.pixelBytes = 10;
  MemoryFile rle(MakeBmp(runLength));
  HeapBlock rleBlock;
  ASSERT_TRUE(ReadDib(rle, rleBlock));
  EXPECT_EQ(rleBlock.size, 40u + 1024 + 10);
  EXPECT_EQ(DibGetPixels(rleBlock.header()) - rleBlock.memory, 1064);
}

TEST(DibAccessors, ColourCountByBitCountWhenUnset) {
  struct Case {
    uint16_t bits;
    uint32_t compression, clrUsed, count, tableBytes;
  } cases[] = {{1, 0, 0, 2, 8},      {4, 0, 0, 16, 64},   {8, 0, 0, 256, 1024}, {24, 0, 0, 0, 0},
               {32, 0, 0, 0, 0},     {8, 0, 17, 17, 68},  {24, 0, 5, 5, 20},
               // BI_BITFIELDS: the three masks come before any colour table.
               {32, 3, 0, 0, 12},    {16, 3, 2, 2, 20}};
  for (const Case& c : cases) {
    DibHeader h{};
    h.biSize = 40;
    h.biBitCount = c.bits;
    h.biCompression = c.compression;
    h.biClrUsed = c.clrUsed;
    EXPECT_EQ(DibGetColourCount(&h), c.count) << c.bits;
    EXPECT_EQ(DibGetColourTableBytes(&h), c.tableBytes) << c.bits;
  }
}

TEST(DibPainting, SameSizeCopiesUnscaledOtherwiseStretched) {
  DibHeader h{};
  h.biSize = 40;
  h.biWidth = 800;
  h.biHeight = 600;
  const Rect whole{0, 0, 800, 600};

  DibPaintCall same = PlanDibPaint(Rect{112, 84, 912, 684}, &h, whole);
  EXPECT_TRUE(same.unscaled);
  EXPECT_EQ(same.x, 112);
  EXPECT_EQ(same.y, 84);
  EXPECT_EQ(same.width, 800);
  EXPECT_EQ(same.height, 600);
  EXPECT_EQ(same.sourceX, 0);
  EXPECT_EQ(same.sourceY, 0);
  EXPECT_EQ(same.startScan, 0u);
  EXPECT_EQ(same.scanLines, 600u);

  // The unscaled source y counts from the bottom row of the DIB.
  EXPECT_EQ(PlanDibPaint(Rect{0, 0, 100, 100}, &h, Rect{10, 20, 110, 120}).sourceY, 600 - 120);

  DibPaintCall narrower = PlanDibPaint(Rect{0, 0, 799, 600}, &h, whole);
  EXPECT_FALSE(narrower.unscaled);
  EXPECT_EQ(narrower.width, 799);
  EXPECT_EQ(narrower.sourceWidth, 800);
  EXPECT_EQ(narrower.sourceHeight, 600);
  EXPECT_EQ(narrower.sourceY, 0);
  EXPECT_FALSE(PlanDibPaint(Rect{0, 0, 1024, 768}, &h, whole).unscaled);
}

}  // namespace
}  // namespace kaleidra
