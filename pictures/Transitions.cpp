/*
 * Reveals a finished frame by copying it to the window in pieces, in an order that differs from
 * effect to effect. PlayTransition draws an effect, remembers it in gLastEffect and lets RunEffect
 * dispatch it. Every effect covers the whole client area by its end, and since a copy keeps its
 * place, copying a cell twice changes nothing. Grid sizes come from client.right and client.bottom
 * alone, so the client rectangle has to start at (0, 0); cells over the edge are left to the
 * canvas to clip.
 */
#include "pictures/Transitions.h"

#include <cmath>
#include <vector>

#include "platform/Random.h"

namespace kaleidra {

// Kept at namespace scope because each slide step builds a new canvas, while the choice must be
// remembered from one picture to the next.
int16_t gLastEffect = -1;

namespace {

constexpr double kFullTurn = 6.283185307;
constexpr int kRandMax = platform::kRandMax;

int Random() { return platform::NextRandom(); }

// Euclid's algorithm; when a is smaller than b, the first round only swaps them.
int GreatestCommonDivisor(int a, int b) {
  while (b != 0) {
    int rest = a % b;
    a = b;
    b = rest;
  }
  return a;
}

// The 5-pixel grid of the two circular effects, and which of its cells their copies
// have reached. Their rings and rays miss a corner cell at some client sizes; the cells
// never reached are copied at the end, so the window ends with exactly the frame.
class CircleGrid {
 public:
  // An 800 x 600 client gives 161 x 121 cells with the centre at (80, 60). The corner is then 100
  // cells away, so reach is 102, and there are 322 angles.
  explicit CircleGrid(const Rect& client)
      : gw(client.right / 5 + 1),
        gh(client.bottom / 5 + 1),
        cx(gw / 2),
        cy(gh / 2),
        reach(static_cast<int>(std::sqrt(static_cast<double>(cx * cx + cy * cy))) + 2),
        angles(2 * gw),
        step(kFullTurn / angles),
        width_(client.right),
        height_(client.bottom),
        reached_(static_cast<size_t>(gw) * gh, 0) {}

  // A 5 x 5 spark on cell (x, y) of the grid.
  void spark(TransitionCanvas& canvas, int x, int y) {
    canvas.copy(5 * x, 5 * y, 5, 5);
    mark(x, y);
  }

  // A 10 x 10 square over cells (x, y) to (x + 1, y + 1), x and y from -1.
  void square(TransitionCanvas& canvas, int x, int y) {
    canvas.copy(5 * x, 5 * y, 10, 10);
    mark(x, y);
    mark(x + 1, y);
    mark(x, y + 1);
    mark(x + 1, y + 1);
  }

  // The cells inside the client area that no copy reached, row by row.
  void copyUnreached(TransitionCanvas& canvas) const {
    // The pixel tests drop the spare last row or column when the client size is a multiple of 5:
    // at height 600, row 120 would start at pixel 600, just outside.
    for (int y = 0; y < gh && 5 * y < height_; ++y)
      for (int x = 0; x < gw && 5 * x < width_; ++x)
        if (!reached_[static_cast<size_t>(y) * gw + x]) canvas.copy(5 * x, 5 * y, 5, 5);
  }

  // Members are initialised in declaration order, and the later ones, reached_ included, are
  // computed from the earlier, so this order must be kept.
  const int gw, gh;   // grid columns and rows
  const int cx, cy;   // the centre cell
  const int reach;    // rings, or cells along a ray
  const int angles;   // points per ring, or rays
  const double step;  // the angle between them

 private:
  // Squares may start at -1 or extend past the last cell, so cells off the grid are ignored here;
  // without the test the index would hit a wrong cell or leave the vector.
  void mark(int x, int y) {
    if (x >= 0 && x < gw && y >= 0 && y < gh) reached_[static_cast<size_t>(y) * gw + x] = 1;
  }

  const int width_, height_;
  std::vector<uint8_t> reached_;
};

}  // namespace

// For a count of 14, 7 and 8 both share a divisor with it, so the stride is 9. Counts of 0 and 1
// return 7 at once.
int ScatterStride(int count) {
  int stride = 7;
  if (count <= 1) return stride;
  while (GreatestCommonDivisor(stride, count) != 1) ++stride;
  return stride;
}

void DissolveSquares(TransitionCanvas& canvas, const Rect& client, int squareSize, int pause) {
  // The added column and row cover the remainder: at width 800 and size 15, column 53 starts at
  // 795 and shows the last 5 pixels.
  const int cols = client.right / squareSize + 1;
  const int rows = client.bottom / squareSize + 1;
  const int count = cols * rows;
  const int stride = ScatterStride(count);
  int k = 0;
  for (int i = 0; i < count; ++i) {
    const int column = k % cols, row = k / cols;
    canvas.copy(column * squareSize, row * squareSize, squareSize, squareSize);
    // The walk meets column 0 once per row, so the pauses add up to rows * pause ms, spread over
    // the effect by the stride.
    if (pause > 0 && column == 0) canvas.pause(pause);
    k = (k + stride) % count;
  }
}

void FineDissolve(TransitionCanvas& canvas, const Rect& client) { DissolveSquares(canvas, client, 3, 0); }
void CoarseDissolve(TransitionCanvas& canvas, const Rect& client) { DissolveSquares(canvas, client, 15, 10); }
void MediumDissolve(TransitionCanvas& canvas, const Rect& client) { DissolveSquares(canvas, client, 9, 10); }

void RainReveal(TransitionCanvas& canvas, const Rect& client) {
  const int c = client.right / 6 + 1;
  const int rows = client.bottom / 6 + 1;
  for (int i = 0; i < rows; ++i) {
    // Drops fall at most 16 rows ahead of the solid edge, and farther rows get fewer of them
    // because d lowers the upper bound. In a narrow window c - d can go negative, which simply
    // gives no drops.
    const int limit = i + 16 < rows ? i + 16 : rows;
    for (int j = limit; j >= i + 1; --j) {
      const int d = j - i;
      const int drops = (Random() * ((c - d) / 2)) / kRandMax;
      for (int n = 0; n < drops; ++n) {
        // Multiplied before dividing, since dividing first would turn every draw below kRandMax
        // into 0.
        const int x = ((Random() * c) / kRandMax) * 6;
        canvas.copy(x, 6 * j, 6, 6);
      }
    }
    canvas.pause(15);
    // The full-width row is what guarantees coverage; the drops alone would leave gaps.
    canvas.copy(0, 6 * i, client.right, 6);
  }
}

void StaggeredRows(TransitionCanvas& canvas, const Rect& client) {
  const int cols = client.right / 10 + 1;
  const int rows = client.bottom / 10 + 1;
  // Columns are shifted down by 0, 1 or 2 cells, so a column with j % 3 == 2 starts at pixel 20.
  // This strip fills the gap above the shifted ones.
  canvas.copy(0, 0, client.right, 20);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) canvas.copy(10 * j, 10 * (i + j % 3), 10, 10);
    canvas.pause(20);
  }
}

