#include "pictures/sdl/PlaySlideScreen.h"

#include <SDL.h>

#include "pictures/FrameSlideScreen.h"
#include "pictures/Transitions.h"

namespace kaleidra {

namespace {

// The effects copy from the finished frame into what the window shows; what they copied
// reaches the screen at each pause and at the end.
class WindowCanvas final : public TransitionCanvas {
 public:
  WindowCanvas(const Frame& frame, PlayWindow& window) : frame_(frame), window_(window) {}
  void copy(int32_t x, int32_t y, int32_t width, int32_t height) override {
    window_.copyFrom(frame_, x, y, width, height);
  }
  void pause(int milliseconds) override {
    window_.present();
    SDL_Delay(static_cast<Uint32>(milliseconds));
  }

 private:
  const Frame& frame_;
  PlayWindow& window_;
};

class PlaySlideScreen final : public FrameSlideScreen {
 public:
  explicit PlaySlideScreen(PlayWindow& window) : window_(window) {}

  Rect beginStep() override { return window_.client(); }
  void hideCursor() override { SDL_ShowCursor(SDL_DISABLE); }
  void beep() override {}

  void present(const Rect& client, bool useEffects) override {
    if (useEffects) {
      WindowCanvas canvas(frame(), window_);
      PlayTransition(canvas, client);
    } else {
      window_.copyFrom(frame(), 0, 0, client.right, client.bottom);
    }
    window_.present();
  }

  void endStep() override {}

 private:
  PlayWindow& window_;
};

}  // namespace

void ShowNextPictureOn(PlayWindow& window) {
  window.resized();
  PlaySlideScreen screen(window);
  RunSlideStep(screen, PackageSlideFiles());
}

}  // namespace kaleidra
