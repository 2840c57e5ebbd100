#pragma once
// Rectangles of the picture code: left, top, right, bottom in pixels, right and bottom
// exclusive, x to the right and y downwards. A client rectangle starts at (0, 0).

#include <cstdint>

namespace kaleidra {

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const Rect& other) const {
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
  }
  bool operator!=(const Rect& other) const { return !(*this == other); }
};

}  // namespace kaleidra
