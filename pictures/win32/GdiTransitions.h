#pragma once
// The transition effects on GDI: each copy is a BitBlt from the off-screen frame to the
// same place on the window, each pause a Sleep on the window's thread.

#include <windows.h>

#include "pictures/CopiedRectangles.h"
#include "pictures/Transitions.h"

namespace kaleidra {

// One effect's canvas. A copy that repeats one already made during the effect is left
// out (see CopiedRectangles): the step holds the window's thread, so nothing else draws
// on the window while the effect runs. Under Wine that saves the circular effects and
// the rain about a tenth of their time.
class GdiTransitionCanvas : public TransitionCanvas {
 public:
  GdiTransitionCanvas(HDC window, HDC frame) : window_(window), frame_(frame) {}
  void copy(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void pause(int milliseconds) override;

 private:
  HDC window_;
  HDC frame_;
  CopiedRectangles copied_;
};

// Picks an effect other than the last one at random and plays it.
void PlayTransition(HDC window, HDC frame, const RECT& client);

}  // namespace kaleidra
