#pragma once
// The off-screen frame of a slide as plain memory, for players that have no GDI: 32-bit
// pixels (0x00RRGGBB) top-down, the background fill and a DIB painted into a rectangle
// of it, unscaled or stretched by repeating or dropping whole rows and columns.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pictures/Dib.h"
#include "pictures/Rect.h"

namespace kaleidra {

struct Frame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // width * height, row 0 at the top

  void resize(int32_t w, int32_t h) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  }
};

// A COLORREF (0x00BBGGRR) as a frame pixel.
constexpr uint32_t FramePixel(uint32_t colorref) {
  return (colorref & 0xFF) << 16 | (colorref & 0xFF00) | (colorref >> 16 & 0xFF);
}

// Fills `rect` (clipped to the frame) with the colour.
void FillFrame(Frame& frame, const Rect& rect, uint32_t colorref);

// Paints `source` of the packed DIB (rows bottom-up, as ReadDib leaves them) into
// `destination`, clipped to the frame: each destination pixel takes the source pixel its
// position maps to, truncated. 8-bit (colour table), 24-bit and 32-bit DIBs; false for
// any other kind, which paints nothing.
bool PaintDib(Frame& frame, const Rect& destination, const DibHeader* dib, const Rect& source);

// Copies the rectangle at (x, y), width x height, of `from` into `to` at the same place,
// clipped to both.
void CopyFrameRect(const Frame& from, Frame& to, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace kaleidra
