#pragma once
// The slide step on the Linux player's window (pictures/FrameSlideScreen.h): the DIB read
// into memory, the off-screen frame painted in memory, the effects' copies into what the
// window shows, presented at each of their pauses.

#include "pictures/sdl/PlayWindow.h"

namespace kaleidra {

// One slide step on the window, through the same order of work as the Windows player.
void ShowNextPictureOn(PlayWindow& window);

}  // namespace kaleidra
