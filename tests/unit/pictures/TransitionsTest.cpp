// The transition effects as sequences of copies and pauses: their counts and pause
// times, their order where it is fixed, that the copies cover the whole client area
// (so the window ends with exactly the frame), and the choice of effect.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "pictures/Transitions.h"
#include "platform/Random.h"

namespace kaleidra {
namespace {

// Notes every copy and pause, and which client pixels the copies reached.
class RecordingCanvas : public TransitionCanvas {
 public:
  RecordingCanvas(int width, int height) : width_(width), height_(height), covered_(size_t(width) * height, 0) {}

  void copy(int32_t x, int32_t y, int32_t w, int32_t h) override {
    copies.push_back(Rect{x, y, x + w, y + h});
    events.push_back(0);
    for (int32_t py = y < 0 ? 0 : y; py < y + h && py < height_; ++py)
      for (int32_t px = x < 0 ? 0 : x; px < x + w && px < width_; ++px) covered_[size_t(py) * width_ + px] = 1;
  }
  void pause(int milliseconds) override {
    ++pauses;
    pauseTotal += milliseconds;
    events.push_back(milliseconds);
  }

  // Pixels of the client area no copy reached.
  int uncovered() const {
    int n = 0;
    for (uint8_t c : covered_) n += !c;
    return n;
  }
  int copiesOfSize(int w, int h) const {
    int n = 0;
    for (const Rect& r : copies) n += r.width() == w && r.height() == h;
    return n;
  }

  std::vector<Rect> copies;
  std::vector<int> events;  // 0 for a copy, the milliseconds for a pause
  int pauses = 0;
  int pauseTotal = 0;

 private:
  int width_, height_;
  std::vector<uint8_t> covered_;
};

int Zero() { return 0; }

class TransitionsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::SetRandomSource(nullptr);
    gLastEffect = -1;
  }
};

TEST_F(TransitionsTest, ScatterStrideIsTheSmallestCoprimeFromSeven) {
  std::pair<int, int> cases[] = {{87894, 7}, {34454, 9}, {42, 11}, {160734, 11}, {1, 7}, {2, 7}, {88, 7}, {20, 7},
                                 {7, 8}, {49, 8}, {210, 11}};
  for (auto [count, stride] : cases) EXPECT_EQ(ScatterStride(count), stride) << count;
}

// Copies, pauses and the pauses' sum of every effect at three client sizes. The random
// effects draw 0 every time here: no rain drops, and the ripple's sparks all land on
// the ray at angle 0 (cells cx + i of the centre row).
TEST_F(TransitionsTest, CopiesAndPausesOfEveryEffect) {
  platform::SetRandomSource(Zero);
  struct Case {
    int effect, width, height;
    int copies, pauses, pauseTotal;
  } cases[] = {
      {EFFECT_FINE_DISSOLVE, 1024, 768, 87894, 0, 0},
      {EFFECT_COARSE_DISSOLVE, 1024, 768, 3588, 52, 520},
      {EFFECT_MEDIUM_DISSOLVE, 1024, 768, 9804, 86, 860},
      {EFFECT_RAIN_REVEAL, 1024, 768, 129, 129, 1935},
      {EFFECT_STAGGERED_ROWS, 1024, 768, 1 + 77 * 103, 77, 1540},
      {EFFECT_RIPPLE_REVEAL, 1024, 768, 41307 + 42230, 129, 1290},
      {EFFECT_GROWING_SQUARE, 1024, 768, 52, 53, 1060},
      {EFFECT_SCATTERED_STRIPS, 1024, 768, 129, 129, 645},
      {EFFECT_CLOCK_SWEEP, 1024, 768, 41307, 410, 820},

      {EFFECT_FINE_DISSOLVE, 152, 112, 51 * 38, 0, 0},
      {EFFECT_COARSE_DISSOLVE, 152, 112, 88, 8, 80},
      {EFFECT_MEDIUM_DISSOLVE, 152, 112, 17 * 13, 13, 130},
      {EFFECT_RAIN_REVEAL, 152, 112, 19, 19, 285},
      {EFFECT_STAGGERED_ROWS, 152, 112, 1 + 12 * 16, 12, 240},
      // 1025 ring squares, 992 sparks, and the corner cell the rings never reach.
      {EFFECT_RIPPLE_REVEAL, 152, 112, 1025 + 992 + 1, 20, 200},
      {EFFECT_GROWING_SQUARE, 152, 112, 9, 10, 200},
      {EFFECT_SCATTERED_STRIPS, 152, 112, 20, 20, 100},
      {EFFECT_CLOCK_SWEEP, 152, 112, 1025 + 1, 62, 124},

      {EFFECT_FINE_DISSOLVE, 2, 2, 1, 0, 0},
      {EFFECT_COARSE_DISSOLVE, 2, 2, 1, 1, 10},
      {EFFECT_MEDIUM_DISSOLVE, 2, 2, 1, 1, 10},
      {EFFECT_RAIN_REVEAL, 2, 2, 1, 1, 15},
      {EFFECT_STAGGERED_ROWS, 2, 2, 2, 1, 20},
      {EFFECT_RIPPLE_REVEAL, 2, 2, 3 + 2, 2, 20},
      {EFFECT_GROWING_SQUARE, 2, 2, 1, 2, 40},
      {EFFECT_SCATTERED_STRIPS, 2, 2, 1, 1, 5},
      {EFFECT_CLOCK_SWEEP, 2, 2, 3, 2, 4},
  };
  for (const Case& c : cases) {
    RecordingCanvas canvas(c.width, c.height);
    RunEffect(c.effect, canvas, Rect{0, 0, c.width, c.height});
    EXPECT_EQ(int(canvas.copies.size()), c.copies) << c.effect << " at " << c.width << "x" << c.height;
    EXPECT_EQ(canvas.pauses, c.pauses) << c.effect << " at " << c.width << "x" << c.height;
    EXPECT_EQ(canvas.pauseTotal, c.pauseTotal) << c.effect << " at " << c.width << "x" << c.height;
    EXPECT_EQ(canvas.uncovered(), 0) << c.effect << " at " << c.width << "x" << c.height;
  }
}