void RippleReveal(TransitionCanvas& canvas, const Rect& client) {
  CircleGrid grid(client);
  for (int i = 0; i < grid.reach; ++i) {
    for (int s = 0; s < grid.angles; ++s) {
      const int t = (Random() * grid.angles) / kRandMax;
      const double theta = t * grid.step;
      // Sparks land from the current ring up to 30 cells, or 150 pixels, beyond it, ahead of the
      // solid ring drawn after the pause.
      const int rho = i + (Random() * 30) / kRandMax;
      const int x = static_cast<int>(grid.cx + rho * std::cos(theta));
      const int y = static_cast<int>(grid.cy + rho * std::sin(theta));
      if (x >= 0 && x < grid.gw && y >= 0 && y < grid.gh) grid.spark(canvas, x, y);
    }
    canvas.pause(10);
    for (int k = 0; k < grid.angles; ++k) {
      const double theta = k * grid.step;
      const int x = static_cast<int>(grid.cx + i * std::cos(theta)) - 1;
      const int y = static_cast<int>(grid.cy + i * std::sin(theta)) - 1;
      if (x >= -1 && x < grid.gw && y >= -1 && y < grid.gh) grid.square(canvas, x, y);
    }
  }
  grid.copyUnreached(canvas);
}

void GrowingSquare(TransitionCanvas& canvas, const Rect& client) {
  const int hx = (client.right / 10 + 1) / 2;
  const int hy = (client.bottom / 10 + 1) / 2;
  // The extra step covers odd remainders: at width 809 hx is 40, and k = 40 would end at pixel
  // 800, while k = 41 reaches 810. The larger half decides, so the longer side is covered too.
  const int m = (hx > hy ? hx : hy) + 1;
  for (int k = 0; k <= m; ++k) {
    if (k > 0) canvas.copy(10 * (hx - k), 10 * (hy - k), 20 * k, 20 * k);  // k = 0 is empty
    canvas.pause(20);
  }
}

void ScatteredStrips(TransitionCanvas& canvas, const Rect& client) {
  const int n = client.right / 8 + 1;
  const int stride = ScatterStride(n);
  int k = 0;
  for (int i = 0; i < n; ++i) {
    canvas.copy(8 * k, 0, 8, client.bottom);
    canvas.pause(5);
    k = (k + stride) % n;
  }
}

void ClockSweep(TransitionCanvas& canvas, const Rect& client) {
  CircleGrid grid(client);
  for (int i = 0; i < grid.angles; ++i) {
    // Angle 0 points right, and because y grows downwards the ray turns clockwise.
    const double theta = i * grid.step;
    const double cosine = std::cos(theta), sine = std::sin(theta);
    for (int j = 0; j < grid.reach; ++j) {
      const int x = static_cast<int>(grid.cx + j * cosine) - 1;
      const int y = static_cast<int>(grid.cy + j * sine) - 1;
      if (x >= -1 && x < grid.gw && y >= -1 && y < grid.gh) grid.square(canvas, x, y);
    }
    canvas.pause(2);
  }
  grid.copyUnreached(canvas);
}

void RunEffect(int effect, TransitionCanvas& canvas, const Rect& client) {
  switch (effect) {
    case EFFECT_FINE_DISSOLVE: FineDissolve(canvas, client); break;
    case EFFECT_COARSE_DISSOLVE: CoarseDissolve(canvas, client); break;
    case EFFECT_MEDIUM_DISSOLVE: MediumDissolve(canvas, client); break;
    case EFFECT_RAIN_REVEAL: RainReveal(canvas, client); break;
    case EFFECT_STAGGERED_ROWS: StaggeredRows(canvas, client); break;
    case EFFECT_RIPPLE_REVEAL: RippleReveal(canvas, client); break;
    case EFFECT_GROWING_SQUARE: GrowingSquare(canvas, client); break;
    case EFFECT_SCATTERED_STRIPS: ScatteredStrips(canvas, client); break;
    case EFFECT_CLOCK_SWEEP: ClockSweep(canvas, client); break;
    default: break;
  }
}

void PlayTransition(TransitionCanvas& canvas, const Rect& client) {
  int effect;
  do {
    // The remainder keeps the draw below kEffectCount, so a new effect needs its enumerator before
    // that one and a case in RunEffect.
    effect = Random() % kEffectCount;
  } while (effect == gLastEffect);
  gLastEffect = static_cast<int16_t>(effect);
  RunEffect(effect, canvas, client);
}

}  // namespace kaleidra
