// Leaving out repeated copies: repeats are recognised, nothing else is, and an effect's
// sequence without its repeats still covers the whole client area.

#include <gtest/gtest.h>

#include <vector>

#include "pictures/CopiedRectangles.h"
#include "pictures/Transitions.h"
#include "platform/Random.h"

namespace kaleidra {
namespace {

// Exercises a memory of rectangles whose `first` answers true when a copy is still needed and
// false when the same one was already made. It is tested alone, then filled past its limit, then
// placed inside a canvas that skips repeats while the transition effects draw on it. Skipping is
// right only if the canvas still ends up fully covered.
TEST(CopiedRectangles, RepeatsAreRecognisedAndNothingElse) {
  CopiedRectangles copied;
  EXPECT_TRUE(copied.first(10, 20, 10, 10));
  EXPECT_FALSE(copied.first(10, 20, 10, 10));
  EXPECT_TRUE(copied.first(10, 20, 5, 5)) << "same place, other size";
  EXPECT_TRUE(copied.first(20, 10, 10, 10));
  EXPECT_TRUE(copied.first(-5, -5, 10, 10));
  EXPECT_FALSE(copied.first(-5, -5, 10, 10));
  EXPECT_TRUE(copied.first(0, 0, 0, 0));
  EXPECT_FALSE(copied.first(0, 0, 0, 0));
  // Beyond 16 bits nothing is remembered: always copied.
  EXPECT_TRUE(copied.first(40000, 0, 8, 8));
  EXPECT_TRUE(copied.first(40000, 0, 8, 8));
  // The five are the distinct rectangles that fit, the empty one at the origin included. The two
  // calls at 40000 add nothing.
  EXPECT_EQ(copied.remembered(), 5u);
}

TEST(CopiedRectangles, ManyRectanglesThroughGrowthAndPastTheBound) {
  CopiedRectangles copied;
  const int side = 400;  // 160000 squares, more than the bound
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) ASSERT_TRUE(copied.first(3 * x, 3 * y, 3, 3)) << x << "," << y;
  // Past the bound `first` still answers true but stores nothing, so a full memory costs extra
  // copies and not missing ones.
  EXPECT_EQ(copied.remembered(), CopiedRectangles::kMaxRemembered);
  int recognised = 0, copiedAgain = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) (copied.first(3 * x, 3 * y, 3, 3) ? copiedAgain : recognised)++;
  // The second pass finds exactly as many as were kept: nothing was lost while the memory grew or
  // after it filled.
  EXPECT_EQ(recognised, int(CopiedRectangles::kMaxRemembered));
  EXPECT_EQ(copiedAgain, side * side - int(CopiedRectangles::kMaxRemembered));
}

// A canvas that drops repeats as the Windows canvas does, and notes coverage.
class FilteringCanvas : public TransitionCanvas {
 public:
  FilteringCanvas(int w, int h) : width(w), height(h), covered(size_t(w) * h, 0) {}
  void copy(int32_t x, int32_t y, int32_t w, int32_t h) override {
    ++asked;
    // Returning before the marking loop means coverage comes from the copies really made, not from
    // those asked for.
    if (!copied.first(x, y, w, h)) return;
    ++made;
    // Clipped to the canvas, as an effect may ask for a rectangle that reaches past an edge.
    for (int32_t py = y < 0 ? 0 : y; py < y + h && py < height; ++py)
      for (int32_t px = x < 0 ? 0 : x; px < x + w && px < width; ++px) covered[size_t(py) * width + px] = 1;
  }
  void pause(int) override {}
  int uncovered() const {
    int n = 0;
    for (uint8_t c : covered) n += !c;
    return n;
  }
  int width, height;
  int asked = 0, made = 0;
  std::vector<uint8_t> covered;
  CopiedRectangles copied;
};

TEST(CopiedRectangles, EffectsWithoutTheirRepeatsStillCoverTheClient) {
  // A fixed seed makes the effects' random choices the same on each run.
  platform::SeedRandom(99);
  for (auto [w, h] : {std::pair{1024, 768}, std::pair{152, 112}, std::pair{1152, 864}, std::pair{2, 2}})
    for (int effect = 0; effect < kEffectCount; ++effect) {
      FilteringCanvas canvas(w, h);
      RunEffect(effect, canvas, Rect{0, 0, w, h});
      EXPECT_EQ(canvas.uncovered(), 0) << effect << " at " << w << "x" << h;
    }
  FilteringCanvas sweep(1024, 768);
  ClockSweep(sweep, Rect{0, 0, 1024, 768});
  // 41307 - 26334 = 14973 copies are dropped as repeats.
  EXPECT_EQ(sweep.asked, 41307);
  EXPECT_EQ(sweep.made, 26334) << "every ray starts at the centre";
  FilteringCanvas fine(1024, 768);
  FineDissolve(fine, Rect{0, 0, 1024, 768});
  EXPECT_EQ(fine.made, fine.asked) << "the dissolve never repeats a square";
}

}  // namespace
}  // namespace kaleidra