// With the runtime's own generator (drops and sparks anywhere), at sizes where the rings
// and rays fall short of the corner and where they do not: every pixel is copied.
TEST_F(TransitionsTest, EveryEffectCoversTheWholeClientArea) {
  platform::SeedRandom(20261218);
  const std::pair<int, int> sizes[] = {{152, 112}, {1152, 864}, {640, 480}, {2, 2}, {7, 3}, {333, 201}, {1, 500}};
  for (auto [w, h] : sizes)
    for (int effect = 0; effect < kEffectCount; ++effect) {
      RecordingCanvas canvas(w, h);
      RunEffect(effect, canvas, Rect{0, 0, w, h});
      EXPECT_EQ(canvas.uncovered(), 0) << effect << " at " << w << "x" << h;
      EXPECT_GE(canvas.copies.size(), 1u);
    }
}

TEST_F(TransitionsTest, CircularEffectsCopyOnlyTheCornerCellTheyMiss) {
  platform::SetRandomSource(Zero);
  for (int effect : {EFFECT_RIPPLE_REVEAL, EFFECT_CLOCK_SWEEP}) {
    RecordingCanvas small(152, 112);
    RunEffect(effect, small, Rect{0, 0, 152, 112});
    EXPECT_EQ(small.copies.back(), (Rect{150, 110, 155, 115})) << effect;
    RecordingCanvas odd(1152, 864);
    RunEffect(effect, odd, Rect{0, 0, 1152, 864});
    EXPECT_EQ(odd.copies.back(), (Rect{1150, 860, 1155, 865})) << effect;
    RecordingCanvas full(1024, 768);
    RunEffect(effect, full, Rect{0, 0, 1024, 768});
    EXPECT_EQ(full.copiesOfSize(10, 10), 41307) << effect;
    EXPECT_EQ(full.events.back() == 0, effect == EFFECT_RIPPLE_REVEAL) << "the sweep ends with its last pause";
  }
}

TEST_F(TransitionsTest, FineDissolveOn1600x900CopiesEverySquareOnce) {
  RecordingCanvas canvas(1600, 900);
  FineDissolve(canvas, Rect{0, 0, 1600, 900});
  ASSERT_EQ(canvas.copies.size(), 160734u);
  std::set<std::pair<int, int>> squares;
  for (const Rect& r : canvas.copies) {
    EXPECT_EQ(r.width(), 3);
    squares.insert({r.left, r.top});
  }
  EXPECT_EQ(squares.size(), 160734u);
  EXPECT_EQ(canvas.copies[0], (Rect{0, 0, 3, 3}));
  EXPECT_EQ(canvas.copies[1], (Rect{33, 0, 36, 3}));  // stride 11
}

