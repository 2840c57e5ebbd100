/*
 * Runs one slide step after matching the in-memory picture to the window's current size.
 */
#include "pictures/sdl/PlaySlideScreen.h"

#include "pictures/FrameSlideScreen.h"

namespace kaleidra {

void ShowNextPictureOn(PlayWindow& window) {
  window.resized();
  ShowNextPictureIn(window);
}

}  // namespace kaleidra
