// The Linux player's frame: the background fill, a DIB painted unscaled (bottom-up rows
// turned the right way, clipped at the frame's edges) and stretched by whole pixels, and
// the effects' rectangle copies.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pictures/FramePainter.h"

namespace kaleidra {
namespace {

// A packed DIB of `width` x `height` whose pixel (x, y), y from the top, is pixel(x, y).
template <typename Pixel>
std::vector<uint8_t> MakeDib(int32_t width, int32_t height, uint16_t bits, Pixel pixel,
                             const std::vector<uint32_t>& table = {}) {
  const size_t rowBytes = (static_cast<size_t>(bits) * width + 31) / 32 * 4;
  std::vector<uint8_t> dib(40 + 4 * table.size() + rowBytes * height, 0);
  DibHeader header{40, width, height, 1, bits, 0, static_cast<uint32_t>(rowBytes * height), 0, 0,
                   static_cast<uint32_t>(table.size()), 0};
  std::memcpy(dib.data(), &header, sizeof header);
  for (size_t i = 0; i < table.size(); ++i) std::memcpy(&dib[40 + 4 * i], &table[i], 4);
  uint8_t* rows = dib.data() + 40 + 4 * table.size();
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = rows + rowBytes * (height - 1 - y);  // bottom-up
    for (int32_t x = 0; x < width; ++x) {
      uint32_t value = pixel(x, y);
      if (bits == 8) row[x] = static_cast<uint8_t>(value);
      else for (int b = 0; b < bits / 8; ++b) row[x * (bits / 8) + b] = static_cast<uint8_t>(value >> (8 * b));
    }
  }
  return dib;
}

const DibHeader* Header(const std::vector<uint8_t>& dib) { return reinterpret_cast<const DibHeader*>(dib.data()); }

// 0x00RRGGBB of a 24-bit DIB pixel stored as B, G, R.
uint32_t Colour(int32_t x, int32_t y) { return static_cast<uint32_t>(x * 16) << 16 | static_cast<uint32_t>(y * 16) << 8 | 0x40; }

TEST(FramePainter, UnscaledPictureLandsTheRightWayUpAndIsCutAtTheEdges) {
  Frame frame;
  frame.resize(6, 4);
  FillFrame(frame, Rect{0, 0, 6, 4}, 0x00302010);  // COLORREF: R 0x10, G 0x20, B 0x30
  std::vector<uint8_t> dib = MakeDib(4, 3, 24, Colour);
  ASSERT_TRUE(PaintDib(frame, Rect{3, 2, 7, 5}, Header(dib), Rect{0, 0, 4, 3}));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const bool inside = x >= 3 && y >= 2;
      EXPECT_EQ(frame.pixels[y * 6 + x], inside ? Colour(x - 3, y - 2) : 0x102030u) << x << "," << y;
    }
}

TEST(FramePainter, StretchedPictureRepeatsAndDropsWholePixels) {
  std::vector<uint8_t> dib = MakeDib(4, 2, 24, Colour);
  struct Case {
    Rect destination;
    int32_t expectedSourceX[8];
  } cases[] = {
      {Rect{0, 0, 8, 4}, {0, 0, 1, 1, 2, 2, 3, 3}},  // doubled
      {Rect{0, 0, 2, 1}, {0, 2}},                    // halved: every other column
  };
  for (const Case& c : cases) {
    Frame frame;
    frame.resize(c.destination.right, c.destination.bottom);
    ASSERT_TRUE(PaintDib(frame, c.destination, Header(dib), Rect{0, 0, 4, 2}));
    for (int32_t y = 0; y < frame.height; ++y)
      for (int32_t x = 0; x < frame.width; ++x)
        EXPECT_EQ(frame.pixels[y * frame.width + x], Colour(c.expectedSourceX[x], y * 2 / frame.height))
            << c.destination.right << ": " << x << "," << y;
  }
}

TEST(FramePainter, EightBitPicturesGoThroughTheirColourTable) {
  std::vector<uint32_t> table = {0x00000000, 0x00FF8000, 0x000000FF};  // RGBQUAD: B, G, R, 0
  std::vector<uint8_t> dib = MakeDib(3, 1, 8, [](int32_t x, int32_t) { return static_cast<uint32_t>(x); }, table);
  Frame frame;
  frame.resize(3, 1);
  ASSERT_TRUE(PaintDib(frame, Rect{0, 0, 3, 1}, Header(dib), Rect{0, 0, 3, 1}));
  EXPECT_EQ(frame.pixels, (std::vector<uint32_t>{0x000000, 0xFF8000, 0x0000FF}));

  std::vector<uint8_t> fourBit = MakeDib(3, 1, 8, [](int32_t, int32_t) { return 0u; }, table);
  reinterpret_cast<DibHeader*>(fourBit.data())->biBitCount = 4;
  EXPECT_FALSE(PaintDib(frame, Rect{0, 0, 3, 1}, Header(fourBit), Rect{0, 0, 3, 1}));
}

TEST(FramePainter, CopiesAreClippedToBothFrames) {
  Frame from, to;
  from.resize(4, 4);
  to.resize(3, 3);
  for (size_t i = 0; i < from.pixels.size(); ++i) from.pixels[i] = static_cast<uint32_t>(i + 1);
  CopyFrameRect(from, to, 1, 1, 10, 10);
  EXPECT_EQ(to.pixels, (std::vector<uint32_t>{0, 0, 0, 0, 6, 7, 0, 10, 11}));
  CopyFrameRect(from, to, -2, -2, 3, 3);
  EXPECT_EQ(to.pixels[0], 1u);
}

}  // namespace
}  // namespace kaleidra
