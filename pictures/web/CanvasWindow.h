#pragma once
// The studio preview's screen: what its <canvas> shows, kept in memory as a frame, and
// the part that changed since the last presentation. A CanvasSurface (the page's canvas
// in the browser, a recorder in the host's tests) takes that part as RGBA rows and waits
// out an effect's pauses.

#include <cstdint>
#include <vector>

#include "pictures/FramePainter.h"
#include "pictures/FrameSlideScreen.h"
#include "pictures/Rect.h"

namespace kaleidra {

class CanvasSurface {
 public:
  virtual ~CanvasSurface() = default;
  // The rectangle at (x, y), width x height, as R, G, B, A bytes (A 255), rows top-down.
  virtual void put(const uint8_t* rgba, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  // An effect's pause: what was put shows while it lasts.
  virtual void pause(int milliseconds) = 0;
};

// The slide step shows its pictures in it through ShowNextPictureIn (FrameSlideScreen.h).
class CanvasWindow final : public FrameWindow {
 public:
  explicit CanvasWindow(CanvasSurface& surface) : surface_(surface) {}
  CanvasWindow(const CanvasWindow&) = delete;
  CanvasWindow& operator=(const CanvasWindow&) = delete;

  // The screen's size; the canvas starts black, as a new full-screen window is.
  void resize(int32_t width, int32_t height);
  Rect client() const override { return Rect{0, 0, shown_.width, shown_.height}; }
  // Copies a rectangle of `frame` into what the canvas shows (clipped to both).
  void copyFrom(const Frame& frame, int32_t x, int32_t y, int32_t width, int32_t height) override;
  // Puts what changed since the last presentation on the canvas; presentAll everything.
  void present() override;
  void presentAll();
  // Presents, then waits `milliseconds`.
  void pause(int milliseconds) override;
  // The page's pointer stays: the preview is one panel of it (its full screen hides it).
  void hideCursor() override {}

  const Frame& shown() const { return shown_; }

 private:
  void put(const Rect& rect);

  CanvasSurface& surface_;
  Frame shown_;
  // The bounding box of the copies since the last presentation (empty when none).
  Rect dirty_;
  std::vector<uint32_t> rgba_;  // the canvas's R, G, B, A bytes, a word a pixel
};

}  // namespace kaleidra
