/*
 * Plays an effect by wrapping the two device contexts in a canvas and handing it to the shared
 * effect code.
 */
#include "pictures/win32/GdiTransitions.h"

#include "pictures/win32/GdiRect.h"

namespace kaleidra {

void GdiTransitionCanvas::copy(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (copied_.first(x, y, width, height)) BitBlt(window_, x, y, width, height, frame_, x, y, SRCCOPY);
}

void GdiTransitionCanvas::pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

void PlayTransition(HDC window, HDC frame, const RECT& client) {
  // A new canvas for each effect starts with no copies recorded.
  GdiTransitionCanvas canvas(window, frame);
  PlayTransition(canvas, FromRECT(client));
}

}  // namespace kaleidra
