#include "pictures/sdl/PlayWindow.h"

#include <cstring>

namespace kaleidra {

PlayWindow::~PlayWindow() {
  if (window_) SDL_DestroyWindow(window_);
}

bool PlayWindow::open(const WindowChoice& choice, const char* title, std::string& why) {
  // The window's own pixels straight to the X server (shared memory), not through an
  // OpenGL renderer, which without a graphics card is Mesa's software rasteriser at several
  // times the cost.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why = std::string("cannot open the display: ") + SDL_GetError();
    return false;
  }
  switch (choice.kind) {
    case WindowChoice::Kind::Foreign:
      window_ = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<uintptr_t>(choice.foreignId)));
      break;
    case WindowChoice::Kind::FullScreen: {
      // The desktop's size at its origin as well as the full-screen flag: without a window
      // manager (a bare X server) the flag alone leaves the window at its requested size.
      SDL_DisplayMode mode{};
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
  resized();
  return true;
}

void PlayWindow::resized() {
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  if (width != shown.width || height != shown.height) shown.resize(width, height);
}

namespace {
// Beyond this many rectangles one update of the whole window is cheaper.
constexpr size_t kMostDirtyRects = 512;
}  // namespace

void PlayWindow::copyFrom(const Frame& frame, int32_t x, int32_t y, int32_t width, int32_t height) {
  CopyFrameRect(frame, shown, x, y, width, height);
  if (allDirty_) return;
  SDL_Rect rect{x, y, width, height}, bounds{0, 0, shown.width, shown.height}, clipped;
  if (!SDL_IntersectRect(&rect, &bounds, &clipped)) return;
  if (dirty_.size() == kMostDirtyRects) {
    allDirty_ = true;
    dirty_.clear();
    return;
  }
  dirty_.push_back(clipped);
}

void PlayWindow::present() {
  if (allDirty_) {
    presentAll();
  } else if (!dirty_.empty()) {
    update(dirty_.data(), static_cast<int>(dirty_.size()));
    dirty_.clear();
  }
}

void PlayWindow::pause(int milliseconds) {
  present();
  SDL_Delay(static_cast<Uint32>(milliseconds));
}

void PlayWindow::hideCursor() { SDL_ShowCursor(SDL_DISABLE); }

void PlayWindow::presentAll() {
  SDL_Rect all{0, 0, shown.width, shown.height};
  update(&all, 1);
  dirty_.clear();
  allDirty_ = false;
}

void PlayWindow::update(const SDL_Rect* rects, int count) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(shown.pixels.data(), shown.width, shown.height, 32,
                                                          shown.width * 4, SDL_PIXELFORMAT_RGB888);
  if (!frame) return;
  for (int i = 0; i < count; ++i) {
    SDL_Rect rect = rects[i];
    SDL_BlitSurface(frame, &rect, surface, &rect);
  }
  SDL_FreeSurface(frame);
  SDL_UpdateWindowSurfaceRects(window_, rects, count);
}

}  // namespace kaleidra
