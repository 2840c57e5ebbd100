#pragma once
// The Linux player's window on SDL: a window of a given size, the whole screen, or a
// window someone else made (xscreensaver's, by its X window id). `shown` is what the
// window shows; present() puts it on the screen.

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/FramePainter.h"
#include "pictures/FrameSlideScreen.h"
#include "pictures/Rect.h"

namespace kaleidra {

struct WindowChoice {
  enum class Kind { Sized, FullScreen, Foreign } kind = Kind::Sized;
  int32_t width = 800, height = 600;  // Sized
  unsigned long foreignId = 0;        // Foreign: an X window id
};

class PlayWindow final : public FrameWindow {
 public:
  PlayWindow() = default;
  PlayWindow(const PlayWindow&) = delete;
  PlayWindow& operator=(const PlayWindow&) = delete;
  ~PlayWindow() override;

  bool open(const WindowChoice& choice, const char* title, std::string& why);
  // The client rectangle, (0, 0) to the window's size.
  Rect client() const override { return Rect{0, 0, shown.width, shown.height}; }
  // Follows a change of the window's size (a foreign window may be resized).
  void resized();
  // Copies a rectangle of `frame` into what the window shows (clipped to both).
  void copyFrom(const Frame& frame, int32_t x, int32_t y, int32_t width, int32_t height) override;
  // Puts what changed since the last presentation on the screen; presentAll everything
  // (after the window was covered).
  void present() override;
  void presentAll();
  // Presents, then waits (SDL_Delay), as an effect's pause does.
  void pause(int milliseconds) override;
  void hideCursor() override;

  Frame shown;

 private:
  void update(const SDL_Rect* rects, int count);

  SDL_Window* window_ = nullptr;
  // Rectangles copied since the last presentation; an effect's many small copies between
  // two pauses reach the screen as a few hundred rectangles rather than a whole frame.
  std::vector<SDL_Rect> dirty_;
  bool allDirty_ = false;
};

}  // namespace kaleidra
