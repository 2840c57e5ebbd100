/*
 * Opens the SDL window that the player draws in and copies finished frames to it. The caller draws
 * into `shown`, whose size resized() keeps equal to the window's, and present() puts it on the
 * screen. open() must have succeeded before either is called.
 */
#include "core/saver/sdl/PlayWindow.h"

#include <cstring>

namespace kaleidra {

PlayWindow::~PlayWindow() {
  if (window_) SDL_DestroyWindow(window_);
}

bool PlayWindow::open(const WindowChoice& choice, const char* title, std::string& why) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why = std::string("cannot open the display: ") + SDL_GetError();
    return false;
  }
  switch (choice.kind) {
    case WindowChoice::Kind::Foreign:
      window_ = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<uintptr_t>(choice.foreignId)));
      foreign_ = true;
      break;
    case WindowChoice::Kind::FullScreen: {
      // The desktop's size at its origin as well as the full-screen flag: without a window
      // manager (a bare X server) the flag alone leaves the window at its requested size.
      SDL_DisplayMode mode{};
      // Each answer replaces the one before: 1024 x 768 if SDL knows nothing, then the desktop
      // mode, then the first display's bounds with their origin.
      SDL_Rect bounds{0, 0, 1024, 768};
      if (SDL_GetDesktopDisplayMode(0, &mode) == 0) bounds = SDL_Rect{0, 0, mode.w, mode.h};
      SDL_GetDisplayBounds(0, &bounds);
      window_ = SDL_CreateWindow(title, bounds.x, bounds.y, bounds.w, bounds.h,
                                 SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS);
      break;
    }
    case WindowChoice::Kind::Sized:
      window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, choice.width,
                                 choice.height, 0);
      break;
  }
  if (!window_) {
    why = std::string("cannot make the window: ") + SDL_GetError();
    return false;
  }
  // The buffer takes the size the window really got, which may differ from the one asked for.
  resized();
  return true;
}

void PlayWindow::resized() {
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  if (width != shown.width || height != shown.height) shown.resize(width, height);
}

void PlayWindow::present() {
  // Fetched anew for every frame, because SDL invalidates the window's surface when the window
  // changes size.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  // Wraps the pixels of `shown` without copying them, 4 bytes a pixel, so 1024 across gives a
  // pitch of 4096. Freeing this surface leaves the pixels alone; the blit converts them to the
  // window's format.
  SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(shown.pixels.data(), shown.width, shown.height, 32,
                                                          shown.width * 4, SDL_PIXELFORMAT_RGB888);
  if (frame) {
    SDL_BlitSurface(frame, nullptr, surface, nullptr);
    SDL_FreeSurface(frame);
  }
  SDL_UpdateWindowSurface(window_);
}

}  // namespace kaleidra
