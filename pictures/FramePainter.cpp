/*
 * Software drawing on a Frame's 32-bit pixels, stored top row first: solid fills, scaled painting
 * from a bottom-up DIB, and copies between frames. Each operation clips to the frame before
 * touching pixels.
 */
#include "pictures/FramePainter.h"

#include <algorithm>

namespace kaleidra {

namespace {

// A rectangle wholly outside comes back inverted, such as left 700 and right 640, so callers clamp
// a negative width to 0 or let their loops not run.
Rect Clip(const Rect& rect, int32_t width, int32_t height) {
  return Rect{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width),
              std::min(rect.bottom, height)};
}

}  // namespace

void FillFrame(Frame& frame, const Rect& rect, uint32_t colorref) {
  const Rect r = Clip(rect, frame.width, frame.height);
  const uint32_t pixel = FramePixel(colorref);
  for (int32_t y = r.top; y < r.bottom; ++y)
    std::fill_n(frame.pixels.begin() + static_cast<ptrdiff_t>(y) * frame.width + r.left,
                std::max(r.width(), 0), pixel);
}

bool PaintDib(Frame& frame, const Rect& destination, const DibHeader* dib, const Rect& source) {
  const uint16_t bits = dib->biBitCount;
  // False means an unsupported format with nothing drawn; empty rectangles below count as success.
  if (dib->biCompression != 0 || (bits != 8 && bits != 24 && bits != 32)) return false;
  const int32_t dibWidth = DibGetWidth(dib), dibHeight = DibGetHeight(dib);
  const uint32_t colours = DibGetColourCount(dib);
  const uint8_t* table = reinterpret_cast<const uint8_t*>(dib) + dib->biSize;
  const uint8_t* pixels = DibGetPixels(dib);
  const size_t rowBytes = (static_cast<size_t>(bits) * static_cast<size_t>(dibWidth) + 31) / 32 * 4;
  const int32_t dw = destination.width(), dh = destination.height();
  const int32_t sw = source.width(), sh = source.height();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return true;

  const Rect r = Clip(destination, frame.width, frame.height);
  for (int32_t y = r.top; y < r.bottom; ++y) {
    // Scaling is measured from the unclipped destination, so clipping does not shift the picture.
    // With 100 source rows on 200, offset 51 reads row 25. The product is taken in 64 bits to
    // avoid overflow.
    const int32_t sy = source.top + static_cast<int32_t>(static_cast<int64_t>(y - destination.top) * sh / dh);
    if (sy < 0 || sy >= dibHeight) continue;
    // Source row 0 is the top, which the DIB stores last.
    const uint8_t* row = pixels + static_cast<size_t>(dibHeight - 1 - sy) * rowBytes;
    uint32_t* out = frame.pixels.data() + static_cast<size_t>(y) * frame.width;
    for (int32_t x = r.left; x < r.right; ++x) {
      const int32_t sx = source.left + static_cast<int32_t>(static_cast<int64_t>(x - destination.left) * sw / dw);
      if (sx < 0 || sx >= dibWidth) continue;
      const uint8_t* bgr;
      if (bits == 8) {
        const uint8_t index = row[sx];
        // A palette may hold fewer than 256 colours; indexes beyond it leave the frame's pixel
        // unchanged.
        if (index >= colours) continue;
        bgr = table + 4 * index;
      } else {
        bgr = row + static_cast<size_t>(sx) * (bits / 8);
      }
      out[x] = uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0];
    }
  }
  return true;
}

void CopyFrameRect(const Frame& from, Frame& to, int32_t x, int32_t y, int32_t width, int32_t height) {
  // The area is limited to what both frames contain, and each keeps its own row stride below.
  const int32_t w = std::min(from.width, to.width), h = std::min(from.height, to.height);
  const Rect r = Clip(Rect{x, y, x + width, y + height}, w, h);
  for (int32_t row = r.top; row < r.bottom; ++row) {
    const size_t at = static_cast<size_t>(row) * to.width + r.left;
    std::copy_n(from.pixels.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(row) * from.width + r.left),
                std::max(r.width(), 0), to.pixels.begin() + static_cast<ptrdiff_t>(at));
  }
}

}  // namespace kaleidra
