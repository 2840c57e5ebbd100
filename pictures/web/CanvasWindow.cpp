/*
 * Keeps the canvas's picture in memory and sends its changed part to the surface. Copies only
 * widen one dirty box; present, which pause also calls before waiting, sends that box as RGBA and
 * empties it. A size change drops the box and sends everything.
 */
#include "pictures/web/CanvasWindow.h"

#include <algorithm>

namespace kaleidra {

void CanvasWindow::resize(int32_t width, int32_t height) {
  if (width == shown_.width && height == shown_.height) return;
  shown_.resize(width, height);
  dirty_ = Rect{};
  presentAll();
}

void CanvasWindow::copyFrom(const Frame& frame, int32_t x, int32_t y, int32_t width, int32_t height) {
  CopyFrameRect(frame, shown_, x, y, width, height);
  // With x = -10 and width 30 this marks columns 0 up to 20, exclusive; a copy wholly outside
  // gives a zero or negative size and is dropped below.
  const Rect copied{std::max(x, 0), std::max(y, 0), std::min(x + width, std::min(frame.width, shown_.width)),
                    std::min(y + height, std::min(frame.height, shown_.height))};
  if (copied.width() <= 0 || copied.height() <= 0) return;
  // An empty box is replaced, not merged, because its zeros would stretch the union to the corner
  // at (0, 0).
  if (dirty_.width() <= 0) {
    dirty_ = copied;
  } else {
    dirty_ = Rect{std::min(dirty_.left, copied.left), std::min(dirty_.top, copied.top),
                  std::max(dirty_.right, copied.right), std::max(dirty_.bottom, copied.bottom)};
  }
}

void CanvasWindow::present() {
  if (dirty_.width() <= 0) return;
  put(dirty_);
  dirty_ = Rect{};
}

void CanvasWindow::presentAll() {
  dirty_ = Rect{};
  if (shown_.width > 0 && shown_.height > 0) put(client());
}

void CanvasWindow::pause(int milliseconds) {
  present();
  surface_.pause(milliseconds);
}

// Frame pixels are 0x00RRGGBB words; the canvas takes R, G, B, A bytes, which on a
// little-endian machine (WebAssembly is one) are the word 0xAABBGGRR: one store a pixel,
// which the compiler can widen, instead of four.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the canvas's RGBA words assume little-endian memory");

void CanvasWindow::put(const Rect& rect) {
  const int32_t width = rect.width(), height = rect.height();
  rgba_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  uint32_t* out = rgba_.data();
  for (int32_t row = rect.top; row < rect.bottom; ++row) {
    const uint32_t* in = shown_.pixels.data() + static_cast<size_t>(row) * shown_.width + rect.left;
    for (int32_t column = 0; column < width; ++column) {
      // For example, 0x00112233 becomes 0xFF332211, which lies in memory as 11 22 33 FF; green
      // keeps its place.
      const uint32_t pixel = in[column];
      *out++ = 0xFF000000u | ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
    }
  }
  surface_.put(reinterpret_cast<const uint8_t*>(rgba_.data()), rect.left, rect.top, width, height);
}

}  // namespace kaleidra