TEST_F(TransitionsTest, CoarseDissolvePausesAfterEachSquareOfTheFirstColumn) {
  RecordingCanvas canvas(152, 112);
  CoarseDissolve(canvas, Rect{0, 0, 152, 112});
  ASSERT_GE(canvas.events.size(), 2u);
  EXPECT_EQ(canvas.events[0], 0);
  EXPECT_EQ(canvas.events[1], 10) << "the top-left square comes first, its pause at once";
  size_t copyIndex = 0;
  for (size_t i = 0; i < canvas.events.size(); ++i) {
    if (canvas.events[i] != 0) continue;
    const bool firstColumn = canvas.copies[copyIndex].left == 0;
    const bool pauseFollows = i + 1 < canvas.events.size() && canvas.events[i + 1] == 10;
    EXPECT_EQ(firstColumn, pauseFollows) << copyIndex;
    ++copyIndex;
  }
  EXPECT_EQ(canvas.copies[1], (Rect{105, 0, 120, 15}));  // stride 7 over 11 columns
}

TEST_F(TransitionsTest, ScatteredStripsOn152PixelsGoInStrideSevenOrder) {
  RecordingCanvas canvas(152, 112);
  ScatteredStrips(canvas, Rect{0, 0, 152, 112});
  const int order[] = {0, 7, 14, 1, 8, 15, 2, 9, 16, 3, 10, 17, 4, 11, 18, 5, 12, 19, 6, 13};
  ASSERT_EQ(canvas.copies.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(canvas.copies[i], (Rect{8 * order[i], 0, 8 * order[i] + 8, 112})) << i;
}

TEST_F(TransitionsTest, GrowingSquareEndsWithASquareOverTheWholeClient) {
  RecordingCanvas canvas(1024, 768);
  GrowingSquare(canvas, Rect{0, 0, 1024, 768});
  EXPECT_EQ(canvas.events[0], 20) << "the first step only pauses";
  EXPECT_EQ(canvas.copies.front(), (Rect{500, 370, 520, 390}));
  EXPECT_EQ(canvas.copies.back(), (Rect{-10, -140, 1030, 900}));
}

TEST_F(TransitionsTest, StaggeredRowsStartWithTheTopBandAndLagColumnsByZeroOneTwo) {
  RecordingCanvas canvas(152, 112);
  StaggeredRows(canvas, Rect{0, 0, 152, 112});
  EXPECT_EQ(canvas.copies[0], (Rect{0, 0, 152, 20}));
  EXPECT_EQ(canvas.copies[1], (Rect{0, 0, 10, 10}));
  EXPECT_EQ(canvas.copies[2], (Rect{10, 10, 20, 20}));
  EXPECT_EQ(canvas.copies[3], (Rect{20, 20, 30, 30}));
  EXPECT_EQ(canvas.copies[4], (Rect{30, 0, 40, 10}));
}

TEST_F(TransitionsTest, RainRevealMovesAFullWidthFrontDownAfterEachPause) {
  platform::SeedRandom(7);
  RecordingCanvas canvas(152, 112);
  RainReveal(canvas, Rect{0, 0, 152, 112});
  std::vector<Rect> rows;
  for (const Rect& r : canvas.copies)
    if (r.width() == 152) rows.push_back(r);
  ASSERT_EQ(rows.size(), 19u);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(rows[i], (Rect{0, 6 * i, 152, 6 * i + 6}));
  EXPECT_GT(canvas.copiesOfSize(6, 6), 0) << "drops ahead of the front";
  for (size_t i = 1; i < canvas.events.size(); ++i) {
    if (canvas.events[i - 1] == 15) {
      EXPECT_EQ(canvas.events[i], 0);
    }
  }
}

int scripted[16];
int scriptedNext = 0;
int Scripted() { return scriptedNext < int(std::size(scripted)) ? scripted[scriptedNext++] : 0; }

void Script(std::initializer_list<int> draws) {
  std::fill(std::begin(scripted), std::end(scripted), 0);
  std::copy(draws.begin(), draws.end(), scripted);
  scriptedNext = 0;
  platform::SetRandomSource(Scripted);
}

// The drops' numbers, drawn from the farthest row ahead of the front to the nearest: a
// 60 x 12 client has 11 squares a row and 3 rows, so in front of row 0 row 3 takes up to
// (11 - 3) / 2 = 4 drops, row 2 up to 4, row 1 up to 5.
TEST_F(TransitionsTest, RainDropsComeFromTheirDrawsFarthestRowFirst) {
  Script({32767, 32767, 0, 16383, 3000,  // row 3: 4 drops, in squares 11, 0, 5 and 1
          8192, 20000,                    // row 2: 8192 x 4 / 32767 = 1 drop, in square 6
          6553});                         // row 1: 6553 x 5 / 32767 = 0 drops
  RecordingCanvas canvas(60, 12);
  RainReveal(canvas, Rect{0, 0, 60, 12});
  const std::vector<Rect> expected{{66, 18, 72, 24}, {0, 18, 6, 24},  {30, 18, 36, 24}, {6, 18, 12, 24},
                                   {36, 12, 42, 18}, {0, 0, 60, 6},   {0, 6, 60, 12},   {0, 12, 60, 18}};
  EXPECT_EQ(canvas.copies, expected);
  EXPECT_EQ(canvas.events, (std::vector<int>{0, 0, 0, 0, 0, 15, 0, 15, 0, 15, 0}));
}

// A spark draws its angle, then its distance. On a 20 x 10 client (a 5 x 3 grid, centre
// (2, 1), 10 angles of 36 degrees) angle 2 at distance 2 lands on cell (2.62, 2.90), and
// angle 6 at distance 2 on (0.38, -0.18), which truncates toward zero to cell (0, 0).
TEST_F(TransitionsTest, RippleSparksTakeTheirAngleThenTheirDistance) {
  Script({8192, 2185, 19661, 2185});
  RecordingCanvas canvas(20, 10);
  RippleReveal(canvas, Rect{0, 0, 20, 10});
  ASSERT_GE(canvas.copies.size(), 3u);
  EXPECT_EQ(canvas.copies[0], (Rect{10, 10, 15, 15}));
  EXPECT_EQ(canvas.copies[1], (Rect{0, 0, 5, 5}));
  EXPECT_EQ(canvas.copies[2], (Rect{10, 5, 15, 10})) << "draws of 0: angle 0, the ring's own distance";
}

// The sweep starts at three o'clock and turns clockwise: on 152 x 112 (a 31 x 23 grid,
// centre (15, 11), rays of 20 squares, 62 rays) the first ray runs right along the centre
// row until it leaves the grid, and the next one leans downwards.
TEST_F(TransitionsTest, ClockSweepStartsToTheRightAndTurnsClockwise) {
  RecordingCanvas canvas(152, 112);
  ClockSweep(canvas, Rect{0, 0, 152, 112});
  ASSERT_EQ(canvas.events[17], 2) << "17 squares of the first ray fit in the grid";
  for (int j = 0; j < 17; ++j) EXPECT_EQ(canvas.copies[j], (Rect{70 + 5 * j, 50, 80 + 5 * j, 60})) << j;
  // Leaning by 5.8 degrees, the second ray keeps one more square in the grid.
  ASSERT_EQ(canvas.events[36], 2) << "18 squares of the second ray";
  EXPECT_EQ(canvas.copies[34], (Rect{150, 55, 160, 65})) << "its farthest square is one cell lower";
}

TEST_F(TransitionsTest, PlayTransitionDrawsAgainUntilTheEffectDiffersFromTheLast) {
  // Staggered rows and the growing square draw no numbers of their own.
  Script({4, 4, 13, 6});
  gLastEffect = -1;
  RecordingCanvas first(2, 2);
  PlayTransition(first, Rect{0, 0, 2, 2});
  EXPECT_EQ(gLastEffect, EFFECT_STAGGERED_ROWS);
  EXPECT_EQ(first.copies.front(), (Rect{0, 0, 2, 20}));
  RecordingCanvas second(2, 2);
  PlayTransition(second, Rect{0, 0, 2, 2});
  EXPECT_EQ(gLastEffect, EFFECT_GROWING_SQUARE);
  EXPECT_EQ(scriptedNext, 4);
}

TEST_F(TransitionsTest, ConsecutiveTransitionsNeverRepeatAndAllNineRun) {
  platform::SeedRandom(12345);
  std::set<int> seen;
  int previous = -1;
  for (int i = 0; i < 300; ++i) {
    RecordingCanvas canvas(12, 9);
    PlayTransition(canvas, Rect{0, 0, 12, 9});
    EXPECT_NE(gLastEffect, previous);
    EXPECT_EQ(canvas.uncovered(), 0);
    previous = gLastEffect;
    seen.insert(gLastEffect);
  }
  EXPECT_EQ(seen.size(), 9u);
}

}  // namespace
}  // namespace kaleidra
