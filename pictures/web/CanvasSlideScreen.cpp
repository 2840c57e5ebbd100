/*
 * Runs one slide step with a canvas window as its screen. RunSlideStep drives a CanvasSlideScreen
 * built for that one call, and the composed frame reaches the window through copyFrom, either
 * whole or piece by piece through CanvasTransition. Both adapters hold the window by reference, so
 * it must outlive the step.
 */
#include "pictures/web/CanvasSlideScreen.h"

#include "pictures/FrameSlideScreen.h"
#include "pictures/Transitions.h"

namespace kaleidra {

namespace {

class CanvasTransition final : public TransitionCanvas {
 public:
  CanvasTransition(const Frame& frame, CanvasWindow& window) : frame_(frame), window_(window) {}
  void copy(int32_t x, int32_t y, int32_t width, int32_t height) override {
    window_.copyFrom(frame_, x, y, width, height);
  }
  void pause(int milliseconds) override { window_.pause(milliseconds); }

 private:
  const Frame& frame_;
  CanvasWindow& window_;
};

class CanvasSlideScreen final : public FrameSlideScreen {
 public:
  explicit CanvasSlideScreen(CanvasWindow& window) : window_(window) {}

  Rect beginStep() override { return window_.client(); }
  // The page's pointer stays: the preview is one panel of it (full screen hides it there).
  void hideCursor() override {}
  void beep() override {}

  void present(const Rect& client, bool useEffects) override {
    if (useEffects) {
      CanvasTransition canvas(frame(), window_);
      PlayTransition(canvas, client);
    } else {
      window_.copyFrom(frame(), 0, 0, client.right, client.bottom);
    }
    // Copies made after a transition's last pause, and the single whole copy, are still only in
    // memory until this call.
    window_.present();
  }

  void endStep() override {}

 private:
  CanvasWindow& window_;
};

}  // namespace

void ShowNextPictureOnCanvas(CanvasWindow& window) {
  CanvasSlideScreen screen(window);
  RunSlideStep(screen, PackageSlideFiles());
}

}  // namespace kaleidra
