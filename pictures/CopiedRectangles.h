#pragma once
// The rectangles an effect has copied so far, so that a backend can leave out a copy
// that repeats one already made: while an effect runs the frame does not change and
// nothing else draws on the window, so the window already shows those pixels. The two
// circular effects repeat about a third of their squares (every ray starts at the
// centre) and the rain repeats most of its drops.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kaleidra {

class CopiedRectangles {
 public:
  // True the first time a rectangle is seen (and remembers it); false for a repeat.
  // Rectangles beyond 16-bit coordinates, and new ones once kMaxRemembered are held,
  // always count as first copies, so a repeat is only ever copied again, never lost.
  bool first(int32_t x, int32_t y, int32_t width, int32_t height);

  size_t remembered() const { return used_; }

  // Bounds the table at 2 MB; the largest screens' finest dissolve needs no more.
  static constexpr size_t kMaxRemembered = size_t(1) << 17;

 private:
  void grow();

  std::vector<uint64_t> slots_;  // open addressing, 0 for a free slot
  size_t used_ = 0;
};

}  // namespace kaleidra
