#pragma once
// Transition effects: the finished frame reaches the window piece by piece, as a timed
// sequence of rectangle copies from the off-screen frame to the same place on the window,
// with pauses between groups of copies. The effects are geometry only; the copies and
// pauses are the canvas's (BitBlt and Sleep on Windows).

#include <cstdint>

#include "pictures/Rect.h"

namespace kaleidra {

class TransitionCanvas {
 public:
  virtual ~TransitionCanvas() = default;
  // Copies the frame's rectangle at (x, y), width x height, to the same place on the
  // window; whatever lies outside the client area is clipped.
  virtual void copy(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void pause(int milliseconds) = 0;
};

enum TransitionEffect {
  EFFECT_FINE_DISSOLVE,
  EFFECT_COARSE_DISSOLVE,
  EFFECT_MEDIUM_DISSOLVE,
  EFFECT_RAIN_REVEAL,
  EFFECT_STAGGERED_ROWS,
  EFFECT_RIPPLE_REVEAL,
  EFFECT_GROWING_SQUARE,
  EFFECT_SCATTERED_STRIPS,
  EFFECT_CLOCK_SWEEP,
  kEffectCount
};

// The effect run last, -1 before the first; the same effect never runs twice in a row.
extern int16_t gLastEffect;

// Picks an effect other than the last at random and runs it over the client rectangle.
void PlayTransition(TransitionCanvas& canvas, const Rect& client);

// Runs effect `effect` (a TransitionEffect).
void RunEffect(int effect, TransitionCanvas& canvas, const Rect& client);

// The smallest stride from 7 upwards sharing no divisor above 1 with `count`: stepping
// through 0, s, 2s, ... (mod count) visits every position once.
int ScatterStride(int count);

// Squares of `squareSize` in scattered order; `pause` ms after each square of column 0.
void DissolveSquares(TransitionCanvas& canvas, const Rect& client, int squareSize, int pause);

void FineDissolve(TransitionCanvas& canvas, const Rect& client);
void CoarseDissolve(TransitionCanvas& canvas, const Rect& client);
void MediumDissolve(TransitionCanvas& canvas, const Rect& client);
void RainReveal(TransitionCanvas& canvas, const Rect& client);
void StaggeredRows(TransitionCanvas& canvas, const Rect& client);
void RippleReveal(TransitionCanvas& canvas, const Rect& client);
void GrowingSquare(TransitionCanvas& canvas, const Rect& client);
void ScatteredStrips(TransitionCanvas& canvas, const Rect& client);
void ClockSweep(TransitionCanvas& canvas, const Rect& client);

}  // namespace kaleidra
