/*
 * Connects the shared effects to GDI through a canvas that performs each requested copy, even a
 * repeated one.
 */
#include "pictures/win32/Transitions.h"

#include "pictures/Transitions.h"

namespace kaleidra {

namespace {

class GdiCanvas : public TransitionCanvas {
 public:
  GdiCanvas(HDC window, HDC frame) : window_(window), frame_(frame) {}
  void copy(int32_t x, int32_t y, int32_t width, int32_t height) override {
    // Source and destination share x and y, so the frame must be laid out like the window.
    BitBlt(window_, x, y, width, height, frame_, x, y, SRCCOPY);
  }
  void pause(int milliseconds) override { Sleep(static_cast<DWORD>(milliseconds)); }

 private:
  HDC window_;
  HDC frame_;
};

}  // namespace

void PlayTransition(HDC window, HDC frame, const RECT& client) {
  GdiCanvas canvas(window, frame);
  PlayTransition(canvas, Rect{client.left, client.top, client.right, client.bottom});
}

}  // namespace kaleidra
